/*
 * Compares a list of migrations with the rows already in `_schema_migrations` and runs those that
 * have no row. migrate sorts the list, loads the recorded versions into a map, then walks the
 * list: a recorded version has its checksum compared, an unrecorded one goes to apply_one. The
 * first failure ends the run, and migrations committed before it stay in place.
 */
#include "sqlite/migrate.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qelo::sqlite {
namespace {

using Checksum = std::array<unsigned char, 48>;

// The digest covers the text byte for byte, so even a changed space or SQL comment gives another
// checksum. SHA-384 yields 384 / 8 = 48 bytes, the size of Checksum.
Checksum sha384(std::string_view bytes) {
  Checksum digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha384(), nullptr);
  return digest;
}

constexpr const char* kCreateBookkeeping = R"(CREATE TABLE IF NOT EXISTS _schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);)";

// Steps a statement that answers no rows the caller needs to its end.
Result<void> run_to_end(const Connection& db, sqlite3_stmt* statement) {
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) code = sqlite3_step(statement);
  if (code != SQLITE_DONE) return make_error(db.message());
  return {};
}

// Errors up to and including COMMIT go through `failed`, which rolls back and names the version.
// Errors after it are returned as they are, because the migration is already committed by then.
Result<void> apply_one(const Connection& db, const Migration& migration, const Checksum& checksum) {
  auto failed = [&](const std::string& reason) {
    // Undo every statement of this migration; its row was part of the same transaction.
    static_cast<void>(db.exec("ROLLBACK"));
    // `reason` was read before the ROLLBACK, which would otherwise replace the connection's last
    // error text.
    return make_error(fmt::format("while executing migration {}: {}", migration.version, reason));
  };

  const auto started = std::chrono::steady_clock::now();
  if (auto begun = db.exec("BEGIN"); !begun) return failed(begun.message());
  if (auto done = db.exec(migration.sql); !done) return failed(done.message());

  // The row starts with an execution time of -1, since the duration is not known until COMMIT has
  // returned.
  auto insert = db.prepare(
      "INSERT INTO _schema_migrations ( version, description, success, checksum, execution_time ) "
      "VALUES ( ?1, ?2, TRUE, ?3, -1 )");
  if (!insert) return failed(insert.message());
  sqlite3_stmt* s = insert->statement.get();
  bind(s, 1, migration.version);
  bind(s, 2, migration.description);
  bind(s, 3, std::vector<std::uint8_t>(checksum.begin(), checksum.end()));
  if (auto inserted = run_to_end(db, s); !inserted) return failed(inserted.message());
  insert->statement.finalize();

  if (auto committed = db.exec("COMMIT"); !committed) return failed(committed.message());
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);

  // Runs outside the transaction because the measured time includes the COMMIT; 2 ms is stored as
  // 2000000. If this update fails, the row keeps -1 and the next run still finds the version
  // recorded.
  auto update = db.prepare("UPDATE _schema_migrations SET execution_time = ?1 WHERE version = ?2");
  if (!update) return update.error();
  bind(update->statement.get(), 1, static_cast<std::int64_t>(elapsed.count()));
  bind(update->statement.get(), 2, migration.version);
  return run_to_end(db, update->statement.get());
}

}  // namespace

Result<void> migrate(const Connection& db, std::vector<Migration> migrations) {
  std::sort(migrations.begin(), migrations.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });

  if (auto created = db.exec(kCreateBookkeeping); !created) return created;

  auto half_applied =
      db.prepare("SELECT version FROM _schema_migrations WHERE success = false ORDER BY version LIMIT 1");
  if (!half_applied) return half_applied.error();
  // SQLITE_ROW means a row marked as failed exists, SQLITE_DONE that there is none; other codes
  // are engine errors.
  if (int code = sqlite3_step(half_applied->statement.get()); code == SQLITE_ROW) {
    return make_error(
        fmt::format("migration {} is partially applied; fix and remove row from `_schema_migrations` table",
                    sqlite3_column_int64(half_applied->statement.get(), 0)));
  } else if (code != SQLITE_DONE) {
    return make_error(db.message());
  }

  std::map<std::int64_t, std::string> applied;  // version → stored checksum bytes
  auto read = db.prepare("SELECT version, checksum FROM _schema_migrations ORDER BY version");
  if (!read) return read.error();
  sqlite3_stmt* s = read->statement.get();
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, 1));
    // SQLite returns a null pointer for a zero-length blob, which std::string must not be given.
    // The explicit size keeps zero bytes inside a digest from cutting it short.
    applied.emplace(sqlite3_column_int64(s, 0), std::string(bytes == nullptr ? "" : bytes, size));
  }
  if (code != SQLITE_DONE) return make_error(db.message());

  // With 1, 2 and 3 recorded and a list of 1 and 2, this stops at 3 before any migration has run.
  for (const auto& [version, stored] : applied) {
    const bool known = std::any_of(migrations.begin(), migrations.end(),
                                   [&](const Migration& m) { return m.version == version; });
    if (!known) {
      return make_error(fmt::format(
          "migration {} was previously applied but is missing in the resolved migrations", version));
    }
  }

  // Checksums are compared as the walk reaches them: with 1 and 3 recorded and 2 new, 2 is applied
  // before 3 is compared. `applied` is not updated here, so an unrecorded version listed twice is
  // tried twice, and the second try fails at the latest on the primary key.
  for (const auto& migration : migrations) {
    const Checksum checksum = sha384(migration.sql);
    if (auto it = applied.find(migration.version); it != applied.end()) {
      if (std::string_view(it->second) !=
          std::string_view(reinterpret_cast<const char*>(checksum.data()), checksum.size())) {
        return make_error(
            fmt::format("migration {} was previously applied but has been modified", migration.version));
      }
      continue;
    }
    if (auto done = apply_one(db, migration, checksum); !done) return done;
  }
  return {};
}

}  // namespace qelo::sqlite
