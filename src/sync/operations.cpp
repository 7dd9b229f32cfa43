/*
 * Copies whole tables between the page's snapshots and a remote Turso database, and checks or
 * creates the remote schema. Each operation builds a list of statements, sends it through
 * turso_pipeline or turso_transaction and reads the answers by position. push and pull handle one
 * table at a time and record a failure beside that table, so the others still go ahead. The other
 * operations return one Result for the whole call.
 */
#include "sync/operations.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdio>

namespace qelo::sync {

namespace {

// The member path response.result of one pipeline result, when present.
const json::Value* result_of(const json::Value& element) {
  // Each level is checked before the next is opened, so an element of another shape gives null
  // instead of an exception. The pointer leads into `element` and is valid only while the results
  // that hold it live.
  if (!element.is_object()) return nullptr;
  auto response = element.find("response");
  if (response == element.end() || !response->is_object()) return nullptr;
  auto result = response->find("result");
  if (result == response->end() || !result->is_object()) return nullptr;
  return &*result;
}

// Accepts ASCII-style names such as `fecha_2` and refuses an empty name, `2fecha` or one with a
// quote, so a name can't end the quoting put around it. The cast to unsigned char is needed
// because the ctype functions are undefined for negative values.
bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  auto head = static_cast<unsigned char>(name.front());
  if (!(std::isalpha(head) || head == '_')) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || u == '_')) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  auto first = s.find_first_not_of(kBlank);
  // A text of blanks alone must return here, as the length below would be computed from npos.
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kBlank);
  return s.substr(first, last - first + 1);
}

// The statements that replace one remote table. Column names are checked and quoted, because
// they come from the page and end up inside remote SQL.
Result<std::vector<TursoStatement>> replacement_statements(const SnapshotTabla& snapshot) {
  // Checking the columns before any statement is built means a bad name stops the table with
  // nothing sent.
  std::string columns;
  for (const auto& c : snapshot.columnas) {
    if (!is_plain_identifier(c)) return make_error(fmt::format("columna no permitida: {}", c));
    if (!columns.empty()) columns += ", ";
    columns += "\"" + c + "\"";
  }
  std::vector<TursoStatement> statements;
  statements.push_back({"BEGIN", {}});
  // The table name goes in unquoted and unchecked, so the caller must have matched it against the
  // sync list, as push does. With no rows, the DELETE still runs and the remote table ends up
  // empty.
  statements.push_back({fmt::format("DELETE FROM {}", snapshot.nombre), {}});
  for (const auto& row : snapshot.filas) {
    std::string marks;
    // One mark per value of the row: columns a and b with two values give `("a", "b") VALUES (?,
    // ?)`. The values travel as parameters, not as SQL text.
    for (std::size_t i = 0; i < row.size(); ++i) marks += i == 0 ? "?" : ", ?";
    statements.push_back(
        {fmt::format("INSERT INTO {} ({}) VALUES ({})", snapshot.nombre, columns, marks), row});
  }
  statements.push_back({"COMMIT", {}});
  return statements;
}

}  // namespace

Result<std::string> ping(const TursoConfig& config, const PipelineOptions& options) {
  auto results = turso_pipeline(config, {{"SELECT 1 AS ok", {}}}, options);
  if (!results) return results.error();
  if (results->empty()) return make_error("respuesta vacía");
  return std::string("ok");
}

// Sends one lookup per table in the order of TABLAS_SYNC, so answer i belongs to table i. A table
// whose answer is absent or holds no result is listed as missing, like one with no rows.
Result<std::vector<std::string>> verificar_schema(const TursoConfig& config, const PipelineOptions& options) {
  std::vector<TursoStatement> lookups;
  for (auto tabla : TABLAS_SYNC) {
    lookups.push_back(
        {"SELECT name FROM sqlite_master WHERE type='table' AND name = ?", {std::string(tabla)}});
  }
  auto results = turso_pipeline(config, lookups, options);
  if (!results) return results.error();
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < TABLAS_SYNC.size(); ++i) {
    const json::Value* result = i < results->size() ? result_of((*results)[i]) : nullptr;
    bool exists = false;
    if (result) {
      auto rows = result->find("rows");
      exists = rows != result->end() && rows->is_array() && !rows->empty();
    }
    if (!exists) missing.emplace_back(TABLAS_SYNC[i]);
  }
  return missing;
}

// Returns the pieces trimmed and without their closing semicolon. `SELECT ';'; SELECT 2` gives
// two: at the first semicolon the candidate is still inside a quote, so the piece grows to the
// second one, and the rest is added after the loop.
std::vector<std::string> split_sql_statements(std::string_view sql) {
  std::vector<std::string> statements;
  std::size_t start = 0;
  auto add_piece = [&](std::size_t end) {
    auto piece = trim(sql.substr(start, end - start));
    if (!piece.empty()) statements.emplace_back(piece);
  };
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != ';') continue;
    // The engine's own rule: a ";" inside a comment, a quoted text or a trigger body ends nothing.
    const std::string candidate(sql.substr(start, i + 1 - start));
    // `start` stays put here, so the next candidate is the same text extended to the following
    // semicolon.
    if (sqlite3_complete(candidate.c_str()) == 0) continue;
    add_piece(i);
    start = i + 1;
  }
  // Picks up a last statement that has no semicolon; when nothing but blanks is left, add_piece
  // drops it.
  add_piece(sql.size());
  return statements;
}

Result<void> aplicar_schema(const TursoConfig& config, std::string_view sql, const PipelineOptions& options) {
  std::vector<TursoStatement> statements;
  for (auto& s : split_sql_statements(sql)) statements.push_back({std::move(s), {}});
  if (statements.empty()) return make_error("schema vacío");
  auto results = turso_pipeline(config, statements, options);
  if (!results) return results.error();
  return {};
}

// Replaces each remote table in a transaction of its own, so tables already replaced stay so when
// a later one fails. total_filas counts successful tables: 3 rows stored and 5 failed give 3,
// though the failed table's entry still shows 5.
SyncResumen push(const TursoConfig& config, const std::vector<SnapshotTabla>& snapshots,
                 const PipelineOptions& options) {
  SyncResumen resumen{.direccion = "push"};
  for (const auto& snapshot : snapshots) {
    if (!en_tablas_sync(snapshot.nombre)) {
      resumen.tablas.push_back({snapshot.nombre, 0, false, "tabla no permitida"});
      continue;
    }
    const std::uint64_t filas = snapshot.filas.size();
    auto statements = replacement_statements(snapshot);
    if (!statements) {
      resumen.tablas.push_back({snapshot.nombre, filas, false, statements.message()});
      continue;
    }
    auto outcome = turso_transaction(config, *statements, options);
    // There are two levels of failure: an outer one when the call itself fails, and an inner text,
    // tested below, that is reported as the table's error.
    if (!outcome) {
      // The stream is gone with the failed exchange; the extra ROLLBACK is belt and braces.
      (void)turso_pipeline(config, {{"ROLLBACK", {}}}, options);
      resumen.tablas.push_back({snapshot.nombre, filas, false, outcome.message()});
      continue;
    }
    if (*outcome) {
      resumen.tablas.push_back({snapshot.nombre, filas, false, **outcome});
      continue;
    }
    resumen.tablas.push_back({snapshot.nombre, filas, true, std::nullopt});
    resumen.total_filas += filas;
  }
  resumen.timestamp =
      rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  return resumen;
}

// Has no overall failure: each table in TABLAS_SYNC gets a snapshot, and one that could not be
// read carries `error` with no columns or rows. Callers must look at `error` to tell it from an
// empty table.
std::vector<SnapshotTabla> pull(const TursoConfig& config, const PipelineOptions& options) {
  std::vector<SnapshotTabla> snapshots;
  for (auto tabla : TABLAS_SYNC) {
    SnapshotTabla snapshot{.nombre = std::string(tabla)};
    auto results = turso_pipeline(config, {{fmt::format("SELECT * FROM {}", tabla), {}}}, options);
    const json::Value* result = results && !results->empty() ? result_of((*results)[0]) : nullptr;
    if (!result) {
      // The text is chosen from general to specific: the call's own error, or a fallback naming
      // the table, which the remote's message replaces when there is one.
      std::string error = results ? fmt::format("sin result para {}", tabla) : results.message();
      // The remote's own words when it answered with an error (a missing table, say).
      if (results && !results->empty() && (*results)[0].is_object()) {
        const auto& element = (*results)[0];
        if (auto e = element.find("error"); e != element.end() && e->is_object()) {
          if (auto m = e->find("message"); m != e->end() && m->is_string()) error = m->get<std::string>();
        }
      }
      std::fprintf(stderr, "pull %s error: %s\n", snapshot.nombre.c_str(), error.c_str());
      snapshot.error = error;
      snapshots.push_back(std::move(snapshot));
      continue;
    }
    if (auto cols = result->find("cols"); cols != result->end() && cols->is_array()) {
      snapshot.columnas = collect_column_names(cols->get<std::vector<json::Value>>());
    }
    if (auto rows = result->find("rows"); rows != result->end() && rows->is_array()) {
      snapshot.filas = rows_to_json(rows->get<std::vector<json::Value>>());
    }
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

}  // namespace qelo::sync
