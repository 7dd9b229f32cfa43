/*
 * Turns lists of SQL statements into one JSON POST to the remote database, and typed cells of its
 * answer back into plain JSON. Both senders build a `requests` array ending in a close element and
 * hand it to `exchange`, which checks address, transport, HTTP status, JSON and the `results`
 * member in that order. The plain sender returns the results as they came, so refusals of single
 * statements are its caller's to find. The transactional one reads them itself and tells a failed
 * exchange apart from a refused statement. Nothing is kept between calls.
 */
#include "sync/pipeline.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "common/address.h"
#include "http/client.h"

namespace qelo::sync {

namespace {

// Listing http here is just the first gate: `pipeline_endpoint` refuses it afterwards for a host
// that is not loopback.
constexpr std::array<std::string_view, 3> kRemoteSchemes{"libsql", "https", "http"};

// This machine, by the host the address rule read (lower case, IPv6 in brackets).
bool is_loopback_host(std::string_view host) {
  // A name such as `127.example` starts like a loopback address but holds letters, so the
  // digits-and-dots test below rejects it.
  if (host == "localhost" || host == "[::1]") return true;
  // The rule takes a host beginning with a digit only as a dotted IPv4 address.
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// `args` starts as an explicit array, so a statement without arguments sends `[]` and not null.
json::Value stmt_of(const TursoStatement& statement) {
  json::Value args = json::Value::array();
  for (const auto& a : statement.args) args.push_back(json_to_turso_value(a));
  return {{"args", std::move(args)}, {"sql", statement.sql}};
}

// The close element ends the stream within the same exchange, after the statements.
json::Value execute_requests(const std::vector<TursoStatement>& statements) {
  json::Value requests = json::Value::array();
  for (const auto& s : statements) requests.push_back({{"stmt", stmt_of(s)}, {"type", "execute"}});
  requests.push_back({{"type", "close"}});
  return requests;
}

// The address is settled first, so a refused one returns before the token is put in any header.
Result<std::vector<json::Value>> exchange(const TursoConfig& config, const json::Value& requests,
                                          const PipelineOptions& options) {
  auto endpoint = pipeline_endpoint(config.url);
  if (!endpoint) return endpoint.error();
  auto reply = http::send(
      {.url = *endpoint,
       .headers = {{"Authorization", "Bearer " + config.token}, {"Content-Type", "application/json"}},
       .body = json::write_value(json::Value{{"requests", requests}}),
       .connect_timeout = options.connect_timeout,
       .timeout = options.timeout});
  if (!reply) return make_error("http: " + reply.message());
  // The reply's body goes whole into the message: status 401 with body `x` gives `turso 401: x`.
  if (reply->status < 200 || reply->status > 299) {
    return make_error(fmt::format("turso {}: {}", reply->status, reply->body));
  }
  auto parsed = json::parse(reply->body);
  if (!parsed) return make_error("parse: " + parsed.message());
  const json::Value& body = *parsed;
  // A body that is no object, one without `results` and one whose `results` is no array give the
  // same text.
  if (!body.is_object() || !body.contains("results") || !body["results"].is_array()) {
    return make_error("respuesta sin 'results'");
  }
  return body["results"].get<std::vector<json::Value>>();
}

}  // namespace

Result<std::string> pipeline_endpoint(const std::string& url) {
  const auto read = read_address(url, kRemoteSchemes);
  if (!read) {
    return make_error(
        "http: la dirección de la base de datos remota no es válida; corregila en Ajustes → Integraciones, en "
        "«Sync a la nube (Turso)»");
  }
  // Runs on the scheme as written, before libsql is rewritten; https and libsql pass whatever
  // their host.
  if (read->scheme == "http" && !is_loopback_host(read->host)) {
    return make_error(
        "http: la dirección usa http:// sin cifrar y el token viajaría a la vista; usá una dirección "
        "libsql:// o https://");
  }
  // libsql:// names the same service over HTTPS.
  Address address = *read;
  // `read` is const, so the scheme changes on a copy; loopback http keeps its own.
  if (address.scheme == "libsql") address.scheme = "https";
  return address_with_path(address, "/v2/pipeline");
}

// Uses the builder and the wrapper of the sending path, so the text equals what `turso_pipeline`
// posts for the same statements.
std::string pipeline_body(const std::vector<TursoStatement>& statements) {
  return json::write_value(json::Value{{"requests", execute_requests(statements)}});
}

// Success here means the exchange worked: an element of the answer may still carry a statement's
// error.
Result<std::vector<json::Value>> turso_pipeline(const TursoConfig& config,
                                                const std::vector<TursoStatement>& statements,
                                                const PipelineOptions& options) {
  return exchange(config, execute_requests(statements), options);
}

// The caller supplies BEGIN and COMMIT as ordinary statements; only the conditions and the
// ROLLBACK are added here. An error Result means the exchange or the reply's shape failed, a text
// inside the optional means the remote side refused something, and an empty optional means
// success.
Result<std::optional<std::string>> turso_transaction(const TursoConfig& config,
                                                     const std::vector<TursoStatement>& statements,
                                                     const PipelineOptions& options) {
  json::Value steps = json::Value::array();
  // For BEGIN, INSERT, COMMIT, step 1 needs step 0 ok, step 2 needs step 1 ok, and the added step
  // 3 runs when step 2 is not ok. A failed INSERT thus skips COMMIT and triggers the ROLLBACK.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    json::Value step = {{"stmt", stmt_of(statements[i])}};
    if (i > 0) step["condition"] = {{"type", "ok"}, {"step", i - 1}};
    steps.push_back(std::move(step));
  }
  // With no statements `size() - 1` would wrap around to a huge index.
  if (!statements.empty()) {
    json::Value last_ok = {{"type", "ok"}, {"step", statements.size() - 1}};
    steps.push_back({{"condition", {{"type", "not"}, {"cond", std::move(last_ok)}}},
                     {"stmt", {{"args", json::Value::array()}, {"sql", "ROLLBACK"}}}});
  }
  json::Value requests = json::Value::array();
  requests.push_back({{"batch", {{"steps", std::move(steps)}}}, {"type", "batch"}});
  requests.push_back({{"type", "close"}});

  auto results = exchange(config, requests, options);
  if (!results) return results.error();
  // The batch is one request, so its outcome is the first result; the one for close is not read.
  const json::Value* result = results->empty() ? nullptr : &(*results)[0];
  if (!result || !result->is_object()) return make_error("respuesta sin 'results'");
  if (result->value("type", "") != "ok") {
    const auto& error = (*result)["error"];
    if (error.is_object() && error["message"].is_string())
      return std::optional<std::string>(error["message"]);
    return std::optional<std::string>("la base remota rechazó el lote");
  }
  // Steps down through `response` and `result` with `find`, so a reply lacking either level ends
  // as an error text.
  const json::Value* batch = nullptr;
  if (auto r = result->find("response"); r != result->end() && r->is_object()) {
    if (auto b = r->find("result"); b != r->end() && b->is_object()) batch = &*b;
  }
  if (!batch) return make_error("respuesta sin 'results'");
  const auto& step_errors = (*batch)["step_errors"];
  const auto& step_results = (*batch)["step_results"];
  // Stops at `statements.size()`, which leaves the added ROLLBACK out of the answer. The error is
  // looked at before the missing result, so a refused statement reports its own message.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const json::Value* error = step_errors.is_array() && i < step_errors.size() ? &step_errors[i] : nullptr;
    if (error && error->is_object()) {
      const auto& message = (*error)["message"];
      return std::optional<std::string>(message.is_string() ? message.get<std::string>()
                                                            : std::string("sentencia rechazada"));
    }
    // A null result without an error is a step that did not run; index 2 is reported as statement
    // 3.
    bool ran = step_results.is_array() && i < step_results.size() && !step_results[i].is_null();
    if (!ran) return std::optional<std::string>(fmt::format("la sentencia {} no se ejecutó", i + 1));
  }
  return std::optional<std::string>();
}

// Integers travel as decimal text, which keeps their digits whole, and floats as JSON numbers.
// Booleans become integer 1 or 0, so they read back as numbers.
json::Value json_to_turso_value(const json::Value& value) {
  switch (value.type()) {
    case json::Value::value_t::null:
      return {{"type", "null"}};
    case json::Value::value_t::boolean:
      return {{"type", "integer"}, {"value", value.get<bool>() ? "1" : "0"}};
    case json::Value::value_t::number_integer:
      return {{"type", "integer"}, {"value", std::to_string(value.get<std::int64_t>())}};
    case json::Value::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      // 9223372036854775807 still fits as an integer; 9223372036854775809 goes out as a float and
      // is rounded to 9223372036854775808.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return {{"type", "integer"}, {"value", std::to_string(u)}};
      }
      return {{"type", "float"}, {"value", static_cast<double>(u)}};
    }
    case json::Value::value_t::number_float:
      return {{"type", "float"}, {"value", value.get<double>()}};
    case json::Value::value_t::string:
      return {{"type", "text"}, {"value", value.get<std::string>()}};
    // Arrays and objects are stored as their JSON text and read back as a string.
    default:
      return {{"type", "text"}, {"value", json::write_value(value)}};
  }
}

namespace {

// Takes the whole text or nothing: `+7` and `-7` pass, while an empty text, a lone sign, `7 ` and
// `1e3` give nullopt. The sign is split off by hand because `from_chars` refuses a leading plus.
std::optional<std::int64_t> read_integer_text(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Parse with the sign attached so the most negative value stays in range.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // 9223372036854775808 is all digits yet out of range, so `ec` is set and the answer is nullopt.
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

}  // namespace

// A malformed cell, an unknown type and a real null all come back as null, so reading a row cannot
// fail on one cell.
json::Value turso_value_to_json(const json::Value& value) {
  if (!value.is_object()) return nullptr;
  auto type = value.find("type");
  if (type == value.end() || !type->is_string()) return nullptr;
  auto member = value.find("value");
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "integer") {
    if (member == value.end() || !member->is_string()) return nullptr;
    auto parsed = read_integer_text(member->get<std::string>());
    return parsed ? json::Value(*parsed) : json::Value(nullptr);
  }
  if (kind == "float") {
    if (member == value.end() || !member->is_number()) return nullptr;
    double d = member->get<double>();
    return std::isfinite(d) ? json::Value(d) : json::Value(nullptr);
  }
  if (kind == "text") {
    if (member == value.end() || !member->is_string()) return nullptr;
    return *member;
  }
  return nullptr;
}

// Entries without a string name are skipped, so the list can be shorter than `cols`.
std::vector<std::string> collect_column_names(const std::vector<json::Value>& cols) {
  std::vector<std::string> names;
  for (const auto& c : cols) {
    if (!c.is_object()) continue;
    auto name = c.find("name");
    if (name != c.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

// A row that is no array becomes an empty one, which keeps `out[i]` paired with `rows[i]`.
std::vector<std::vector<json::Value>> rows_to_json(const std::vector<json::Value>& rows) {
  std::vector<std::vector<json::Value>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<json::Value> cells;
    if (row.is_array()) {
      for (const auto& cell : row) cells.push_back(turso_value_to_json(cell));
    }
    out.push_back(std::move(cells));
  }
  return out;
}

}  // namespace qelo::sync
