#pragma once

// The ordered list of schema migrations of `qelo.db`. The texts are the files of migrations/,
// compiled into the program byte for byte: the desktop bookkeeping checksums them, so no step may
// touch their line ends or encoding.

#include <cstdint>
#include <string>
#include <vector>

namespace qelo {

// Every migration only moves the schema forward; there are no reverse migrations.
enum class MigrationKind { forward };

struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;
  MigrationKind kind = MigrationKind::forward;
};

// A fresh list of every migration in ascending version order.
std::vector<Migration> build_migrations();

// The whole list as one text for preparing a remote copy of the database: for each migration,
// "-- migration {version}: {description}\n", its text exactly as stored, then "\n\n".
std::string migrations_sql_text();

}  // namespace qelo
