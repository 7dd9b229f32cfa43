#include "host/sql_bridge.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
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

// The page's values: JSON scalars, and byte arrays that arrive as binary.
Result<sqlite::Value> to_value(const nlohmann::json& value, std::size_t number) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return sqlite::Value{};
    case nlohmann::json::value_t::boolean:
      return sqlite::Value{std::int64_t{value.get<bool>() ? 1 : 0}};
    case nlohmann::json::value_t::number_integer:
      return sqlite::Value{value.get<std::int64_t>()};
    case nlohmann::json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return sqlite::Value{static_cast<std::int64_t>(unsigned_value)};
      }
      return sqlite::Value{static_cast<double>(unsigned_value)};
    }
    case nlohmann::json::value_t::number_float:
      return sqlite::Value{value.get<double>()};
    case nlohmann::json::value_t::string:
      return sqlite::Value{value.get<std::string>()};
    case nlohmann::json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return sqlite::Value{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      break;
  }
  return make_error(
      fmt::format("el valor ${} no es un número, un texto ni null; no se puede usar en la consulta", number));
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
    sqlite::Value value;
    if (number <= values.size()) {
      auto converted = to_value(values[number - 1], number);
      if (!converted) return converted.error();
      value = std::move(*converted);
    }
    if (const int code = sqlite::bind(statement, index, value); code != SQLITE_OK) {
      return make_error(sqlite::message(db, code));
    }
  }
  return {};
}

// The page sends one statement per call; anything after it other than blanks and comments is
// refused rather than silently ignored or run.
bool only_comments_after(sqlite3* db, const char* tail, const char* end) {
  while (tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    const int code = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest);
    sqlite3_finalize(next);
    if (code != SQLITE_OK || next != nullptr) return false;
    if (rest == nullptr || rest <= tail) return false;  // stuck at a NUL byte: not plain SQL text
    tail = rest;
  }
  return true;
}

enum class Answer { rows, changes };

Result<nlohmann::json> run_statement(const sqlite::Connection& connection, std::string_view sql,
                                     const nlohmann::json& values, Answer answer) {
  sqlite3* db = connection.handle();
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return make_error("la consulta es demasiado larga");
  }
  auto prepared = connection.prepare(sql);
  if (!prepared) return prepared.error();
  sqlite3_stmt* statement = prepared->statement.get();
  if (statement == nullptr) return make_error("la consulta no contiene ninguna sentencia SQL");
  if (!only_comments_after(db, prepared->tail, sql.data() + sql.size())) {
    return make_error("solo se admite una sentencia SQL por llamada; la consulta contiene más de una");
  }
  if (auto bound = bind_values(db, statement, values); !bound) return bound.error();

  const sqlite3_int64 changes_before = sqlite3_total_changes64(db);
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

  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE; a statement of another
  // kind changed nothing, which the connection's running total shows. The running total itself
  // would also count rows touched by cascades, which the statement did not change directly.
  const bool changed = sqlite3_total_changes64(db) != changes_before;
  const sqlite3_int64 rows_affected = changed ? sqlite3_changes64(db) : 0;
  return nlohmann::json::array(
      {static_cast<std::int64_t>(rows_affected), static_cast<std::int64_t>(sqlite3_last_insert_rowid(db))});
}

// ---------------------------------------------------------------------------------------------
// Connections

// The page's connection to one database, and the lock every use of it is made under.
struct Connection {
  explicit Connection(sqlite::Connection c) : db(std::move(c)) {}
  sqlite::Connection db;
  std::mutex mutex;
  bool closed = false;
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
    return make_error(fmt::format("no se pudo abrir la base de datos {}: {}", file.string(), opened.message()));
  }
  return std::make_unique<Connection>(std::move(*opened));
}

struct OperationArgs {
  std::string db;
  std::string query;
  nlohmann::json values = nlohmann::json::array();
};

Result<std::string> read_string(const nlohmann::json& args, std::string_view operation,
                                std::string_view key) {
  auto member = commands::require_arg(args, operation, key);
  if (!member) return member.error();
  if (!(*member)->is_string()) {
    return make_error(commands::invalid_args(
        operation, key, fmt::format("invalid type: {}, expected a string", (*member)->type_name())));
  }
  return (*member)->get<std::string>();
}

Result<OperationArgs> read_statement_args(const nlohmann::json& args, std::string_view operation) {
  OperationArgs read;
  auto db = read_string(args, operation, "db");
  if (!db) return db.error();
  read.db = std::move(*db);
  auto query = read_string(args, operation, "query");
  if (!query) return query.error();
  read.query = std::move(*query);
  if (auto it = args.find("values"); it != args.end() && !it->is_null()) {
    if (!it->is_array()) {
      return make_error(commands::invalid_args(
          operation, "values", fmt::format("invalid type: {}, expected a sequence", it->type_name())));
    }
    read.values = *it;
  }
  return read;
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
    if (auto loaded = state_->load(*db); !loaded) return loaded.error();
    return nlohmann::json(*db);
  }

  if (operation == "select" || operation == "execute") {
    auto read = read_statement_args(args, operation);
    if (!read) return read.error();
    auto connection = state_->find(read->db);
    if (!connection) return connection.error();
    std::lock_guard lock((*connection)->mutex);
    if ((*connection)->closed)
      return make_error(fmt::format("la base de datos {} no está cargada", read->db));
    return run_statement((*connection)->db, read->query, read->values,
                         operation == "select" ? Answer::rows : Answer::changes);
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

void SqlBridge::close_all() {
  static_cast<void>(handle("close", nlohmann::json::object()));
}

}  // namespace qelo::host
