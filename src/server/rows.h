#pragma once

// Between the LAN API's JSON and SQLite's values: request arguments become bound parameters,
// result rows become JSON objects keyed by column name (keys in ascending byte order).

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "json/json.h"
#include "sqlite/sqlite.h"

namespace qelo::server {

// What a request argument is bound as: NULL, INTEGER, REAL or TEXT (never a blob).
using SqlValue = sqlite::Value;

// null → NULL, booleans → 1/0, integers that fit 64-bit signed → INTEGER, other numbers → REAL,
// strings unchanged, arrays and objects → their compact JSON text (keys sorted).
SqlValue json_to_sql_value(json::Value value);

enum class Access {
  any,
  read_only,  // a statement SQLite does not report as read-only fails with kNotReadOnly
};

// A statement's result copied out of SQLite while the connection's lock is held, written as JSON
// afterwards so the lock is not held for the formatting.
class Rows {
 public:
  Rows();
  ~Rows();
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) noexcept = default;

  std::size_t size() const { return columns_ == 0 ? 0 : cells_.size() / columns_; }
  bool empty() const { return cells_.empty(); }

  // `[{...},...]`, `[]` when there are no rows.
  std::string to_json() const;
  // One row's object.
  std::string row_json(std::size_t row) const;

  // Storage of one value; public only so database threads can keep spare buffers of it.
  enum class Kind : std::uint8_t { null, integer, real, text, blob };
  struct Cell {
    union {
      std::int64_t integer;  // the value, or the byte length of a blob
      double real;
      std::uint64_t offset;  // text: where in `text_`
    };
    std::uint32_t length;  // text: byte length
    Kind kind;
  };

 private:
  friend Result<Rows> query_to_json(const sqlite::Connection&, std::string_view,
                                    const std::vector<json::Value>&, Access, std::size_t);

  void append_row(std::string& out, std::size_t row) const;

  std::size_t columns_ = 0;
  std::vector<std::string> names_;
  // The column of each key, keys ascending; of columns sharing a name the last one counts.
  std::vector<std::size_t> key_order_;
  std::vector<Cell> cells_;  // row after row
  std::string text_;
};

// Runs the one statement of `sql` (a text with more is refused with kMoreThanOneStatement, nothing
// run) with `args` bound by position and collects every row.
// The caller holds the connection's lock. Error texts: SQLite's message (with " in <sql> at
// offset <n>" for a located syntax fault), the parameter-count text, or reply_too_large when
// the rows as JSON would pass `most_bytes` (the statement is stopped there).
Result<Rows> query_to_json(const sqlite::Connection& db, std::string_view sql,
                           const std::vector<json::Value>& args, Access access = Access::any,
                           std::size_t most_bytes = std::numeric_limits<std::size_t>::max());

// The refusal of a result too large to send.
std::string reply_too_large(std::size_t most_bytes);

struct ExecuteResponse {
  std::uint64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};
constexpr auto json_record(json::tag<ExecuteResponse>) {
  return json::record("ExecuteResponse", json::field("rows_affected", &ExecuteResponse::rows_affected),
                      json::field("last_insert_id", &ExecuteResponse::last_insert_id));
}

// Runs the one statement of `sql` once. A statement that gives rows (a SELECT, a reading PRAGMA,
// anything with RETURNING) is refused with kExecuteReturnedRows before it runs, whatever rows it
// would give; one that leaves a transaction open on the shared connection (rolled back here) is
// refused. The reply tells what the statement itself did: the rows it inserted, changed or deleted
// (0 for any other kind) and the row id it inserted (0 when it inserted none).
Result<ExecuteResponse> execute(const sqlite::Connection& db, std::string_view sql,
                                const std::vector<json::Value>& args);

// Whether `error`, just given by query_to_json or execute on `db`, is a statement the server will
// not run (its own rules or the connection's guard) rather than a failure of the engine.
bool is_refusal(const sqlite::Connection& db, const Error& error);

inline constexpr std::string_view kExecuteReturnedRows =
    "Execute returned results - did you mean to call query?";
inline constexpr std::string_view kNoTransactions = "transacciones no permitidas";
inline constexpr std::string_view kNotReadOnly = "la sentencia no es de solo lectura";
inline constexpr std::string_view kEmptyStatement = "no hay ninguna sentencia SQL que ejecutar";
// Both routes run one statement per request; a text that holds more runs none of them.
inline constexpr std::string_view kMoreThanOneStatement =
    "Enviá una sola sentencia SQL por pedido: el texto trae más de una y no se ejecutó ninguna.";

}  // namespace qelo::server
