#pragma once

// The server's one SQLite connection and the one lock that serialises every use of it.

#include <filesystem>
#include <memory>
#include <mutex>

#include "common/result.h"
#include "sqlite/sqlite.h"

namespace qelo::server {

class Database {
 public:
  // Opens (creating the file, never the folder) with the server's connection settings: no
  // SQLite mutex (our lock serialises), a 5 s busy timeout, foreign keys on, WAL, and the guard
  // for SQL sent by LAN clients.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Hold this for the whole of any work on `connection()`.
  std::mutex& lock() { return lock_; }
  const sqlite::Connection& connection() const { return db_; }
  sqlite3* handle() const { return db_.handle(); }

 private:
  explicit Database(sqlite::Connection db) : db_(std::move(db)) {}

  std::mutex lock_;
  sqlite::Connection db_;
};

}  // namespace qelo::server
