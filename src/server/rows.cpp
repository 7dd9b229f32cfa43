#include "server/rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>


namespace qelo::server {

namespace {

// Binds by position and applies the parameter-count rule: binding stops at the first argument
// past the statement's parameter count, and a count that differs is refused.
Result<void> bind_args(sqlite3* db, sqlite3_stmt* s, const std::vector<json::Value>& args) {
  const std::size_t needed = static_cast<std::size_t>(sqlite3_bind_parameter_count(s));
  std::size_t bound = 0;
  for (const auto& arg : args) {
    if (bound + 1 > needed) {
      bound = needed + 1;
      break;
    }
    int rc = sqlite::bind(s, static_cast<int>(bound + 1), json_to_sql_value(arg));
    if (rc != SQLITE_OK) return make_error(sqlite::message(db, rc));
    ++bound;
  }
  if (bound != needed) {
    return make_error(
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", bound, needed));
  }
  return {};
}

// Results of a few hundred kilobytes are the norm (every product, every customer). Fresh buffers of
// that size cost more in page faults than the query itself, so each database thread keeps the
// largest buffers it has used, up to a modest size, and starts the next result in them. Larger
// ones go back to the system: a single huge answer must not stay in memory for good.
constexpr std::size_t kSpareBytes = 256 * 1024;
template <class Buffer>
Buffer& spare() {
  static thread_local Buffer storage;
  return storage;
}

template <class Buffer>
Buffer take_spare() {
  Buffer out = std::move(spare<Buffer>());
  out.clear();
  return out;
}

template <class Buffer>
void keep_spare(Buffer& buffer) {
  const std::size_t bytes = buffer.capacity() * sizeof(typename Buffer::value_type);
  if (bytes <= kSpareBytes && buffer.capacity() > spare<Buffer>().capacity()) spare<Buffer>() = std::move(buffer);
}

thread_local std::size_t last_json_size = 0;
// The size of this thread's last result: the next one (often the same statement) starts there
// rather than growing to it step by step.
thread_local std::size_t last_cells = 0;
thread_local std::size_t last_text = 0;
constexpr std::size_t kMostReserved = 4 * 1024 * 1024;

// Most texts are plain printable ASCII, which JSON takes as it is; anything else goes through the
// JSON layer's own string writer (escapes, invalid UTF-8).
void append_text(std::string& out, std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') return json::append_string(out, text);
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace

Rows::Rows() : cells_(take_spare<std::vector<Cell>>()), text_(take_spare<std::string>()) {}

Rows::~Rows() {
  keep_spare(cells_);
  keep_spare(text_);
}

SqlValue json_to_sql_value(json::Value value) {
  using T = json::Value::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return std::monostate{};
    case T::boolean:
      return std::int64_t{value.get<bool>() ? 1 : 0};
    case T::number_integer:
      return value.get<std::int64_t>();
    case T::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(u);
      }
      return static_cast<double>(u);
    }
    case T::number_float:
      return value.get<double>();
    case T::string:
      return std::move(value.get_ref<std::string&>());
    default:
      return json::write_value(value);
  }
}

std::string reply_too_large(std::size_t most_bytes) {
  constexpr std::size_t kMib = 1024 * 1024;
  const std::string size = most_bytes % kMib == 0 ? fmt::format("{} MB", most_bytes / kMib)
                                                  : fmt::format("{} bytes", most_bytes);
  return fmt::format("el resultado pasa del tamaño máximo de una respuesta ({}); pedí menos filas o "
                     "columnas (por ejemplo con LIMIT)",
                     size);
}

Result<Rows> query_to_json(const sqlite::Connection& connection, std::string_view sql,
                           const std::vector<json::Value>& args, Access access, std::size_t most_bytes) {
  sqlite3* db = connection.handle();
  // Clients ask the same texts again and again with other values: each is compiled once per
  // connection and kept for the next request.
  auto prepared = connection.prepare_kept(sql, sqlite::ErrorText::located);
  if (!prepared) return prepared.error();
  if (!sqlite::holds_no_statement(sql, prepared->tail)) return make_error(std::string(kMoreThanOneStatement));
  Rows rows;
  sqlite3_stmt* s = prepared->statement.get();
  if (!s) return rows;
  if (access == Access::read_only && !sqlite3_stmt_readonly(s)) return make_error(std::string(kNotReadOnly));

  rows.columns_ = static_cast<std::size_t>(sqlite3_column_count(s));
  rows.cells_.reserve(std::min(last_cells, kMostReserved / sizeof(Rows::Cell)));
  rows.text_.reserve(std::min(last_text, kMostReserved));
  if (auto bound = bind_args(db, s, args); !bound) return bound.error();

  // Column names are the statement's; the key order is worked out once.
  rows.names_.reserve(rows.columns_);
  for (std::size_t c = 0; c < rows.columns_; ++c) {
    const char* name = sqlite3_column_name(s, static_cast<int>(c));
    rows.names_.emplace_back(name ? name : "");
  }
  std::vector<std::size_t> order(rows.columns_);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rows.names_[a] < rows.names_[b]; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Of several columns with one name, the last one's value is the entry.
    if (i + 1 < order.size() && rows.names_[order[i]] == rows.names_[order[i + 1]]) continue;
    rows.key_order_.push_back(order[i]);
  }

  // What the JSON will take, counted as the rows come: each row's keys and punctuation, then each
  // value (a number at its longest; a text at its length, escapes aside).
  std::size_t row_bytes = 3;
  for (std::size_t c : rows.key_order_) row_bytes += rows.names_[c].size() + 4;
  std::size_t json_bytes = 2;
  constexpr std::size_t kNumberBytes = 24;
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return make_error(connection.message(rc));
    const std::size_t text_before = rows.text_.size();
    json_bytes += row_bytes;
    for (std::size_t c = 0; c < rows.columns_; ++c) {
      int col = static_cast<int>(c);
      Rows::Cell cell{};
      cell.kind = Rows::Kind::null;
      switch (sqlite3_column_type(s, col)) {
        case SQLITE_INTEGER:
          cell.kind = Rows::Kind::integer;
          cell.integer = sqlite3_column_int64(s, col);
          break;
        case SQLITE_FLOAT:
          cell.kind = Rows::Kind::real;
          cell.real = sqlite3_column_double(s, col);
          break;
        case SQLITE_TEXT: {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
          cell.kind = Rows::Kind::text;
          cell.offset = rows.text_.size();
          cell.length = static_cast<std::uint32_t>(sqlite3_column_bytes(s, col));
          rows.text_.append(text ? text : "", cell.length);
          break;
        }
        case SQLITE_BLOB:
          cell.kind = Rows::Kind::blob;
          cell.integer = sqlite3_column_bytes(s, col);
          break;
        default:
          break;
      }
      rows.cells_.push_back(cell);
      json_bytes += cell.kind == Rows::Kind::text ? 2 : kNumberBytes;
    }
    json_bytes += rows.text_.size() - text_before;
    if (json_bytes > most_bytes) {
      sqlite3_reset(s);
      return make_error(reply_too_large(most_bytes));
    }
  }
  sqlite3_reset(s);
  last_cells = rows.cells_.size();
  last_text = rows.text_.size();
  return rows;
}

void Rows::append_row(std::string& out, std::size_t row) const {
  const Cell* cells = cells_.data() + row * columns_;
  out += '{';
  bool first = true;
  for (std::size_t c : key_order_) {
    if (!first) out += ',';
    first = false;
    append_text(out, names_[c]);
    out += ':';
    const Cell& cell = cells[c];
    switch (cell.kind) {
      case Kind::null:
        out += "null";
        break;
      case Kind::integer:
        fmt::format_to(std::back_inserter(out), "{}", cell.integer);
        break;
      case Kind::real:
        out += json::format_number(cell.real);
        break;
      case Kind::text:
        append_text(out, std::string_view(text_).substr(cell.offset, cell.length));
        break;
      case Kind::blob:
        fmt::format_to(std::back_inserter(out), "\"<blob {} bytes>\"", cell.integer);
        break;
    }
  }
  out += '}';
}

std::string Rows::to_json() const {
  std::string out;
  out.reserve(std::max(std::min(last_json_size, kMostReserved), text_.size() + cells_.size() * 16 + 2));
  out += '[';
  for (std::size_t r = 0, n = size(); r < n; ++r) {
    if (r) out += ',';
    append_row(out, r);
  }
  out += ']';
  last_json_size = out.size();
  return out;
}

std::string Rows::row_json(std::size_t row) const {
  std::string out;
  append_row(out, row);
  return out;
}

Result<ExecuteResponse> execute(const sqlite::Connection& connection, std::string_view sql,
                                const std::vector<json::Value>& args) {
  sqlite3* db = connection.handle();
  auto prepared = connection.prepare(sql, sqlite::ErrorText::located);
  if (!prepared) return prepared.error();
  if (!sqlite::holds_no_statement(sql, prepared->tail)) return make_error(std::string(kMoreThanOneStatement));
  sqlite3_stmt* s = prepared->statement.get();
  if (!s) return make_error(std::string(kEmptyStatement));
  // A statement that gives rows is not run at all: stepped once, an INSERT ... RETURNING has
  // written its row before the row comes back, and a failure answered after it would be sent again
  // by a client that retries.
  if (sqlite3_column_count(s) > 0) return make_error(std::string(kExecuteReturnedRows));
  if (auto bound = bind_args(db, s, args); !bound) return bound.error();

  // The connection's change count and last row id stay as the last INSERT, UPDATE or DELETE left
  // them, maybe another client's: the reply tells what this statement did, its row id from nothing.
  const sqlite::StatementChanges changes(db);
  sqlite3_set_last_insert_rowid(db, 0);
  int rc = sqlite3_step(s);
  int reset = sqlite3_reset(s);
  Result<void> outcome;
  if (rc != SQLITE_DONE) {
    outcome = make_error(connection.message(rc));
  } else if (reset != SQLITE_OK) {
    outcome = make_error(connection.message(reset));
  }
  // The connection is shared by every client and the desktop window's file lock: no statement
  // may leave a transaction open behind it.
  if (!sqlite3_get_autocommit(db)) {
    prepared->statement.finalize();
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return make_error(std::string(kNoTransactions));
  }
  if (!outcome) return outcome.error();
  return ExecuteResponse{static_cast<std::uint64_t>(changes.rows()), sqlite3_last_insert_rowid(db)};
}

bool is_refusal(const sqlite::Connection& db, const Error& error) {
  return db.refused() || error.message == kMoreThanOneStatement || error.message == kNotReadOnly ||
         error.message == kNoTransactions;
}

}  // namespace qelo::server
