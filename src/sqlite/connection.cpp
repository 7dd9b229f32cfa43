#include "sqlite/sqlite.h"

#include <fmt/format.h>

#include <limits>

namespace qelo::sqlite {

namespace {

std::string exec_failure(sqlite3* db, char* text) {
  std::string out = text != nullptr ? text : sqlite3_errmsg(db);
  sqlite3_free(text);
  return out;
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& file, const Options& options) {
  int flags = options.access == Options::Access::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (options.create && options.access == Options::Access::read_write) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  flags |= options.own_mutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;

  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection connection(raw);  // closes `raw` on every path below
  if (code != SQLITE_OK) return make_error(sqlite::message(raw, code));

  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);

  std::string setup;
  if (options.foreign_keys) setup += "PRAGMA foreign_keys = ON;";
  if (options.wal && options.access == Options::Access::read_write) setup += "PRAGMA journal_mode = WAL;";
  if (options.cache_kib > 0) setup += fmt::format("PRAGMA cache_size = -{};", options.cache_kib);
  // Reading the journal mode is also the first read of the file: a file that is not a database
  // fails here.
  if (!setup.empty()) {
    if (auto done = connection.exec(setup); !done) return done.error();
  }
  install_guard(raw, options.guard);
  return connection;
}

Connection::~Connection() = default;

Result<void> Connection::exec(const std::string& sql) const {
  char* text = nullptr;
  if (sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &text) == SQLITE_OK) return {};
  return make_error(exec_failure(handle(), text));
}

Result<Prepared> Connection::prepare(std::string_view sql, ErrorText text) const {
  sqlite3_stmt* raw = nullptr;
  Prepared out;
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return make_error(sqlite3_errstr(SQLITE_TOOBIG));
  }
  const int code = sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &raw, &out.tail);
  out.statement = Statement(raw);
  if (code == SQLITE_OK) return out;
  std::string described = sqlite::message(handle(), code);
  if (text == ErrorText::located && (code & 0xff) == SQLITE_ERROR) {
    const int offset = sqlite3_error_offset(handle());
    if (offset >= 0) return make_error(fmt::format("{} in {} at offset {}", described, sql, offset));
  }
  return make_error(std::move(described));
}

std::string Connection::message() const {
  return sqlite3_errmsg(handle());
}

int bind(sqlite3_stmt* statement, int index, const Value& value) {
  return std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return sqlite3_bind_null(statement, index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(statement, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(statement, index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          return sqlite3_bind_blob64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      value);
}

std::string message(sqlite3* db, int code) {
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

}  // namespace qelo::sqlite
