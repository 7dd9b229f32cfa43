#pragma once

// The desktop window's SQL bridge: the page's only road to the local database. It keeps one
// connection per database name (e.g. "sqlite:qelo.db" = `qelo.db` in the application's folder),
// migrates a database before anything else may use it, and answers the page's `load`, `select`,
// `execute` and `close` requests. Every method may be called from any thread; the work on one
// database is serialised on its connection.

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lib/migrations.h"

namespace qelo::host {

// The migrations to apply to the database known by `db` (e.g. "sqlite:qelo.db").
struct MigrationSet {
  std::string db;
  std::vector<Migration> migrations;
};

class SqlBridge {
 public:
  // Database files live in `app_config_dir()`, resolved when a database is first opened.
  explicit SqlBridge(std::vector<MigrationSet> sets);
  // Database files live in `folder` (tests, and callers that resolved the folder themselves).
  SqlBridge(std::vector<MigrationSet> sets, std::filesystem::path folder);
  ~SqlBridge();

  SqlBridge(const SqlBridge&) = delete;
  SqlBridge& operator=(const SqlBridge&) = delete;

  // Opens, creates and migrates every preloaded database ("sqlite:qelo.db") before any window
  // exists. Stops at the first failure; its text is the one to show.
  Result<void> preload(const std::vector<std::string>& dbs);

  // One page request: operation is "load", "select", "execute" or "close"; args is the JSON
  // object the page sent ({db}, {db, query, values}). Success value is the JSON answer for the
  // page: the database name, an array of row objects, [rowsAffected, lastInsertId], or true.
  // `execute` may carry {db, statements: [{query, values, rows}, ...]} instead: the statements run
  // in order on the connection, each answered as a select when `rows` is true, and the answer is
  // {results: [one answer per statement that ran]}, plus {error: text} when one failed; nothing
  // after the failed one runs. The group is no transaction of its own: the page brackets it.
  Result<nlohmann::json> handle(std::string_view operation, const nlohmann::json& args);

  // A `select` of one statement answered at once on the calling thread: when the database's
  // connection is free, the statement only reads, and it ends within `budget` (else it is stopped,
  // which leaves an open transaction as it was). Nothing when it did not run to its end here: send
  // it through `handle` then.
  std::optional<Result<nlohmann::json>> try_select_here(const nlohmann::json& args,
                                                        std::chrono::milliseconds budget);

  // Closes every open connection (the window's event loop has ended).
  void close_all();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qelo::host
