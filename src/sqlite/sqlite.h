#pragma once

// The program's one road to SQLite: connections opened with the program's settings and guards,
// statements that finalise themselves, positional binding and the error texts. The window host's
// SQL bridge, the LAN server and the tools all open their files through here.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace qelo::sqlite {

// What a parameter is bound as.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// Which statements a connection's authorizer lets through; see guard.cpp for the lists. Refused
// statements fail while they are prepared, with a text that says what was refused.
enum class Guard {
  // The desktop page's data layer: its tables, transactions, the foreign-key switch and schema
  // reads; no setting that changes the file or outlives the connection, no other files, no
  // virtual tables.
  window_page,
  // LAN clients holding the key: as above but no setting at all, and no temporary objects or
  // transactions left behind for the next client.
  lan_client,
};

// Every connection also refuses strings and blobs longer than this (so statements cannot ask for
// unbounded memory) and statement texts longer than kMaxSqlBytes.
inline constexpr int kMaxValueBytes = 32 * 1024 * 1024;
inline constexpr int kMaxSqlBytes = 8 * 1024 * 1024;

struct Options {
  enum class Access { read_write, read_only };
  Access access = Access::read_write;
  bool create = true;      // create the file when missing (never its folder)
  bool uri = false;        // the name may be a file: URI
  bool own_mutex = true;   // false: the caller serialises every use of the connection
  int busy_timeout_ms = 5000;
  bool foreign_keys = true;
  bool wal = true;         // read-write connections switch the file to WAL
  int cache_kib = 0;       // page cache size; 0 keeps SQLite's default
  // Read-write WAL connections: the size the write-ahead log is cut back to each time it starts
  // over, so that one large or abandoned write does not leave a huge file behind; -1 keeps
  // SQLite's default (never cut).
  std::int64_t journal_limit_bytes = -1;
  Guard guard = Guard::window_page;
};

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

  sqlite3_stmt* get() const { return statement_.get(); }
  explicit operator bool() const { return statement_ != nullptr; }
  void finalize() { statement_.reset(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// How a failed preparation is described.
enum class ErrorText {
  plain,    // the engine's message
  located,  // for a fault the engine places in the text: "<message> in <sql> at offset <n>"
};

struct Prepared {
  Statement statement;  // empty when the text holds no statement (blanks, comments)
  const char* tail = nullptr;  // the text after the first statement
};

struct KeptShelf;  // a connection's kept statements; defined in connection.cpp

// A compiled statement its connection keeps for the next use of the same text (see
// `Connection::prepare_kept`). Given back when this ends: reset, with no value bound. It must not
// outlive its connection.
class KeptStatement {
 public:
  KeptStatement() = default;
  KeptStatement(KeptStatement&& other) noexcept;
  KeptStatement& operator=(KeptStatement&& other) noexcept;
  KeptStatement(const KeptStatement&) = delete;
  KeptStatement& operator=(const KeptStatement&) = delete;
  ~KeptStatement();

  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  friend class Connection;
  void give_back();
  KeptShelf* shelf_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  std::string text_;
  std::size_t tail_ = 0;  // where the text after the first statement starts
};

struct PreparedKept {
  KeptStatement statement;  // empty when the text holds no statement (blanks, comments)
  const char* tail = nullptr;  // the text after the first statement
};

class Connection {
 public:
  // Opens `file` with `options` and the program's hardening (see connection.cpp). The error text is
  // the engine's own.
  static Result<Connection> open(const std::filesystem::path& file, const Options& options = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  sqlite3* handle() const { return db_.get(); }

  // Runs every statement of `sql`, dropping any rows.
  Result<void> exec(const std::string& sql) const;
  // Compiles the first statement of `sql`.
  Result<Prepared> prepare(std::string_view sql, ErrorText text = ErrorText::plain) const;
  // As `prepare`, but the statement is kept for the next call with the same text, which then
  // skips compiling it: for the texts a client sends again and again. The connection keeps the
  // kKeptStatements given back last; a statement in use is not shared (a second call with its text
  // while it is in use compiles another). SQLite compiles a kept statement again by itself when
  // the schema changed.
  Result<PreparedKept> prepare_kept(std::string_view sql, ErrorText text = ErrorText::plain) const;
  static constexpr std::size_t kKeptStatements = 48;
  // Longer texts are compiled for each use as `prepare` does.
  static constexpr std::size_t kKeptTextBytes = 16 * 1024;

  // The text for the failure `code` the connection just reported: the engine's message, or what
  // the guard refused, or why a limited statement was stopped.
  std::string message(int code) const;
  std::string message() const { return message(sqlite3_errcode(handle())); }
  // True when the guard refused the statement last prepared (or prepared again by the engine):
  // its failure is the program's own refusal, not the engine's.
  bool refused() const;

  // From now until `unlimit`, a statement of this connection stops (its step fails) once `budget`
  // has passed, or as soon as one of `stops` (up to four; null ones are skipped) turns true;
  // waiting for another connection's lock ends then too.
  void limit(std::chrono::milliseconds budget, std::initializer_list<const std::atomic<bool>*> stops);
  void unlimit();
  // True when a limit stopped a statement since `limit`.
  bool stopped() const;

  // A checkpoint that copies the whole write-ahead log into the file and cuts the log to nothing,
  // waiting for readers at most as long as the current limit allows. False when a reader (of any
  // process) kept it from finishing.
  bool truncate_wal() const;

  struct State;  // guard and limits; defined in connection.cpp

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  Connection(sqlite3* db, std::unique_ptr<State> state);
  Result<sqlite3_stmt*> compile(std::string_view sql, ErrorText text, unsigned flags, const char** tail) const;
  void forget_kept() const;
  std::unique_ptr<State> state_;  // declared first: the connection, which points into it, closes first
  std::unique_ptr<sqlite3, Closer> db_;
};

// For a process whose many threads each use connections of their own (the LAN server): SQLite
// keeps no process-wide memory statistics, whose one lock every allocation of every thread would
// take. Call before any other SQLite use; later calls do nothing.
void configure_for_many_threads();

// Binds `value` to parameter `index` (from 1); the SQLite result code.
int bind(sqlite3_stmt* statement, int index, const Value& value);

// The engine's message for `db`'s last failure, or the text of `code` when there is no connection.
std::string message(sqlite3* db, int code);

// Whether `sql` holds no further statement past `tail`, where the statement compiled from it ends
// (a prepare's `tail`): only blanks, comments and semicolons. SQLite compiles the first statement
// of a text and leaves the rest; callers that run one statement per call refuse a text with more,
// which would otherwise be answered for statements that never ran.
bool holds_no_statement(std::string_view sql, const char* tail);

// The rows one statement inserted, updated or deleted itself (not those of its triggers or
// cascades), 0 for a statement of any other kind: the connection's change count keeps the last
// INSERT, UPDATE or DELETE's, maybe from long before, and only those statements move its running
// total. Made just before the statement runs, read once it has.
class StatementChanges {
 public:
  explicit StatementChanges(sqlite3* db) : db_(db), total_before_(sqlite3_total_changes64(db)) {}
  sqlite3_int64 rows() const { return sqlite3_total_changes64(db_) != total_before_ ? sqlite3_changes64(db_) : 0; }

 private:
  sqlite3* db_;
  sqlite3_int64 total_before_;
};

}  // namespace qelo::sqlite
