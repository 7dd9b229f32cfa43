/*
 * Opens SQLite connections with a statement guard, time limits and a small store of compiled
 * statements for reuse. Each connection keeps a State on the heap, and SQLite's callbacks hold its
 * plain address, so the Connection object can move while that address stays the same. The
 * authorizer leaves its reason in `refusal`, the progress and busy callbacks leave theirs in
 * `stop`, and message turns either into the error text ahead of SQLite's own. limit goes before
 * the statements it covers; stopped and the error texts are read before unlimit, which clears the
 * reason.
 */
#include "sqlite/sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "sqlite/guard.h"

namespace qelo::sqlite {

using Clock = std::chrono::steady_clock;

// Owns the compiled statements that nobody is using. prepare_kept takes one off the shelf and
// give_back returns it, so a statement in use is never on it, and one text can be here twice if
// two users held it at once.
struct KeptShelf {
  struct Kept {
    std::string text;
    sqlite3_stmt* statement;
    // An offset rather than a pointer: the text the statement was compiled from may be gone by the
    // time it is used again.
    std::size_t tail;
  };
  std::vector<Kept> kept;  // the most recently given back last

  void keep(std::string text, sqlite3_stmt* statement, std::size_t tail) {
    // The reset ends a run left half way, which could otherwise hold its read lock. It does not
    // touch the bound values, so these are cleared separately, or the next user would inherit
    // them.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    kept.push_back({std::move(text), statement, tail});
    // The new statement is already in, so the shelf is one over for a moment; the one given back
    // longest ago sits in front and goes.
    if (kept.size() > Connection::kKeptStatements) {
      sqlite3_finalize(kept.front().statement);
      kept.erase(kept.begin());
    }
  }

  void clear() {
    for (auto& k : kept) sqlite3_finalize(k.statement);
    kept.clear();
  }

  KeptShelf() = default;
  // A copy would finalize the same statements twice.
  KeptShelf(const KeptShelf&) = delete;
  KeptShelf& operator=(const KeptShelf&) = delete;
  ~KeptShelf() { clear(); }
};

struct Connection::State {
  Guard guard = Guard::window_page;
  std::string refusal;  // what the guard refused in the statement last prepared
  int busy_timeout_ms = 0;

  KeptShelf shelf;

  // The limits of the statements under way (see `limit`).
  enum class Stop { none, deadline, stopped };
  // While false, the deadline and the stop flags below are ignored.
  bool limited = false;
  std::chrono::milliseconds budget{0};
  Clock::time_point deadline = Clock::time_point::max();
  // Borrowed pointers: the flags must outlive the limit, until unlimit or the next call to limit.
  std::array<const std::atomic<bool>*, 4> stops{};
  std::size_t stop_count = 0;
  Stop stop = Stop::none;

  // Records why it stopped, for message to read later. The flags come before the clock, so a stop
  // asked for is reported as such even when the time is up too.
  bool should_stop() {
    if (!limited) return false;
    for (std::size_t i = 0; i < stop_count; ++i) {
      if (stops[i]->load(std::memory_order_relaxed)) {
        stop = Stop::stopped;
        return true;
      }
    }
    if (Clock::now() >= deadline) {
      stop = Stop::deadline;
      return true;
    }
    return false;
  }

  static int authorizer(void* self, int action, const char* a, const char* b, const char* db,
                        const char* trigger) {
    auto* state = static_cast<State*>(self);
    return detail::authorize(state->guard, state->refusal, action, a, b, db, trigger);
  }

  // A result other than zero makes SQLite abandon the statement with SQLITE_INTERRUPT.
  static int progress(void* self) { return static_cast<State*>(self)->should_stop() ? 1 : 0; }

  // SQLite's own waiting schedule for a lock held elsewhere, cut short by the limits.
  static int busy(void* self, int count) {
    auto* state = static_cast<State*>(self);
    // kTotals[n] is the sum of the first n delays, so the two tables must change together: after
    // 1, 2 and 5 ms, kTotals[3] is 8.
    static constexpr std::array<int, 12> kDelays{1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr std::array<int, 12> kTotals{0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    const auto n = static_cast<std::size_t>(count);
    int delay = n < kDelays.size() ? kDelays[n] : kDelays.back();
    // Past the table each further try adds 100 ms: count 12 gives 228 + 1 * 100 = 328.
    const int slept = n < kTotals.size() ? kTotals[n] : kTotals.back() + (count - 11) * kDelays.back();
    // The last wait is cut to what is left. With a timeout of 100 ms, count 7 has slept 78, and 78
    // + 25 is too much, so it waits 22; count 8 starts from 103 and gives up. A timeout of 0 gives
    // up at once.
    if (slept + delay > state->busy_timeout_ms) {
      delay = state->busy_timeout_ms - slept;
      if (delay <= 0) return 0;
    }
    // Returning 0 gives up the lock, and the statement fails with SQLITE_BUSY; 1 at the end has
    // SQLite try again.
    if (state->should_stop()) return 0;
    auto wake = Clock::now() + std::chrono::milliseconds(delay);
    if (state->limited) wake = std::min(wake, state->deadline);
    // Sleep in short steps so that a stop flag is heard soon.
    while (Clock::now() < wake) {
      std::this_thread::sleep_until(std::min(wake, Clock::now() + std::chrono::milliseconds(5)));
      if (state->should_stop()) return 0;
    }
    return 1;
  }
};

Connection::Connection(sqlite3* db, std::unique_ptr<State> state) : state_(std::move(state)), db_(db) {}

Result<Connection> Connection::open(const std::filesystem::path& file, const Options& options) {
  int flags = options.access == Options::Access::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // `create` has no effect on a read-only connection.
  if (options.create && options.access == Options::Access::read_write) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  flags |= options.own_mutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;

  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  auto state = std::make_unique<State>();
  state->guard = options.guard;
  state->busy_timeout_ms = options.busy_timeout_ms;
  Connection connection(raw, std::move(state));  // closes `raw` on every path below
  if (code != SQLITE_OK) return make_error(sqlite::message(raw, code));

  // Error codes now carry detail in their upper bits, which is why the code below masks with 0xff
  // before comparing.
  sqlite3_extended_result_codes(raw, 1);
  // Set before the setup statements run, so that these too wait for a lock held elsewhere.
  sqlite3_busy_handler(raw, State::busy, connection.state_.get());

  // Hardening of every connection of the program: no change to the file's structure behind
  // SQLite's back (writable_schema, shadow tables), no extensions, no tokenizer given by pointer,
  // no function of the schema (views, triggers) other than the harmless ones, and bounded values.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
  // One file per connection; VACUUM's own temporary database is the only other one.
  sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, options.guard == Guard::window_page ? 1 : 0);

  std::string setup;
  if (options.foreign_keys) setup += "PRAGMA foreign_keys = ON;";
  if (options.wal && options.access == Options::Access::read_write) {
    setup += "PRAGMA journal_mode = WAL;";
    // A negative limit leaves SQLite's default in place.
    if (options.journal_limit_bytes >= 0) {
      setup += fmt::format("PRAGMA journal_size_limit = {};", options.journal_limit_bytes);
    }
  }
  // The minus sign makes SQLite read the number as KiB instead of pages.
  if (options.cache_kib > 0) setup += fmt::format("PRAGMA cache_size = -{};", options.cache_kib);
  // Reading the journal mode is also the first read of the file: a file that is not a database
  // fails here.
  if (!setup.empty()) {
    if (auto done = connection.exec(setup); !done) return done.error();
  }
  // Installed last, so that the guard does not judge the setup statements above; whatever the
  // caller compiles goes through it.
  sqlite3_set_authorizer(raw, State::authorizer, connection.state_.get());
  return connection;
}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The statements on the shelf belong to the old connection, so they go before `state_` and
    // `db_` are replaced.
    forget_kept();
    state_ = std::move(other.state_);
    db_ = std::move(other.db_);
  }
  return *this;
}
Connection::~Connection() {
  forget_kept();
}

// Kept statements end before their connection closes.
void Connection::forget_kept() const {
  // A connection that was moved from has no state left, and its destructor still comes through
  // here.
  if (state_) state_->shelf.clear();
}

// Runs each statement in `sql` in turn and drops the rows they give.
Result<void> Connection::exec(const std::string& sql) const {
  // A refusal left by an earlier statement would otherwise be reported as this one's failure.
  state_->refusal.clear();
  char* text = nullptr;
  const int code = sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &text);
  if (code == SQLITE_OK) return {};
  // The guard's refusal and the limits' stops have texts of their own.
  const bool own_text = text != nullptr && state_->refusal.empty() && state_->stop == State::Stop::none;
  std::string out = own_text ? std::string(text) : message(code);
  // SQLite allocated the text, so it goes back to SQLite on either path; a null is fine here.
  sqlite3_free(text);
  return make_error(std::move(out));
}

Result<sqlite3_stmt*> Connection::compile(std::string_view sql, ErrorText text, unsigned flags,
                                          const char** tail) const {
  // SQLite takes the length as an int, and a larger size would change value in the cast below.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return make_error(sqlite3_errstr(SQLITE_TOOBIG));
  }
  state_->refusal.clear();
  sqlite3_stmt* raw = nullptr;
  const int code = sqlite3_prepare_v3(handle(), sql.data(), static_cast<int>(sql.size()), flags, &raw, tail);
  // `raw` is null here when the text holds only blanks or comments. That is a success, and callers
  // have to allow for it.
  if (code == SQLITE_OK) return raw;
  sqlite3_finalize(raw);
  // The guard's reason comes first: SQLite itself would only say that the statement was not
  // authorized.
  if (!state_->refusal.empty()) return make_error(state_->refusal);
  std::string described = message(code);
  // Only plain SQL errors point at a place in the text. The offset counts bytes and is negative
  // when SQLite knows of none.
  if (text == ErrorText::located && (code & 0xff) == SQLITE_ERROR) {
    const int offset = sqlite3_error_offset(handle());
    if (offset >= 0) return make_error(fmt::format("{} in {} at offset {}", described, sql, offset));
  }
  return make_error(std::move(described));
}

Result<Prepared> Connection::prepare(std::string_view sql, ErrorText text) const {
  Prepared out;
  auto compiled = compile(sql, text, 0, &out.tail);
  if (!compiled) return compiled.error();
  // The Statement takes over the compiled statement, while `tail` points into the caller's `sql`
  // and is good only as long as that text is.
  out.statement = Statement(*compiled);
  return out;
}

// Takes a matching statement off the shelf, or compiles a new one. The result points to the shelf
// inside this connection's state, so it must be given back before the connection ends.
Result<PreparedKept> Connection::prepare_kept(std::string_view sql, ErrorText text) const {
  PreparedKept out;
  auto& kept = state_->shelf.kept;
  // Searches from the one given back last; the texts must match byte for byte.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->text != sql) continue;
    // Nothing is compiled, so nothing is refused: an earlier statement's refusal must not be
    // taken for this one's failure.
    state_->refusal.clear();
    out.statement.shelf_ = &state_->shelf;
    out.statement.statement_ = it->statement;
    out.statement.text_ = std::move(it->text);
    out.statement.tail_ = it->tail;
    // Same bytes, other address: for "SELECT 1; SELECT 2" the stored tail is 9, counted from the
    // start of this caller's text.
    out.tail = sql.data() + it->tail;
    // base() of a reverse iterator points one past its element, so the next one's base is the
    // entry found.
    kept.erase(std::next(it).base());
    return out;
  }
  const bool keep = sql.size() <= kKeptTextBytes;
  // The flag tells SQLite that the statement will live long, so that it does not hold on to the
  // small memory pool meant for brief use.
  auto compiled = compile(sql, text, keep ? SQLITE_PREPARE_PERSISTENT : 0, &out.tail);
  if (!compiled) return compiled.error();
  out.statement.statement_ = *compiled;
  // Otherwise `shelf_` stays null, and give_back finalizes the statement instead of keeping it.
  if (keep && *compiled != nullptr) {
    out.statement.shelf_ = &state_->shelf;
    out.statement.text_ = std::string(sql);
    out.statement.tail_ = static_cast<std::size_t>(out.tail - sql.data());
  }
  return out;
}

// The source is left with null pointers, so its destructor gives nothing back.
KeptStatement::KeptStatement(KeptStatement&& other) noexcept
    : shelf_(std::exchange(other.shelf_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      text_(std::move(other.text_)),
      tail_(other.tail_) {}

KeptStatement& KeptStatement::operator=(KeptStatement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its own shelf before the pointers are overwritten.
    give_back();
    shelf_ = std::exchange(other.shelf_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    text_ = std::move(other.text_);
    tail_ = other.tail_;
  }
  return *this;
}

KeptStatement::~KeptStatement() {
  give_back();
}

void KeptStatement::give_back() {
  if (statement_ == nullptr) return;
  if (shelf_ != nullptr) {
    shelf_->keep(std::move(text_), statement_, tail_);
  } else {
    sqlite3_finalize(statement_);
  }
  // Cleared so that a second call ends at the first check and cannot give the statement back
  // twice.
  statement_ = nullptr;
  shelf_ = nullptr;
}

std::string Connection::message(int code) const {
  if (!state_->refusal.empty()) return state_->refusal;
  switch (code & 0xff) {
    // The progress callback ends a statement with INTERRUPT and the busy callback with BUSY, so
    // both can mean a limit was met. When `stop` is none, the code has another cause and SQLite's
    // own text is used.
    case SQLITE_INTERRUPT:
    case SQLITE_BUSY:
      if (state_->stop == State::Stop::deadline) {
        const auto ms = state_->budget.count();
        // Whole seconds are shown as such: 30000 gives "30 s", 1500 gives "1500 ms".
        return ms % 1000 == 0
                   ? fmt::format("la consulta superó el tiempo máximo de {} s y se detuvo", ms / 1000)
                   : fmt::format("la consulta superó el tiempo máximo de {} ms y se detuvo", ms);
      }
      if (state_->stop == State::Stop::stopped) return "la consulta se detuvo antes de terminar";
      break;
    default:
      break;
  }
  return sqlite::message(handle(), code);
}

bool Connection::refused() const {
  return !state_->refusal.empty();
}

void Connection::limit(std::chrono::milliseconds budget,
                       std::initializer_list<const std::atomic<bool>*> stops) {
  state_->limited = true;
  state_->budget = budget;
  // The clock starts here, not with each statement: all the statements run until unlimit or the
  // next limit share the one budget.
  state_->deadline = Clock::now() + budget;
  state_->stop_count = 0;
  for (const auto* flag : stops) {
    // Null flags are skipped, so a caller can pass an optional one as it is. The array's four
    // places bound how many are watched.
    if (flag != nullptr && state_->stop_count < state_->stops.size()) state_->stops[state_->stop_count++] = flag;
  }
  state_->stop = State::Stop::none;
  // SQLite calls back about once per 1000 steps of its virtual machine, which keeps the cost of
  // reading the clock low.
  sqlite3_progress_handler(handle(), 1000, State::progress, state_.get());
}

bool Connection::stopped() const {
  return state_->stop != State::Stop::none;
}

void Connection::unlimit() {
  sqlite3_progress_handler(handle(), 0, nullptr, nullptr);
  // The busy callback stays installed; with `limited` false it goes by the busy timeout alone.
  state_->limited = false;
  state_->stop_count = 0;
  state_->stop = State::Stop::none;
}

// False also when another connection's use of the log keeps it from being emptied. The wait for
// that goes through the busy callback, with its timeout and limits.
bool Connection::truncate_wal() const {
  return sqlite3_wal_checkpoint_v2(handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

void configure_for_many_threads() {
  // Works only before SQLite is initialised, so it belongs ahead of the first connection. Without
  // the memory statistics, allocations on different threads no longer queue for one lock.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// `index` counts from 1, as SQLite does, and the result is SQLite's own code for the caller to
// check.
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
          // SQLITE_TRANSIENT has SQLite copy the bytes, so `value` may go away before the
          // statement runs.
          return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          return sqlite3_bind_blob64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      value);
}

// `tail` must be null or point into `sql`. For "SELECT 1; -- end" with the tail after the ";",
// only a blank and a comment remain, so the answer is true.
bool holds_no_statement(std::string_view sql, const char* tail) {
  if (tail == nullptr) return true;
  const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  std::size_t at = 0;
  while (at < rest.size()) {
    const char c = rest[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\r' || c == '\f' || c == ';') {
      ++at;
    } else if (rest.substr(at, 2) == "--") {
      const std::size_t end = rest.find('\n', at);
      at = end == std::string_view::npos ? rest.size() : end + 1;
    } else if (rest.substr(at, 2) == "/*") {
      // An unterminated comment runs to the end of the text, as SQLite reads it.
      const std::size_t end = rest.find("*/", at + 2);
      at = end == std::string_view::npos ? rest.size() : end + 2;
    } else {
      return false;  // a statement, or a byte (a NUL) that is no SQL text
    }
  }
  return true;
}

std::string message(sqlite3* db, int code) {
  // Without a handle there is no connection to ask, only the general text for the code.
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

}  // namespace qelo::sqlite
