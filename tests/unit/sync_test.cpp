#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "commands/sync_commands.h"
#include "json/json.h"
#include "lib/migrations.h"
#include "sync/operations.h"
#include "sync/pipeline.h"
#include "test_http_server.h"

namespace qelo::sync {
namespace {

using Json = nlohmann::json;
using qelo::testing::CannedResponse;
using qelo::testing::RecordedRequest;
using qelo::testing::TestHttpServer;

// A stand-in for the remote database: speaks the pipeline protocol over HTTP on 127.0.0.1 and
// runs the statements on a real in-memory SQLite database. Execute and batch requests behave as
// the service does: a failed statement does not stop the ones after it, and a stream's open
// transaction ends with its request.
class FakeRemote {
 public:
  FakeRemote() : server_([this](const RecordedRequest& r) { return answer(r); }) {
    sqlite3_open(":memory:", &db_);
  }
  ~FakeRemote() { sqlite3_close(db_); }

  TursoConfig config() const { return {server_.base_url(), "secreto"}; }
  TestHttpServer& server() { return server_; }

  void fail_statements_containing(std::string text) {
    std::lock_guard lock(mutex_);
    fail_text_ = std::move(text);
  }
  void drop_statements_containing(std::string text) {
    std::lock_guard lock(mutex_);
    drop_text_ = std::move(text);
  }

  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto text = sqlite3_column_text(st, i);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  CannedResponse answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    if (request.headers.count("authorization") == 0 ||
        request.headers.at("authorization") != "Bearer secreto") {
      return {.status = 401, .body = "{\"error\":\"Unauthorized\"}"};
    }
    if (!drop_text_.empty() && request.body.find(drop_text_) != std::string::npos) return {.drop = true};
    Json body = Json::parse(request.body);
    Json results = Json::array();
    for (const auto& req : body["requests"]) {
      std::string type = req["type"];
      if (type == "execute") {
        results.push_back(wrap(execute(req["stmt"]), "execute"));
      } else if (type == "batch") {
        results.push_back(batch(req["batch"]));
      } else {
        results.push_back({{"type", "ok"}, {"response", {{"type", "close"}}}});
      }
    }
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return {.body = Json{{"baton", nullptr}, {"results", results}}.dump()};
  }

  static Json wrap(const Json& outcome, const char* kind) {
    if (outcome.contains("error")) return {{"type", "error"}, {"error", outcome["error"]}};
    return {{"type", "ok"}, {"response", {{"type", kind}, {"result", outcome["result"]}}}};
  }

  Json execute(const Json& stmt) {
    std::string sql = stmt["sql"];
    if (!fail_text_.empty() && sql.find(fail_text_) != std::string::npos) {
      return {{"error", {{"message", "SQLITE_CONSTRAINT: injected failure"}}}};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      return {{"error", {{"message", sqlite3_errmsg(db_)}}}};
    }
    int index = 1;
    for (const auto& arg : stmt["args"]) {
      std::string t = arg["type"];
      if (t == "integer") sqlite3_bind_int64(st, index, std::stoll(arg["value"].get<std::string>()));
      if (t == "float") sqlite3_bind_double(st, index, arg["value"].get<double>());
      if (t == "text")
        sqlite3_bind_text(st, index, arg["value"].get<std::string>().c_str(), -1, SQLITE_TRANSIENT);
      ++index;
    }
    Json cols = Json::array();
    for (int i = 0; i < sqlite3_column_count(st); ++i) cols.push_back({{"name", sqlite3_column_name(st, i)}});
    Json rows = Json::array();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Json row = Json::array();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            row.push_back({{"type", "integer"}, {"value", std::to_string(sqlite3_column_int64(st, i))}});
            break;
          case SQLITE_FLOAT:
            row.push_back({{"type", "float"}, {"value", sqlite3_column_double(st, i)}});
            break;
          case SQLITE_TEXT:
            row.push_back(
                {{"type", "text"}, {"value", reinterpret_cast<const char*>(sqlite3_column_text(st, i))}});
            break;
          case SQLITE_BLOB:
            row.push_back({{"type", "blob"}, {"base64", "AA=="}});
            break;
          default:
            row.push_back({{"type", "null"}});
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return {{"error", {{"message", sqlite3_errmsg(db_)}}}};
    return {{"result", {{"cols", cols}, {"rows", rows}, {"affected_row_count", sqlite3_changes(db_)}}}};
  }

  static bool holds(const Json& condition, const Json& step_results, const Json& step_errors) {
    std::string type = condition["type"];
    if (type == "ok") return !step_results[condition["step"].get<std::size_t>()].is_null();
    if (type == "error") return !step_errors[condition["step"].get<std::size_t>()].is_null();
    if (type == "not") return !holds(condition["cond"], step_results, step_errors);
    ADD_FAILURE() << "condition not understood by the fake: " << condition.dump();
    return false;
  }

  Json batch(const Json& b) {
    Json step_results = Json::array();
    Json step_errors = Json::array();
    for (const auto& step : b["steps"]) {
      if (step.contains("condition") && !holds(step["condition"], step_results, step_errors)) {
        step_results.push_back(nullptr);
        step_errors.push_back(nullptr);
        continue;
      }
      Json outcome = execute(step["stmt"]);
      step_results.push_back(outcome.contains("result") ? outcome["result"] : Json(nullptr));
      step_errors.push_back(outcome.contains("error") ? outcome["error"] : Json(nullptr));
    }
    return {
        {"type", "ok"},
        {"response",
         {{"type", "batch"}, {"result", {{"step_results", step_results}, {"step_errors", step_errors}}}}}};
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string fail_text_;
  std::string drop_text_;
  TestHttpServer server_;
};

// No time limits of the client's own: the fake answers when a loaded machine gets round to it.
constexpr PipelineOptions kQuick{.connect_timeout = std::chrono::milliseconds(0),
                                 .timeout = std::chrono::milliseconds(0)};

TEST(SyncPipeline, PingSendsTheExactBodyWithTheBearerToken) {
  FakeRemote remote;
  auto answer = ping(remote.config(), kQuick);
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, "ok");
  auto requests = remote.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v2/pipeline");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer secreto");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(
      requests[0].body,
      R"({"requests":[{"stmt":{"args":[],"sql":"SELECT 1 AS ok"},"type":"execute"},{"type":"close"}]})");
}

// The client's answer to an address the rule refuses; nothing is sent.
constexpr char kRefused[] =
    "http: la dirección de la base de datos remota no es válida; corregila en Ajustes → Integraciones, en «Sync a la "
    "nube (Turso)»";

TEST(SyncPipeline, DerivesTheEndpointFromTheAddress) {
  const std::string in_clear =
      "http: la dirección usa http:// sin cifrar y el token viajaría a la vista; usá una dirección libsql:// o "
      "https://";
  struct Case {
    std::string url;
    std::string expected;  // the endpoint, or the refusal's text
  };
  const std::vector<Case> cases = {
      {"libsql://db.turso.io", "https://db.turso.io/v2/pipeline"},
      {"libsql://db.turso.io//", "https://db.turso.io/v2/pipeline"},
      {" LIBSQL://DB.Turso.io/\n", "https://db.turso.io/v2/pipeline"},
      {"libsql://a/libsql://b", "https://a/libsql://b/v2/pipeline"},
      {"https://db.turso.io/", "https://db.turso.io/v2/pipeline"},
      {"https://db.turso.io:8443/base/", "https://db.turso.io:8443/base/v2/pipeline"},
      {"libsql://db.turso.io/base/?x=1", "https://db.turso.io/base/v2/pipeline?x=1"},
      {"http://127.0.0.1:8080?@db.turso.io/p", "http://127.0.0.1:8080/v2/pipeline?@db.turso.io/p"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v2/pipeline"},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/v2/pipeline"},
      {"http://127.255.0.9", "http://127.255.0.9/v2/pipeline"},
      {"http://localhost:8080", "http://localhost:8080/v2/pipeline"},
      {"http://LocalHost:8080", "http://localhost:8080/v2/pipeline"},
      {"http://[::1]:8080", "http://[::1]:8080/v2/pipeline"},
      {"http://db.turso.io", in_clear},
      {"HTTP://db.example", in_clear},
      {"Http://db.example", in_clear},
      {"http://127.0.0.1.evil.co", in_clear},
      {"http://localhost.evil.co", in_clear},
      {"http://[::2]", in_clear},
      {"http://127.0.0.1@evil.co", kRefused},
      {"http:/db.example", kRefused},
      {"http:/127.0.0.1:8080", kRefused},
      {"libsql://", kRefused},
      {"LIBSQL:db", kRefused},
      {"wss://db.turso.io", kRefused},
      {"x libsql://db.turso.io", kRefused},
      {"libsql://db.turso.io#x", kRefused},
      {"libsql://db.turso.io\\@evil.example", kRefused},
      {"libsql://db.tur\u0455o.io", kRefused},
      {"http://127.1", kRefused},
      {"", kRefused},
  };
  for (const auto& c : cases) {
    auto endpoint = pipeline_endpoint(c.url);
    EXPECT_EQ(endpoint.ok() ? *endpoint : endpoint.message(), c.expected) << c.url;
  }
}

// A base with a query gets the pipeline path before the query, over the real client: the one
// request goes to the listener the address names, under its path, with the query after.
TEST(SyncPipeline, ThePipelinePathGoesBeforeTheBasesQuery) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:PORT/base/?x=1", "/base/v2/pipeline?x=1"},
      {"http://127.0.0.1:PORT?@banco.example/p", "/v2/pipeline?@banco.example/p"},
      {"http://127.0.0.1:PORT/base//", "/base/v2/pipeline"},
  };
  for (auto [url, target] : cases) {
    FakeRemote remote;
    url.replace(url.find("PORT"), 4, std::to_string(remote.server().port()));
    auto answer = ping({url, "secreto"}, kQuick);
    EXPECT_EQ(answer.ok() ? "sent" : answer.message(), "sent") << url;
    std::vector<std::string> targets;
    for (const auto& r : remote.server().requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, std::vector<std::string>{target}) << url;
  }
}

// The crafted forms through the real client: a refused address is answered before anything is
// sent (the listener never sees the token), an address the rule takes reaches the listener.
TEST(SyncPipeline, SendsTheTokenOnlyToAnAddressTheRuleTakes) {
  struct Case {
    std::string url;  // PORT stands for the listener's port
    bool arrives;
  };
  const std::vector<Case> cases = {
      {"http://bank.example\\@127.0.0.1:PORT/", false},
      {"http:/127.0.0.1:PORT", false},
      {"http:///127.0.0.1:PORT", false},
      {"http://127.0.0.1:PORT#/x", false},
      {"http://127.0.0.1:PORT/\u202e", false},
      {"http://t:secreto@127.0.0.1:PORT", false},
      {"http://127.0.0.1:0PORT", false},
      {"http://127.1:PORT", false},
      {"http://2130706433:PORT", false},
      {" http://127.0.0.1:PORT", true},
      {"HTTP://127.0.0.1:PORT", true},
      {"http://127.0.0.1:PORT/base//\r\n", true},
  };
  for (const auto& c : cases) {
    FakeRemote remote;
    const std::string port = std::to_string(remote.server().port());
    std::string url = c.url;
    for (auto at = url.find("PORT"); at != std::string::npos; at = url.find("PORT")) url.replace(at, 4, port);
    auto answer = ping({url, "secreto"}, kQuick);
    if (!c.arrives) {
      EXPECT_EQ(answer.ok() ? "sent" : answer.message(), kRefused) << url;
      EXPECT_TRUE(remote.server().requests().empty()) << url;
      EXPECT_EQ(remote.server().connection_count(), 0u) << url;
      continue;
    }
    EXPECT_EQ(answer.ok() ? "sent" : answer.message(), "sent") << url;
    auto requests = remote.server().requests();
    ASSERT_EQ(requests.size(), 1u) << url;
    EXPECT_EQ(requests[0].target, url.find("/base") == std::string::npos ? "/v2/pipeline" : "/base/v2/pipeline");
  }
}

TEST(SyncPipeline, ConvertsValuesToTypedValues) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, R"({"type":"null"})"},
      {true, R"({"type":"integer","value":"1"})"},
      {false, R"({"type":"integer","value":"0"})"},
      {Json::parse("-9223372036854775808"), R"({"type":"integer","value":"-9223372036854775808"})"},
      {Json::parse("9223372036854775807"), R"({"type":"integer","value":"9223372036854775807"})"},
      {Json::parse("9223372036854775808"), R"({"type":"float","value":9.223372036854776e+18})"},
      {2.5, R"({"type":"float","value":2.5})"},
      {3.0, R"({"type":"float","value":3.0})"},
      {"hola", R"({"type":"text","value":"hola"})"},
      {Json::parse("[1,2]"), R"({"type":"text","value":"[1,2]"})"},
      {Json::parse(R"({"b":1,"a":2})"), R"({"type":"text","value":"{\"a\":2,\"b\":1}"})"},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(qelo::json::write_value(json_to_turso_value(value)), expected) << value.dump();
}

TEST(SyncPipeline, ReadsTypedValuesBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":"integer","value":"+7"})", "7"},
      {R"({"type":"integer","value":"-7"})", "-7"},
      {R"({"type":"integer","value":"-9223372036854775808"})", "-9223372036854775808"},
      {R"({"type":"integer","value":"9223372036854775808"})", "null"},
      {R"({"type":"integer","value":"7.0"})", "null"},
      {R"({"type":"integer","value":""})", "null"},
      {R"({"type":"integer","value":"+"})", "null"},
      {R"({"type":"integer","value":" 7"})", "null"},
      {R"({"type":"integer","value":7})", "null"},
      {R"({"type":"float","value":3})", "3.0"},
      {R"({"type":"float","value":0.5})", "0.5"},
      {R"({"type":"float","value":"3"})", "null"},
      {R"({"type":"text","value":"x"})", "\"x\""},
      {R"({"type":"text","value":1})", "null"},
      {R"({"type":"blob","base64":"AA=="})", "null"},
      {R"({"type":"null"})", "null"},
      {R"({"value":"1"})", "null"},
      {R"("integer")", "null"},
  };
  for (const auto& [typed, expected] : cases) {
    EXPECT_EQ(qelo::json::write_value(turso_value_to_json(Json::parse(typed))), expected) << typed;
  }
  EXPECT_EQ(collect_column_names(
                {Json{{"name", "a"}}, Json{{"nombre", "b"}}, Json{{"name", 3}}, Json{{"name", "c"}}}),
            (std::vector<std::string>{"a", "c"}));
  auto rows = rows_to_json({Json::parse(R"([{"type":"integer","value":"1"}])"), Json("x")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 1u);
  EXPECT_TRUE(rows[1].empty());
}

TEST(SyncPipeline, ReportsTransportAndProtocolFaultsWithTheirTexts) {
  struct Case {
    CannedResponse reply;
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {{.status = 401, .body = "token inválido"}, "turso 401: token inválido"},
      {{.status = 500, .body = "boom"}, "turso 500: boom"},
      {{.status = 200, .body = ""}, "parse: "},
      {{.status = 200, .body = "{}"}, "respuesta sin 'results'"},
      {{.status = 200, .body = R"({"results":null})"}, "respuesta sin 'results'"},
      {{.status = 200, .body = "[]"}, "respuesta sin 'results'"},
      {{.drop = true}, "http: "},
  };
  for (const auto& c : cases) {
    TestHttpServer server([&](const RecordedRequest&) { return c.reply; });
    auto answer = turso_pipeline({server.base_url(), "t"}, {{"SELECT 1", {}}}, kQuick);
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.message().starts_with(c.expected_prefix)) << answer.message();
  }
}

TEST(SyncPipeline, GivesUpOnAStalledServiceAsATransportError) {
  TestHttpServer server([](const RecordedRequest&) { return CannedResponse{.stall = true}; });
  auto answer = ping({server.base_url(), "t"}, {.connect_timeout = std::chrono::milliseconds(500),
                                                .timeout = std::chrono::milliseconds(300)});
  server.release();
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.message().starts_with("http: ")) << answer.message();
}

TEST(SyncSchema, ListsEveryMissingTableThenNoneAfterPreparation) {
  FakeRemote remote;
  auto missing = verificar_schema(remote.config(), kQuick);
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_EQ(*missing, std::vector<std::string>(TABLAS_SYNC.begin(), TABLAS_SYNC.end()));

  ASSERT_TRUE(aplicar_schema(remote.config(), migrations_sql_text(), kQuick).ok());
  missing = verificar_schema(remote.config(), kQuick);
  ASSERT_TRUE(missing.ok()) << missing.message();
  EXPECT_TRUE(missing->empty());

  // A second preparation is refused statement by statement by the service, and still succeeds.
  EXPECT_TRUE(aplicar_schema(remote.config(), migrations_sql_text(), kQuick).ok());
}

TEST(SyncSchema, SplitsAtSemicolonsOutsideLineComments) {
  EXPECT_EQ(split_sql_statements("-- crea; la tabla\nCREATE TABLE a (x);\n  SELECT 1 ;;\n"),
            (std::vector<std::string>{"-- crea; la tabla\nCREATE TABLE a (x)", "SELECT 1"}));
  EXPECT_EQ(split_sql_statements("SELECT 1; -- fin; sin salto"),
            (std::vector<std::string>{"SELECT 1", "-- fin; sin salto"}));
  EXPECT_TRUE(split_sql_statements("  ;\n;\t ; \n").empty());
  // A trigger's body and a quoted ";" stay inside their statement, as the engine reads them.
  EXPECT_EQ(split_sql_statements("CREATE TRIGGER t AFTER INSERT ON a BEGIN\n  UPDATE b SET n = n + 1;\n  "
                                 "DELETE FROM c;\nEND;\nINSERT INTO a VALUES ('x;y');"),
            (std::vector<std::string>{
                "CREATE TRIGGER t AFTER INSERT ON a BEGIN\n  UPDATE b SET n = n + 1;\n  DELETE FROM c;\nEND",
                "INSERT INTO a VALUES ('x;y')"}));
}

TEST(SyncSchema, AnEmptyScriptFailsWithoutAnyExchange) {
  FakeRemote remote;
  auto applied = aplicar_schema(remote.config(), " ;\n ; ", kQuick);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.message(), "schema vacío");
  EXPECT_EQ(remote.server().request_count(), 0u);
}

class SyncTransfer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(aplicar_schema(remote.config(), migrations_sql_text(), kQuick).ok()); }
  FakeRemote remote;
};

SnapshotTabla motivos(std::vector<std::vector<Json>> filas) {
  return {"nota_motivo", {"codigo", "descripcion", "tipo"}, std::move(filas)};
}

SnapshotTabla proveedores(std::vector<std::vector<Json>> filas) {
  return {"proveedor", {"id", "tipo_documento", "numero_documento", "nombre"}, std::move(filas)};
}

TEST_F(SyncTransfer, PushReplacesAllowedTablesAndRefusesOthers) {
  remote.exec(
      "INSERT INTO proveedor (tipo_documento, numero_documento, nombre) VALUES ('31', '800', 'Viejo')");
  const auto sent_before = remote.server().request_count();
  auto resumen = push(remote.config(),
                      {motivos({{"1", "Devolución", "credito"}, {"2", "Anulación", "credito"}}),
                       {"cotizacion", {"id"}, {{1}, {2}}},
                       proveedores({})},
                      kQuick);
  ASSERT_EQ(resumen.tablas.size(), 3u);
  EXPECT_EQ(qelo::json::write(resumen.tablas[0]),
            R"({"nombre":"nota_motivo","filas":2,"ok":true,"error":null})");
  EXPECT_EQ(qelo::json::write(resumen.tablas[1]),
            R"({"nombre":"cotizacion","filas":0,"ok":false,"error":"tabla no permitida"})");
  EXPECT_TRUE(resumen.tablas[2].ok);
  EXPECT_EQ(resumen.total_filas, 2u);
  EXPECT_EQ(resumen.direccion, "push");
  EXPECT_TRUE(resumen.timestamp.ends_with("+00:00"));
  EXPECT_EQ(remote.rows("SELECT codigo, descripcion FROM nota_motivo ORDER BY codigo"),
            (std::vector<std::vector<std::string>>{{"1", "Devolución"}, {"2", "Anulación"}}));
  EXPECT_TRUE(remote.rows("SELECT * FROM proveedor").empty());
  auto requests = remote.server().requests();
  for (auto i = sent_before; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].body.find("cotizacion"), std::string::npos);
}

TEST_F(SyncTransfer, APushWithARefusedRowLeavesThatRemoteTableAsItWasAndGoesOn) {
  auto before = remote.rows("SELECT codigo, descripcion FROM nota_motivo ORDER BY codigo");
  ASSERT_EQ(before.size(), 9u);
  auto resumen = push(remote.config(),
                      {motivos({{"1", "Nueva", "credito"}, {"1", "Repetida", "credito"}}),
                       proveedores({{1, "31", "900", "Prov"}})},
                      kQuick);
  ASSERT_EQ(resumen.tablas.size(), 2u);
  EXPECT_FALSE(resumen.tablas[0].ok);
  ASSERT_TRUE(resumen.tablas[0].error.has_value());
  EXPECT_NE(resumen.tablas[0].error->find("UNIQUE"), std::string::npos) << *resumen.tablas[0].error;
  EXPECT_EQ(resumen.tablas[0].filas, 2u);
  EXPECT_TRUE(resumen.tablas[1].ok);
  EXPECT_EQ(resumen.total_filas, 1u);
  EXPECT_EQ(remote.rows("SELECT codigo, descripcion FROM nota_motivo ORDER BY codigo"), before);
  EXPECT_EQ(remote.rows("SELECT nombre FROM proveedor"), (std::vector<std::vector<std::string>>{{"Prov"}}));
}

TEST_F(SyncTransfer, ColumnNamesThatAreNotPlainIdentifiersAreNeverSent) {
  auto before = remote.server().request_count();
  auto resumen =
      push(remote.config(),
           {{"nota_motivo", {"codigo", "descripcion) VALUES (1,'x'); DROP TABLE empresa; --"}, {{1, "a"}}}},
           kQuick);
  ASSERT_EQ(resumen.tablas.size(), 1u);
  EXPECT_FALSE(resumen.tablas[0].ok);
  EXPECT_TRUE(resumen.tablas[0].error->starts_with("columna no permitida")) << *resumen.tablas[0].error;
  EXPECT_EQ(remote.server().request_count(), before);
}

TEST_F(SyncTransfer, ALostExchangeFailsOnlyItsTableAndIsFollowedByARollback) {
  remote.drop_statements_containing("INSERT INTO proveedor");
  auto resumen = push(remote.config(),
                      {proveedores({{1, "31", "900", "Prov"}}), motivos({{"7", "Otro", "debito"}})}, kQuick);
  ASSERT_EQ(resumen.tablas.size(), 2u);
  EXPECT_FALSE(resumen.tablas[0].ok);
  EXPECT_TRUE(resumen.tablas[0].error->starts_with("http: ")) << *resumen.tablas[0].error;
  EXPECT_TRUE(resumen.tablas[1].ok);
  EXPECT_EQ(resumen.total_filas, 1u);
  bool rollback_sent = false;
  for (const auto& r : remote.server().requests()) {
    rollback_sent |=
        r.body == R"({"requests":[{"stmt":{"args":[],"sql":"ROLLBACK"},"type":"execute"},{"type":"close"}]})";
  }
  EXPECT_TRUE(rollback_sent);
}

TEST_F(SyncTransfer, PullReturnsWhatWasPushedAndEmptiesUnreadableTables) {
  auto resumen =
      push(remote.config(), {proveedores({{1, "31", "900", "Prov"}, {2, "13", "1.5", "Ana"}})}, kQuick);
  ASSERT_TRUE(resumen.tablas[0].ok) << resumen.tablas[0].error.value_or("");
  remote.exec("DROP TABLE orden_item");

  ::testing::internal::CaptureStderr();
  auto snapshots = pull(remote.config(), kQuick);
  std::string errors = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(snapshots.size(), 28u);
  for (std::size_t i = 0; i < snapshots.size(); ++i) EXPECT_EQ(snapshots[i].nombre, TABLAS_SYNC[i]);
  const auto& proveedor = snapshots[5];
  ASSERT_GE(proveedor.columnas.size(), 4u);
  EXPECT_EQ(proveedor.columnas[0], "id");
  EXPECT_EQ(proveedor.columnas[1], "tipo_documento");
  ASSERT_EQ(proveedor.filas.size(), 2u);
  EXPECT_EQ(qelo::json::write_value(proveedor.filas[0][0]), "1");
  auto column = [&](std::string_view name) {
    return static_cast<std::size_t>(std::ranges::find(proveedor.columnas, name) - proveedor.columnas.begin());
  };
  ASSERT_LT(column("email"), proveedor.columnas.size());
  EXPECT_EQ(qelo::json::write_value(proveedor.filas[1][column("nombre")]), "\"Ana\"");
  EXPECT_EQ(qelo::json::write_value(proveedor.filas[0][column("email")]), "null");
  const auto& orden_item = snapshots[27];
  EXPECT_TRUE(orden_item.columnas.empty());
  EXPECT_TRUE(orden_item.filas.empty());
  // The remote's own reason travels with the table, for the screen to show.
  ASSERT_TRUE(orden_item.error.has_value());
  EXPECT_NE(orden_item.error->find("orden_item"), std::string::npos) << *orden_item.error;
  EXPECT_FALSE(proveedor.error.has_value());
  EXPECT_EQ(errors, "pull orden_item error: " + *orden_item.error + "\n");
}

TEST(SyncRecords, WritesTimestampsWithTheOffsetAndOnlyTheFractionThereIs) {
  using namespace std::chrono;
  sys_time<nanoseconds> base = sys_days{year{2026} / 12 / 14} + hours{8} + minutes{5} + seconds{9};
  EXPECT_EQ(rfc3339_utc(base), "2026-12-14T08:05:09+00:00");
  EXPECT_EQ(rfc3339_utc(base + milliseconds{120}), "2026-12-14T08:05:09.120+00:00");
  EXPECT_EQ(rfc3339_utc(base + microseconds{1}), "2026-12-14T08:05:09.000001+00:00");
  EXPECT_EQ(rfc3339_utc(base + nanoseconds{5}), "2026-12-14T08:05:09.000000005+00:00");
  EXPECT_EQ(qelo::json::write(SyncResumen{.direccion = "push", .timestamp = "t"}),
            R"({"direccion":"push","tablas":[],"total_filas":0,"timestamp":"t"})");
}

TEST(SyncRecords, MembershipIsExact) {
  EXPECT_TRUE(en_tablas_sync("cliente"));
  EXPECT_FALSE(en_tablas_sync("Cliente"));
  EXPECT_FALSE(en_tablas_sync("cliente "));
  EXPECT_FALSE(en_tablas_sync("main.cliente"));
}

TEST(SyncCommands, ReadTheirArgumentsBeforeSendingAnything) {
  struct Case {
    Json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid args `config` for command `sync_turso_ping`: command sync_turso_ping missing required key "
       "config"},
      {{{"config", {{"url", "x"}}}},
       "invalid args `config` for command `sync_turso_ping`: missing field `token`"},
      {{{"config", {{"url", nullptr}, {"token", "t"}}}},
       "invalid args `config` for command `sync_turso_ping`: invalid type: null, expected a string"},
      {{{"config", {"u", "t", "x"}}},
       "invalid args `config` for command `sync_turso_ping`: invalid length 3, expected fewer elements in "
       "array"},
      {{{"config", {"u"}}},
       "invalid args `config` for command `sync_turso_ping`: invalid length 1, expected struct TursoConfig "
       "with 2 elements"},
  };
  for (const auto& c : cases) {
    auto answer = commands::sync_turso_ping(c.args, kQuick);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.message(), c.expected);
  }
}

TEST(SyncCommands, AnswerTheirResultsAsJson) {
  FakeRemote remote;
  Json config = {{"url", remote.config().url}, {"token", "secreto"}, {"nombre", "extra"}};
  auto pong = commands::sync_turso_ping({{"config", config}}, kQuick);
  ASSERT_TRUE(pong.ok()) << pong.message();
  EXPECT_EQ(*pong, "\"ok\"");

  Json as_array = {remote.config().url, "secreto"};
  auto applied = commands::sync_turso_aplicar_schema(
      {{"config", as_array}, {"sql", "CREATE TABLE nota_motivo (codigo TEXT)"}}, kQuick);
  ASSERT_TRUE(applied.ok()) << applied.message();
  EXPECT_EQ(*applied, "null");

  auto pushed = commands::sync_turso_push(
      {{"config", config},
       {"snapshots", Json::parse(R"([{"nombre":"nota_motivo","columnas":["codigo"],"filas":[[1],[2]]}])")}},
      kQuick);
  ASSERT_TRUE(pushed.ok()) << pushed.message();
  EXPECT_TRUE(pushed->starts_with(
      R"({"direccion":"push","tablas":[{"nombre":"nota_motivo","filas":2,"ok":true,"error":null}],"total_filas":2,"timestamp":")"))
      << *pushed;

  auto bad_rows = commands::sync_turso_push(
      {{"config", config},
       {"snapshots",
        Json::parse(R"([{"nombre":"nota_motivo","columnas":["codigo"],"filas":[{"codigo":1}]}])")}},
      kQuick);
  ASSERT_FALSE(bad_rows.ok());
  EXPECT_TRUE(bad_rows.message().starts_with("invalid args `snapshots` for command `sync_turso_push`: "))
      << bad_rows.message();
}

}  // namespace
}  // namespace qelo::sync
