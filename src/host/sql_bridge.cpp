#include "host/sql_bridge.h"

#include <fmt/format.h>

#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "commands/command.h"
#include "common/app_paths.h"
#include "common/utf8.h"
#include "sqlite/migrate.h"
#include "sqlite/sqlite.h"

namespace qelo::host {
namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";

// ---------------------------------------------------------------------------------------------
// Page statements

nlohmann::json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return nlohmann::json(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      // Text another program wrote that is not valid UTF-8 would make the answer unserialisable;
      // each bad run shows as U+FFFD instead.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return utf8::lossy(
          std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      nlohmann::json list = nlohmann::json::array();
      for (std::size_t i = 0; i < size; ++i) list.push_back(bytes[i]);
      return list;
    }
    default:
      return nullptr;
  }
}

// The page's values: JSON scalars, and byte arrays that arrive as binary. Text and bytes are bound
// without a copy: the JSON they live in outlasts the statement's run.
int bind_value(sqlite3_stmt* statement, int index, const nlohmann::json& value, bool& unusable) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return sqlite3_bind_null(statement, index);
    case nlohmann::json::value_t::boolean:
      return sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer:
      return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(unsigned_value));
      }
      return sqlite3_bind_double(statement, index, static_cast<double>(unsigned_value));
    }
    case nlohmann::json::value_t::number_float:
      return sqlite3_bind_double(statement, index, value.get<double>());
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case nlohmann::json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      break;
  }
  unusable = true;
  return SQLITE_OK;
}

// `$n` takes the n-th value wherever and however often it stands. SQLite numbers the `$`
// parameters by their first appearance, so each is bound by its name, never by its index.
Result<void> bind_values(sqlite3* db, sqlite3_stmt* statement, const nlohmann::json& values) {
  const int count = sqlite3_bind_parameter_count(statement);
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    std::size_t number = 0;
    if (name == nullptr) {
      number = static_cast<std::size_t>(index);  // a bare "?": the next value, as SQLite counts it
    } else {
      const std::string_view text(name);
      const std::string_view digits = text.substr(1);
      const bool numbered = (text[0] == '$' || text[0] == '?') && !digits.empty() &&
                            digits.find_first_not_of("0123456789") == std::string_view::npos;
      if (!numbered) {
        return make_error(fmt::format(
            "el parámetro con nombre {} no está admitido; use marcadores numerados ($1, $2, ...)", text));
      }
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (parsed.ec != std::errc() || number == 0) {
        return make_error(fmt::format("el marcador {} no es válido; los marcadores empiezan en $1", text));
      }
    }
    bool unusable = false;
    const int code = number <= values.size() ? bind_value(statement, index, values[number - 1], unusable)
                                             : sqlite3_bind_null(statement, index);
    if (unusable) {
      return make_error(fmt::format(
          "el valor ${} no es un número, un texto ni null; no se puede usar en la consulta", number));
    }
    if (code != SQLITE_OK) return make_error(sqlite::message(db, code));
  }
  return {};
}

enum class Answer { rows, changes };

// A statement that may only read: one that would write is refused (kWouldWrite) before it runs.
enum class Kind { any, reading };
constexpr std::string_view kWouldWrite = "la sentencia escribe";

Result<nlohmann::json> run_statement(const sqlite::Connection& connection, std::string_view sql,
                                     const nlohmann::json& values, Answer answer, Kind kind = Kind::any) {
  sqlite3* db = connection.handle();
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return make_error("la consulta es demasiado larga");
  }
  // The page sends the same texts again and again (each screen its queries, each sale its
  // statements): each is compiled once and kept for the next call.
  auto prepared = connection.prepare_kept(sql);
  if (!prepared) return prepared.error();
  sqlite3_stmt* statement = prepared->statement.get();
  if (statement == nullptr) return make_error("la consulta no contiene ninguna sentencia SQL");
  // The page sends one statement per call; anything after it other than blanks and comments is
  // refused rather than silently ignored or run.
  if (!sqlite::holds_no_statement(sql, prepared->tail)) {
    return make_error("solo se admite una sentencia SQL por llamada; la consulta contiene más de una");
  }
  if (kind == Kind::reading && !sqlite3_stmt_readonly(statement)) return make_error(std::string(kWouldWrite));
  if (auto bound = bind_values(db, statement, values); !bound) return bound.error();

  const sqlite::StatementChanges changes(db);
  nlohmann::json rows = nlohmann::json::array();
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    if (answer != Answer::rows) continue;
    nlohmann::json row = nlohmann::json::object();
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
      row[sqlite3_column_name(statement, column)] = column_value(statement, column);
    }
    rows.push_back(std::move(row));
  }
  if (code != SQLITE_DONE) return make_error(connection.message(code));
  if (answer == Answer::rows) return rows;

  return nlohmann::json::array(
      {static_cast<std::int64_t>(changes.rows()), static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))});
}

// ---------------------------------------------------------------------------------------------
// Connections

// Checkpoints of a page database, on a thread of their own with a connection of their own: a
// commit of the page only appends to the write-ahead log; copying the log into the file (and that
// copy's wait for the disk) never falls to whichever commit crosses the log's threshold. The
// checkpoints are passive: they never hold up the page's reads or writes.
class Checkpointer {
 public:
  // SQLite's own threshold for its automatic checkpoint, in log frames (pages).
  static constexpr int kFrames = 1000;

  // Takes over `page`'s checkpoints (its automatic checkpoint ends); null when the second
  // connection cannot be opened, and `page` keeps checkpointing on its own commits.
  static std::unique_ptr<Checkpointer> start(const std::filesystem::path& file, sqlite3* page) {
    auto own = sqlite::Connection::open(file, {.create = false, .foreign_keys = false});
    if (!own) return nullptr;
    return std::unique_ptr<Checkpointer>(new Checkpointer(std::move(*own), page));
  }

  ~Checkpointer() {
    sqlite3_wal_hook(page_, nullptr, nullptr);
    {
      std::lock_guard hold(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

 private:
  Checkpointer(sqlite::Connection own, sqlite3* page) : own_(std::move(own)), page_(page) {
    thread_ = std::thread([this] { run(); });
    sqlite3_wal_hook(page_, &Checkpointer::on_commit, this);
  }

  // After each commit of the page, on the page's thread: only a word to the checkpoint thread.
  static int on_commit(void* self, sqlite3*, const char*, int frames) {
    if (frames >= kFrames) {
      auto* checkpointer = static_cast<Checkpointer*>(self);
      {
        std::lock_guard hold(checkpointer->lock_);
        checkpointer->wanted_ = true;
      }
      checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
  }

  void run() {
    std::unique_lock hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return wanted_ || stopping_; });
      if (stopping_) return;
      wanted_ = false;
      hold.unlock();
      sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      hold.lock();
    }
  }

  sqlite::Connection own_;
  sqlite3* page_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The page's connection to one database, and the lock every use of it is made under.
struct Connection {
  explicit Connection(sqlite::Connection c, std::filesystem::path f) : db(std::move(c)), file(std::move(f)) {}
  sqlite::Connection db;
  std::filesystem::path file;
  std::mutex mutex;
  bool closed = false;
  // Declared after `db`: it ends (and lets go of `db`) before `db` closes, so that the page's
  // connection is the file's last and takes the log away.
  std::unique_ptr<Checkpointer> checkpointer;
};

bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.front() != ':';
}

Result<std::unique_ptr<Connection>> open_connection(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return make_error(
        fmt::format("no se pudo crear la carpeta {}: {}", file.parent_path().string(), error.message()));
  }
  // Foreign keys are enforced on every connection, so the schema's ON DELETE actions happen.
  auto opened = sqlite::Connection::open(file, {.guard = sqlite::Guard::window_page});
  if (!opened) {
    return make_error(
        fmt::format("no se pudo abrir la base de datos {}: {}", file.string(), opened.message()));
  }
  return std::make_unique<Connection>(std::move(*opened), file);
}

// One statement of a request, read in place from the page's arguments (nothing is copied).
struct StatementArgs {
  std::string_view query;
  const nlohmann::json* values = nullptr;  // an array; nullptr: no values
  Answer answer = Answer::changes;
};

const nlohmann::json& no_values() {
  static const nlohmann::json empty = nlohmann::json::array();
  return empty;
}

Result<std::string_view> read_string(const nlohmann::json& args, std::string_view operation,
                                     std::string_view key) {
  auto member = commands::require_arg(args, operation, key);
  if (!member) return member.error();
  if (!(*member)->is_string()) {
    return make_error(commands::invalid_args(
        operation, key, fmt::format("invalid type: {}, expected a string", (*member)->type_name())));
  }
  return std::string_view((*member)->get_ref<const std::string&>());
}

// `query` and `values` of one statement; `key` names the statement in error texts.
Result<StatementArgs> read_statement(const nlohmann::json& args, std::string_view operation,
                                     std::string_view key, Answer answer) {
  StatementArgs read;
  read.answer = answer;
  if (!args.is_object()) {
    return make_error(commands::invalid_args(
        operation, key, fmt::format("invalid type: {}, expected a map", args.type_name())));
  }
  auto query = read_string(args, operation, "query");
  if (!query) return query.error();
  read.query = *query;
  if (auto it = args.find("values"); it != args.end() && !it->is_null()) {
    if (!it->is_array()) {
      return make_error(commands::invalid_args(
          operation, "values", fmt::format("invalid type: {}, expected a sequence", it->type_name())));
    }
    read.values = &*it;
  }
  return read;
}

// A statement group (`execute` with `statements` in place of `query`): each item is
// {query, values, rows}; `rows: true` answers it as a select. Every item is read before any runs.
Result<std::vector<StatementArgs>> read_group(const nlohmann::json& statements, std::string_view operation) {
  if (!statements.is_array()) {
    return make_error(
        commands::invalid_args(operation, "statements",
                               fmt::format("invalid type: {}, expected a sequence", statements.type_name())));
  }
  std::vector<StatementArgs> group;
  group.reserve(statements.size());
  for (const auto& item : statements) {
    Answer answer = Answer::changes;
    if (item.is_object()) {
      if (auto rows = item.find("rows"); rows != item.end() && !rows->is_null()) {
        if (!rows->is_boolean()) {
          return make_error(commands::invalid_args(
              operation, "rows", fmt::format("invalid type: {}, expected a boolean", rows->type_name())));
        }
        if (rows->get<bool>()) answer = Answer::rows;
      }
    }
    auto read = read_statement(item, operation, "statements", answer);
    if (!read) return read.error();
    group.push_back(*read);
  }
  return group;
}

}  // namespace

struct SqlBridge::State {
  std::vector<MigrationSet> sets;
  std::optional<std::filesystem::path> folder;  // nullopt: app_config_dir() when first needed

  std::mutex mutex;  // guards `open`; held while a database is opened and migrated
  std::map<std::string, std::shared_ptr<Connection>, std::less<>> open;

  const MigrationSet* find_set(std::string_view db) const {
    for (const auto& set : sets) {
      if (set.db == db) return &set;
    }
    return nullptr;
  }

  // Opens and migrates `db` unless it is open already. Only registered databases exist for the
  // page: a database name never turns into an arbitrary path.
  Result<void> load(const std::string& db) {
    std::lock_guard lock(mutex);
    if (open.contains(db)) return {};
    const MigrationSet* set = find_set(db);
    if (set == nullptr) return make_error(fmt::format("la base de datos {} no está registrada", db));
    std::string_view name(db);
    if (!name.starts_with(kSqlitePrefix) || !plain_file_name(name.substr(kSqlitePrefix.size()))) {
      return make_error(fmt::format("la base de datos {} no es un archivo SQLite de la aplicación", db));
    }
    if (!folder) folder = app_config_dir();
    auto connection = open_connection(*folder / std::string(name.substr(kSqlitePrefix.size())));
    if (!connection) return connection.error();
    if (auto migrated = sqlite::migrate((*connection)->db, set->migrations); !migrated) return migrated;
    (*connection)->checkpointer = Checkpointer::start((*connection)->file, (*connection)->db.handle());
    open.emplace(db, std::shared_ptr<Connection>(std::move(*connection)));
    return {};
  }

  Result<std::shared_ptr<Connection>> find(std::string_view db) {
    std::lock_guard lock(mutex);
    auto it = open.find(db);
    if (it == open.end()) return make_error(fmt::format("la base de datos {} no está cargada", db));
    return it->second;
  }

  void close(std::shared_ptr<Connection> connection) {
    std::lock_guard lock(connection->mutex);
    connection->closed = true;
  }
};

SqlBridge::SqlBridge(std::vector<MigrationSet> sets) : state_(std::make_unique<State>()) {
  state_->sets = std::move(sets);
}

SqlBridge::SqlBridge(std::vector<MigrationSet> sets, std::filesystem::path folder)
    : SqlBridge(std::move(sets)) {
  state_->folder = std::move(folder);
}

SqlBridge::~SqlBridge() {
  close_all();
}

Result<void> SqlBridge::preload(const std::vector<std::string>& dbs) {
  for (const auto& db : dbs) {
    if (auto loaded = state_->load(db); !loaded) return loaded;
  }
  return {};
}

Result<nlohmann::json> SqlBridge::handle(std::string_view operation, const nlohmann::json& args) {
  if (operation == "load") {
    auto db = read_string(args, operation, "db");
    if (!db) return db.error();
    const std::string name(*db);
    if (auto loaded = state_->load(name); !loaded) return loaded.error();
    return nlohmann::json(name);
  }

  if (operation == "select" || operation == "execute") {
    auto db = read_string(args, operation, "db");
    if (!db) return db.error();
    // A group of statements in one call: the page's transaction sends those whose answers it does
    // not wait for together, saving a round trip through the window for each.
    const auto group_member = operation == "execute" ? args.find("statements") : args.end();
    std::vector<StatementArgs> statements;
    if (group_member != args.end()) {
      auto group = read_group(*group_member, operation);
      if (!group) return group.error();
      statements = std::move(*group);
    } else {
      auto read =
          read_statement(args, operation, "query", operation == "select" ? Answer::rows : Answer::changes);
      if (!read) return read.error();
      statements.push_back(*read);
    }
    auto connection = state_->find(*db);
    if (!connection) return connection.error();
    std::lock_guard lock((*connection)->mutex);
    if ((*connection)->closed) return make_error(fmt::format("la base de datos {} no está cargada", *db));
    if (group_member == args.end()) {
      const auto& only = statements.front();
      return run_statement((*connection)->db, only.query, only.values ? *only.values : no_values(),
                           only.answer);
    }
    // The group runs in order and stops at the first failure. Its answer holds the answers of the
    // statements that ran and, after a failure, the failure's text exactly as a single call
    // rejects with it; the statements after it never ran.
    nlohmann::json results = nlohmann::json::array();
    for (const auto& statement : statements) {
      auto answer = run_statement((*connection)->db, statement.query,
                                  statement.values ? *statement.values : no_values(), statement.answer);
      if (!answer) return nlohmann::json{{"results", std::move(results)}, {"error", answer.message()}};
      results.push_back(std::move(*answer));
    }
    return nlohmann::json{{"results", std::move(results)}};
  }

  if (operation == "close") {
    std::vector<std::shared_ptr<Connection>> closing;
    {
      std::lock_guard lock(state_->mutex);
      if (auto it = args.is_object() ? args.find("db") : args.end(); it != args.end() && !it->is_null()) {
        if (!it->is_string()) {
          return make_error(commands::invalid_args(
              operation, "db", fmt::format("invalid type: {}, expected a string", it->type_name())));
        }
        auto found = state_->open.find(it->get<std::string>());
        if (found == state_->open.end()) {
          return make_error(fmt::format("la base de datos {} no está cargada", it->get<std::string>()));
        }
        closing.push_back(std::move(found->second));
        state_->open.erase(found);
      } else {
        for (auto& [name, connection] : state_->open) closing.push_back(std::move(connection));
        state_->open.clear();
      }
    }
    // A statement already under way on another thread finishes first; the last owner closes.
    for (auto& connection : closing) state_->close(std::move(connection));
    return nlohmann::json(true);
  }

  return make_error(fmt::format("Command plugin:sql|{} not found", operation));
}

std::optional<Result<nlohmann::json>> SqlBridge::try_select_here(const nlohmann::json& args,
                                                                  std::chrono::milliseconds budget) {
  if (!args.is_object() || args.contains("statements")) return std::nullopt;
  const auto db = args.find("db");
  if (db == args.end() || !db->is_string()) return std::nullopt;
  auto read = read_statement(args, "select", "query", Answer::rows);
  if (!read) return std::nullopt;  // its refusal comes from `handle`, in order
  auto connection = state_->find(db->get_ref<const std::string&>());
  if (!connection) return std::nullopt;
  std::unique_lock lock((*connection)->mutex, std::try_to_lock);
  if (!lock.owns_lock() || (*connection)->closed) return std::nullopt;
  auto& page_db = (*connection)->db;
  // Stopping a statement that only reads ends that statement alone; a transaction the page has
  // open goes on as it was.
  page_db.limit(budget, {});
  auto answer = run_statement(page_db, read->query, read->values ? *read->values : no_values(), Answer::rows,
                              Kind::reading);
  const bool stopped = page_db.stopped();
  page_db.unlimit();
  if (stopped) return std::nullopt;
  if (!answer && answer.message() == kWouldWrite) return std::nullopt;
  return answer;
}

void SqlBridge::close_all() {
  static_cast<void>(handle("close", nlohmann::json::object()));
}

}  // namespace qelo::host
