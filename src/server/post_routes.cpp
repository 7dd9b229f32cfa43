#include "server/post_routes.h"

#include <memory>

#include "factus/client.h"
#include "factus/records.h"
#include "json/json.h"
#include "server/failure_text.h"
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

// The body of /api/factus/estado: the settings and the document asked about (its number, as the
// window's status command takes it).
struct FactusEstadoBody {
  factus::FactusConfig config;
  std::string factus_id;
};
constexpr auto json_record(json::tag<FactusEstadoBody>) {
  return json::record("FactusEstadoBody", json::field("config", &FactusEstadoBody::config),
                      json::field("factusId", &FactusEstadoBody::factus_id))
      .read_only();
}

constexpr std::string_view kSoloSelect = "solo SELECT";

// Bodies up to this size are read into their record on the network thread (microseconds); larger
// ones on the parse pool, so that a flood of large bodies cannot hold up the network threads.
constexpr std::size_t kInlineBodyBytes = 64 * 1024;

Reply database_failure(const std::string& text) {
  return error_json(http::status::internal_server_error, database_sentence(text), text);
}

// A statement the server will not run is the client's to change: 400 in the server's own words,
// with no engine text to match on (there is none).
Reply statement_failure(const sqlite::Connection& db, const Error& error) {
  if (is_refusal(db, error)) return error_json(http::status::bad_request, refusal_sentence(error.message));
  return database_failure(error.message);
}

Reply only_select() {
  return error_json(http::status::bad_request,
                    "/api/query solo acepta sentencias que empiezan con SELECT; para escribir usá /api/execute.",
                    kSoloSelect);
}

// A statement that gives rows is refused by /api/execute before it runs: the client's to change,
// so 400, with the text clients match on as the detail.
Reply gives_rows() {
  return error_json(http::status::bad_request, database_sentence(kExecuteReturnedRows), kExecuteReturnedRows);
}

// Runs `step` (which reads the body) here for a small body, on the parse pool for a large one.
template <class Step>
Outcome after_body(const Request& request, Step step) {
  if (request.message.body().size() <= kInlineBodyBytes) return step();
  return Deferred{Deferred::Pool::parse, [step = std::move(step)](const sqlite::Connection*) { return step(); }};
}

// A call to the e-invoicing service: on its own pool, never on a network thread nor with a database
// connection held; the client's own time-outs bound it. A simulated answer (Factus off or a
// credential blank) makes no call, so it is given at once and never waits behind slow calls for an
// emitter.
template <class Call>
Outcome call_factus(const factus::FactusConfig& config, Call call) {
  if (factus::is_mock(config)) return call();
  return Deferred{Deferred::Pool::emission, [call = std::move(call)](const sqlite::Connection*) { return call(); }};
}

Reply factus_failure(const Error& error, bool sends_document) {
  return error_json(http::status::bad_gateway, factus_sentence(error.message, sends_document), error.message);
}

}  // namespace

// The router has checked the key of each of these before calling it.

Outcome api_query(const AppState& state, const Request& request) {
  return after_body(request, [&request, reply_bytes = state.reply_bytes]() -> Outcome {
    auto body = extract_body<QueryBody>(request);
    if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
    auto query = std::make_shared<QueryBody>(std::get<QueryBody>(std::move(body)));
    if (!starts_with_select(query->sql)) return only_select();

    return Deferred{Deferred::Pool::read, [query, most = reply_bytes](const sqlite::Connection* db) -> Outcome {
                      Result<Rows> rows = query_to_json(*db, query->sql, query->args, Access::read_only, most);
                      if (!rows) {
                        if (rows.message() == kNotReadOnly) {
                          return only_select();
                        }
                        return statement_failure(*db, rows.error());
                      }
                      return json_reply(rows->to_json());
                    },
                    query->sql};
  });
}

Outcome api_execute(const AppState&, const Request& request) {
  return after_body(request, [&request]() -> Outcome {
    auto body = extract_body<QueryBody>(request);
    if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
    auto query = std::make_shared<QueryBody>(std::get<QueryBody>(std::move(body)));

    return Deferred{Deferred::Pool::write, [query](const sqlite::Connection* db) -> Outcome {
                      Result<ExecuteResponse> done = execute(*db, query->sql, query->args);
                      if (!done && done.message() == kExecuteReturnedRows) return gives_rows();
                      if (!done) return statement_failure(*db, done.error());
                      return json_reply(json::write(*done));
                    },
                    query->sql};
  });
}

Outcome api_factus_emitir(const AppState&, const Request& request) {
  return after_body(request, [&request]() -> Outcome {
    auto body = extract_body<FactusEmitirBody>(request);
    if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
    auto emission = std::make_shared<FactusEmitirBody>(std::get<FactusEmitirBody>(std::move(body)));
    return call_factus(emission->config, [emission]() -> Outcome {
      auto sent = factus::FactusClient(emission->config).emitir_factura(emission->payload);
      if (!sent) return factus_failure(sent.error(), true);
      // Only the provider's own refusal of the number is a 409 here: whatever else answered 409 in
      // its place is a 502 like any failure, and says nothing of what the provider holds.
      if (!sent->record) return error_json(http::status::conflict, kNumberTaken, sent->taken);
      return json_reply(json::write_value(factus::to_value(*sent->record)));
    });
  });
}

Outcome api_factus_estado(const AppState&, const Request& request) {
  return after_body(request, [&request]() -> Outcome {
    auto body = extract_body<FactusEstadoBody>(request);
    if (auto* refused = std::get_if<Reply>(&body)) return std::move(*refused);
    auto question = std::make_shared<FactusEstadoBody>(std::get<FactusEstadoBody>(std::move(body)));
    return call_factus(question->config, [question]() -> Outcome {
      auto status = factus::FactusClient(question->config).estado_documento(question->factus_id);
      if (!status) return factus_failure(status.error(), false);
      // Only the provider's own "no such document" is a 404 here: whatever else answered 404 in its
      // place (a proxy's page) is a 502 like any failure, so nobody sends again on its word.
      if (!status->record) return error_json(http::status::not_found, kUnknownDocument, status->unknown);
      return json_reply(json::write_value(factus::to_value(*status->record)));
    });
  });
}

}  // namespace qelo::server
