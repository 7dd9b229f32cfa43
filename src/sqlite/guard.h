#pragma once

// The decisions of the connection guards (used by connection.cpp as the SQLite authorizer).

#include <string>

#include "sqlite/sqlite.h"

namespace qelo::sqlite::detail {

// SQLITE_OK, or SQLITE_DENY with `refusal` set to the text to show; the arguments are those of
// an SQLite authorizer call.
int authorize(Guard guard, std::string& refusal, int action, const char* a, const char* b, const char* db,
              const char* trigger);

}  // namespace qelo::sqlite::detail
