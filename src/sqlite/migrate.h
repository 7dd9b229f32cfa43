#pragma once

// Brings a database up to date with a list of migrations, keeping the bookkeeping table
// `_schema_migrations` (version, description, time, success, SHA-384 of the text, duration) that
// the desktop window has always kept.

#include <vector>

#include "common/result.h"
#include "lib/migrations.h"
#include "sqlite/sqlite.h"

namespace qelo::sqlite {

// Applies, in version order, every migration not yet recorded, each in its own transaction with
// its bookkeeping row. Refuses to start on a half-applied migration, a recorded version missing
// from the list, or a recorded text that has changed; a failing migration leaves nothing of
// itself ("while executing migration <n>: <engine text>").
Result<void> migrate(const Connection& db, std::vector<Migration> migrations);

}  // namespace qelo::sqlite
