#include "host/sql_bridge.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "commands/command.h"
#include "common/app_paths.h"

namespace qelo::host {
namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

using Checksum = std::array<unsigned char, 48>;

Checksum sha384(std::string_view bytes) {
  Checksum digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha384(), nullptr);
  return digest;
}

std::string engine_message(sqlite3* db) {
  return sqlite3_errmsg(db);
}

// Runs a text of one or more statements that answers no rows the caller needs.
Result<void> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string text = message != nullptr ? message : engine_message(db);
  sqlite3_free(message);
  return make_error(std::move(text));
}

Result<Statement> prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return make_error(engine_message(db));
  }
  return Statement(raw);
}

// Steps a statement that answers no rows to its end.
Result<void> run_to_end(sqlite3* db, sqlite3_stmt* statement) {
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) code = sqlite3_step(statement);
  if (code != SQLITE_DONE) return make_error(engine_message(db));
  return {};
}

// ---------------------------------------------------------------------------------------------
// Migrations

constexpr const char* kCreateBookkeeping = R"(CREATE TABLE IF NOT EXISTS _schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);)";

Result<void> apply_one(sqlite3* db, const Migration& migration, const Checksum& checksum) {
  auto failed = [&](const std::string& reason) {
    // Undo every statement of this migration; its row was part of the same transaction.
    static_cast<void>(exec(db, "ROLLBACK"));
    return make_error(fmt::format("while executing migration {}: {}", migration.version, reason));
  };

  const auto started = std::chrono::steady_clock::now();
  if (auto begun = exec(db, "BEGIN"); !begun) return failed(begun.message());
  if (auto done = exec(db, migration.sql.c_str()); !done) return failed(done.message());

  auto insert = prepare(db,
                        "INSERT INTO _schema_migrations ( version, description, success, checksum, "
                        "execution_time ) VALUES ( ?1, ?2, TRUE, ?3, -1 )");
  if (!insert) return failed(insert.message());
  sqlite3_bind_int64(insert->get(), 1, migration.version);
  sqlite3_bind_text(insert->get(), 2, migration.description.data(),
                    static_cast<int>(migration.description.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert->get(), 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
  if (auto inserted = run_to_end(db, insert->get()); !inserted) return failed(inserted.message());
  insert->reset();

  if (auto committed = exec(db, "COMMIT"); !committed) return failed(committed.message());
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);

  auto update = prepare(db, "UPDATE _schema_migrations SET execution_time = ?1 WHERE version = ?2");
  if (!update) return make_error(update.message());
  sqlite3_bind_int64(update->get(), 1, static_cast<sqlite3_int64>(elapsed.count()));
  sqlite3_bind_int64(update->get(), 2, migration.version);
  return run_to_end(db, update->get());
}

Result<void> run_migrations(sqlite3* db, std::vector<Migration> migrations) {
  std::sort(migrations.begin(), migrations.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });

  if (auto created = exec(db, kCreateBookkeeping); !created) return created;

  auto half_applied =
      prepare(db, "SELECT version FROM _schema_migrations WHERE success = false ORDER BY version LIMIT 1");
  if (!half_applied) return make_error(half_applied.message());
  if (int code = sqlite3_step(half_applied->get()); code == SQLITE_ROW) {
    return make_error(
        fmt::format("migration {} is partially applied; fix and remove row from `_schema_migrations` table",
                    sqlite3_column_int64(half_applied->get(), 0)));
  } else if (code != SQLITE_DONE) {
    return make_error(engine_message(db));
  }

  std::map<std::int64_t, std::string> applied;  // version → stored checksum bytes
  auto read = prepare(db, "SELECT version, checksum FROM _schema_migrations ORDER BY version");
  if (!read) return make_error(read.message());
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(read->get())) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read->get(), 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(read->get(), 1));
    applied.emplace(sqlite3_column_int64(read->get(), 0), std::string(bytes == nullptr ? "" : bytes, size));
  }
  if (code != SQLITE_DONE) return make_error(engine_message(db));

  for (const auto& [version, stored] : applied) {
    const bool known = std::any_of(migrations.begin(), migrations.end(),
                                   [&](const Migration& m) { return m.version == version; });
    if (!known) {
      return make_error(fmt::format(
          "migration {} was previously applied but is missing in the resolved migrations", version));
    }
  }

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

// ---------------------------------------------------------------------------------------------
// Page statements

// Text the engine holds that is not valid UTF-8 (written by some other program) would make the
// answer unserialisable; each bad byte shows as U+FFFD instead.
std::string valid_utf8(const unsigned char* text, std::size_t size) {
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = text[i];
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      minimum = 0x10000;
    }
    bool ok = length != 0 && i + length <= size;
    std::uint32_t point = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; ok && k < length; ++k) {
      ok = (text[i + k] & 0xC0) == 0x80;
      point = (point << 6) | (text[i + k] & 0x3Fu);
    }
    ok = ok && point >= minimum && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    if (ok) {
      out.append(reinterpret_cast<const char*>(text + i), length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

nlohmann::json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return nlohmann::json(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
      return valid_utf8(sqlite3_column_text(statement, column),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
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

Result<void> bind_value(sqlite3* db, sqlite3_stmt* statement, int index, const nlohmann::json& value,
                        std::size_t number) {
  int code = SQLITE_OK;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      code = sqlite3_bind_null(statement, index);
      break;
    case nlohmann::json::value_t::boolean:
      code = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case nlohmann::json::value_t::number_integer:
      code = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
      code = unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(unsigned_value))
                 : sqlite3_bind_double(statement, index, static_cast<double>(unsigned_value));
      break;
    }
    case nlohmann::json::value_t::number_float:
      code = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      code = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case nlohmann::json::value_t::binary: {
      const auto& bytes = value.get_binary();
      code = sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      break;
    }
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      return make_error(fmt::format(
          "el valor ${} no es un número, un texto ni null; no se puede usar en la consulta", number));
  }
  if (code != SQLITE_OK) return make_error(engine_message(db));
  return {};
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
    if (number > values.size()) {
      if (sqlite3_bind_null(statement, index) != SQLITE_OK) return make_error(engine_message(db));
      continue;
    }
    if (auto bound = bind_value(db, statement, index, values[number - 1], number); !bound) return bound;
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

Result<nlohmann::json> run_statement(sqlite3* db, std::string_view sql, const nlohmann::json& values,
                                     Answer answer) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const char* end = sql.data() + sql.size();
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return make_error("la consulta es demasiado larga");
  }
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return make_error(engine_message(db));
  }
  Statement statement(raw);
  if (!statement) return make_error("la consulta no contiene ninguna sentencia SQL");
  if (!only_comments_after(db, tail, end)) {
    return make_error("solo se admite una sentencia SQL por llamada; la consulta contiene más de una");
  }
  if (auto bound = bind_values(db, statement.get(), values); !bound) return bound.error();

  const sqlite3_int64 changes_before = sqlite3_total_changes64(db);
  nlohmann::json rows = nlohmann::json::array();
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (answer != Answer::rows) continue;
    nlohmann::json row = nlohmann::json::object();
    const int columns = sqlite3_column_count(statement.get());
    for (int column = 0; column < columns; ++column) {
      row[sqlite3_column_name(statement.get(), column)] = column_value(statement.get(), column);
    }
    rows.push_back(std::move(row));
  }
  if (code != SQLITE_DONE) return make_error(engine_message(db));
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

class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Every use of the engine handle happens under the lock.
  std::mutex mutex;
  sqlite3* handle() const { return db_; }
  bool closed = false;

 private:
  sqlite3* db_;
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
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(
      file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  auto connection = std::make_unique<Connection>(raw);  // closes `raw` on every path below
  auto failed = [&](const std::string& reason) {
    return make_error(fmt::format("no se pudo abrir la base de datos {}: {}", file.string(), reason));
  };
  if (code != SQLITE_OK) return failed(raw != nullptr ? engine_message(raw) : sqlite3_errstr(code));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // Foreign keys are enforced on every connection, so the schema's ON DELETE actions happen.
  // Reading the journal mode is also the first read of the file: a file that is not a database
  // fails here.
  if (auto on = exec(raw, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"); !on) {
    return failed(on.message());
  }
  return connection;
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
    if (auto migrated = run_migrations((*connection)->handle(), set->migrations); !migrated) return migrated;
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
    return run_statement((*connection)->handle(), read->query, read->values,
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
