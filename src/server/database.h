#pragma once

// The server's one SQLite connection and the one lock that serialises every use of it.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qelo::server {

class Database {
 public:
  // Opens (creating the file, never the folder) with the server's connection settings: no
  // SQLite mutex (our lock serialises), extended result codes, a 5 s busy timeout, foreign keys
  // on, WAL, and a guard that refuses to attach files or load extensions.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Hold this for the whole of any work on `handle()`.
  std::mutex& lock() { return lock_; }
  sqlite3* handle() { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  std::mutex lock_;
  sqlite3* db_;
};

// The display text of the connection's last error; for a failed prepare that SQLite places at a
// byte of `sql`, the message is followed by " in <sql> at offset <n>".
std::string db_error_text(sqlite3* db, int rc, std::string_view sql = {}, bool preparing = false);

}  // namespace qelo::server
