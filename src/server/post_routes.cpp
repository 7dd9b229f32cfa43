#include "server/post_routes.h"

#include <mutex>

#include "factus/client.h"
#include "factus/records.h"
#include "json/json.h"
#include "server/request_body.h"
#include "server/rows.h"

namespace qelo::server {

namespace {

// The body of /api/query and /api/execute.
struct QueryBody {
  std::string sql;
  std::vector<json::Value> args;
};
constexpr auto json_record(json::tag<QueryBody>) {
  return json::record("QueryBody", json::field("sql", &QueryBody::sql),
                      json::field_or_default("args", &QueryBody::args));
}

// The body of /api/factus/emitir.
struct FactusEmitirBody {
  factus::FactusConfig config;
  factus::FacturaPayload payload;
};
constexpr auto json_record(json::tag<FactusEmitirBody>) {
  return json::record("FactusEmitirBody", json::field("config", &FactusEmitirBody::config),
                      json::field("payload", &FactusEmitirBody::payload))
      .read_only();
}

constexpr std::string_view kSoloSelect = "solo SELECT";

// Extraction, then the key: a bad body is refused before the key is looked at.
template <class T>
std::variant<T, Reply> keyed_body(const AppState& state, const Request& request) {
  auto body = extract_body<T>(request);
  if (std::holds_alternative<Reply>(body)) return body;
  if (!check_api_key(request.message, state.token)) return unauthorized();
  return body;
}

Reply database_failure(const std::string& text) {
  return text_reply(http::status::internal_server_error, text);
}

}  // namespace

Outcome api_query(const AppState& state, const Request& request) {
  auto body = keyed_body<QueryBody>(state, request);
  if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
  auto query = std::get<QueryBody>(std::move(body));
  if (!starts_with_select(query.sql)) return text_reply(http::status::bad_request, std::string(kSoloSelect));

  return Deferred{Deferred::Pool::database, [db = state.db, query = std::move(query)]() -> Reply {
                    Result<Rows> rows = [&] {
                      std::lock_guard<std::mutex> hold(db->lock());
                      return query_to_json(db->connection(), query.sql, query.args, Access::read_only);
                    }();
                    if (!rows) {
                      if (rows.message() == kNotReadOnly) {
                        return text_reply(http::status::bad_request, std::string(kSoloSelect));
                      }
                      return database_failure(rows.message());
                    }
                    return json_reply(rows->to_json());
                  }};
}

Outcome api_execute(const AppState& state, const Request& request) {
  auto body = keyed_body<QueryBody>(state, request);
  if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
  auto query = std::get<QueryBody>(std::move(body));

  return Deferred{Deferred::Pool::database, [db = state.db, query = std::move(query)]() -> Reply {
                    Result<ExecuteResponse> done = [&] {
                      std::lock_guard<std::mutex> hold(db->lock());
                      return execute(db->connection(), query.sql, query.args);
                    }();
                    if (!done) return database_failure(done.message());
                    return json_reply(json::write(*done));
                  }};
}

Outcome api_factus_emitir(const AppState& state, const Request& request) {
  auto body = keyed_body<FactusEmitirBody>(state, request);
  if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
  auto emission = std::get<FactusEmitirBody>(std::move(body));

  // A call to another host: never on a network thread, never under the database lock.
  return Deferred{Deferred::Pool::blocking, [emission = std::move(emission)]() -> Reply {
                    factus::FactusClient client(emission.config);
                    auto response = client.emitir_factura(emission.payload);
                    if (!response) return text_reply(http::status::bad_gateway, response.message());
                    return json_reply(json::write_value(factus::to_value(*response)));
                  }};
}

}  // namespace qelo::server
