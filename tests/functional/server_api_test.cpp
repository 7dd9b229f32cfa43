/*
 * Drives the real server process over loopback HTTP and pins down the statuses, bodies and error
 * texts its routes answer with. Each test gets its own temporary directory, migrated SQLite
 * database and server process. Rows written with `run_sql` go straight to the file, past the
 * server, as another process would write them. The e-invoicing tests point `base_url` at a fake
 * provider and check both what the client is told and which requests reached that provider.
 * Refusal tests end by reading the data or the request log again, since a right status alone does
 * not show that nothing was done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>

#include "json/json.h"
#include "server_support.h"
#include "test_http_server.h"

namespace qelo::test {
namespace {

// The environment of the server and the default header of `post` must agree on this value. It
// holds lower-case letters, which is what makes the upper-case copy in the refusal table a
// different key.
constexpr const char* kToken = "clave-de-prueba";
constexpr const char* kJson = "application/json";

using Headers = std::vector<std::pair<std::string, std::string>>;

// A migrated database and the real server with a known token.
class ServerApi : public ::testing::Test {
 protected:
  // The database is migrated before the process starts, at the place under APPDATA where the
  // server looks for it. Port 0 lets the system pick a free port, so servers of tests running side
  // by side do not collide.
  void SetUp() override {
    make_migrated_db(db_file());
    server_ =
        std::make_unique<ServerProcess>(ServerProcess::Options{{"--serve", "--port", "0"},
                                                               {{"APPDATA", (dir_.path() / "data").string()},
                                                                {"QELO_SERVER_TOKEN", kToken},
                                                                {"QELO_FRONTEND_DIST", std::nullopt},
                                                                {"QELO_LOG", std::nullopt}},
                                                               dir_.path()});
    const auto port = server_->serving_port();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with
    // `port_` still 0. The server's own output is the message, as it is what explains a failed
    // start.
    ASSERT_TRUE(port) << server_->out() << server_->err();
    port_ = *port;
  }

  // Tests open this same file while the server runs, to prepare rows or to read the result without
  // going through HTTP.
  fs::path db_file() const { return dir_.path() / "data" / "app.qelo" / "qelo.db"; }

  // Headers given by a test replace the default ones, key included: passing `{}` sends a request
  // without a key. An empty `content_type` adds no such header, which is how the missing-type
  // cases are made.
  Response post(const std::string& route, const std::string& body, Headers headers = {{"x-api-key", kToken}},
                const std::string& content_type = kJson) {
    if (!content_type.empty()) headers.emplace_back("Content-Type", content_type);
    return http_request(port_, http::verb::post, route, body, headers);
  }

  // Members are destroyed in reverse order, so the server process goes before the directory that
  // holds its open database.
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

// Binary mode keeps the fixture's bytes as they are. A file that cannot be opened gives an empty
// string, not an error, and shows up later as a request body that is no JSON.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QELO_FIXTURES_DIR) + "/json/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every refusal says first, in Spanish, what was wrong; the reader's own English text, which
// clients may match, stays whole under "detalle".
TEST_F(ServerApi, BodyAndKeyRefusals) {
  // The two prefixes mark two stages: text that is not JSON is a 400, and JSON that does not fit
  // the expected body is a 422.
  const std::string parse = "Failed to parse the request body as JSON: ";
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  const std::string not_json = "El cuerpo no es JSON válido.";
  const std::string media = "El cuerpo debe ir en JSON, con el encabezado Content-Type: application/json.";
  struct Case {
    const char* what;
    std::string body;
    Headers headers;
    std::string content_type;
    int status;
    std::string text;      // the reply's body on success, the detail of a refusal
    std::string sentence;  // the refusal's sentence
  };
  const Headers key{{"x-api-key", kToken}};
  const std::string expected_json = "Expected request with `Content-Type: application/json`";
  // The rows fix the order of checks: key, content type, syntax, shape. Places count from 1 in the
  // body. In the second line of the `tru` case the blank after the word is column 13, and in the
  // case with three array values column 18 is the third value, since the array form holds at most
  // the SQL and its arguments. In the duplicate case column 19 is the opening quote of the second
  // `sql`.
  const Case cases[] = {
      {"plain text, even with a good body", R"({"sql":"SELECT 1"})", key, "text/plain", 415, expected_json, media},
      {"no content type", R"({"sql":"SELECT 1"})", key, "", 415, expected_json, media},
      {"not application", R"({"sql":"SELECT 1"})", key, "text/json", 415, expected_json, media},
      {"a wrong key beats a wrong type", R"({"sql":"SELECT 1"})", {{"x-api-key", "mala"}}, "text/plain", 401, "",
       ""},
      {"empty body", "", key, kJson, 400, parse + "EOF while parsing a value at line 1 column 0", not_json},
      {"bad JSON with its place", "{\n  \"sql\": tru }", key, kJson, 400, parse + "expected ident at line 2 column 13",
       not_json},
      {"three array values", R"(["SELECT 1", [], 3])", key, kJson, 400,
       parse + "trailing characters at line 1 column 18", not_json},
      {"a missing key beats bad JSON", "{", {}, kJson, 401, "", ""},
      {"empty object names sql", "{}", key, kJson, 422, shape + "missing field `sql` at line 1 column 2",
       "Al cuerpo le falta el campo «sql»."},
      {"args null", R"({"sql":"SELECT 1","args":null})", key, kJson, 422,
       shape + "args: invalid type: null, expected a sequence at line 1 column 26",
       "El campo «args» no tiene el tipo o el valor esperado."},
      {"sql of the wrong kind", R"({"sql":1})", key, kJson, 422,
       shape + "sql: invalid type: integer `1`, expected a string at line 1 column 8",
       "El campo «sql» no tiene el tipo o el valor esperado."},
      {"duplicate field", R"({"sql":"SELECT 1","sql":"SELECT 2"})", key, kJson, 422,
       shape + "duplicate field `sql` at line 1 column 19", "El campo «sql» está repetido en el cuerpo."},
      {"empty array", "[]", key, kJson, 422,
       shape + "invalid length 0, expected struct QueryBody with 2 elements at line 1 column 2",
       "El cuerpo no tiene la forma que espera esta ruta."},
      {"a string", R"("SELECT 1")", key, kJson, 422,
       shape + "invalid type: string \"SELECT 1\", expected struct QueryBody at line 1 column 1",
       "El cuerpo no tiene la forma que espera esta ruta."},
      {"missing key", R"({"sql":"SELECT 1"})", {}, kJson, 401, "", ""},
      {"wrong key", R"({"sql":"SELECT 1"})", {{"x-api-key", "mala"}}, kJson, 401, "", ""},
      {"key in other case", R"({"sql":"SELECT 1"})", {{"x-api-key", "CLAVE-DE-PRUEBA"}}, kJson, 401, "", ""},
      {"first key header counts (wrong)",
       R"({"sql":"SELECT 1"})",
       {{"x-api-key", "mala"}, {"X-Api-Key", kToken}},
       kJson,
       401,
       "",
       ""},
      {"first key header counts (right)",
       R"({"sql":"SELECT 1 AS a"})",
       {{"X-API-KEY", kToken}, {"x-api-key", "mala"}},
       kJson,
       200,
       R"([{"a":1}])",
       ""},
      {"+json subtype and a charset", R"({"sql":"SELECT 1 AS a"})", key, "Application/Vnd.Api+JSON; charset=utf-8",
       200, R"([{"a":1}])", ""},
      {"stray text and unknown keys ignored", R"({"sql":"SELECT 1 AS a","x":[1,{}]} basura)", key, kJson, 200,
       R"([{"a":1}])", ""},
  };
  // `text` is read according to the status: the whole body for a 200 and the detail for a 400, 415
  // or 422. A 401 must have no body and no content type, so it tells a caller nothing beyond the
  // status.
  for (const auto& c : cases) {
    auto r = post("/api/query", c.body, c.headers, c.content_type);
    EXPECT_EQ(r.result_int(), c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(r.body(), c.text) << c.what;
    } else if (c.status == 401) {
      EXPECT_EQ(r.body(), "") << c.what;
      EXPECT_EQ(header(r, http::field::content_type), "<absent>") << c.what;
    } else {
      EXPECT_EQ(error_of(r), c.sentence) << c.what;
      EXPECT_EQ(detail_of(r), c.text) << c.what;
    }
    // Expected on refusals as well: without this header a browser hides the reply from the page's
    // script, which could then not show the error.
    EXPECT_EQ(header(r, http::field::access_control_allow_origin), "*") << c.what;
  }
}

TEST_F(ServerApi, BodyLimitIsTwoMebibytes) {
  // The limit is 2,097,152 bytes and counts the body as sent, not the SQL inside it.
  const std::size_t limit = 2 * 1024 * 1024;
  std::string prefix = R"({"sql":"SELECT 1 AS a","pad":")";
  // The 2 taken off is the closing quote and brace. The prefix is 30 bytes, so the padding is
  // 2,097,120 and the total lands exactly on the limit. The padding sits under an unknown key,
  // which the route ignores, so the query itself stays small.
  std::string exact = prefix + std::string(limit - prefix.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), limit);
  auto fits = post("/api/query", exact);
  EXPECT_EQ(fits.result_int(), 200);
  EXPECT_EQ(fits.body(), R"([{"a":1}])");

  // One trailing blank leaves the JSON valid, so size is the one thing that can turn this 200 into
  // a 413.
  auto over = post("/api/query", exact + " ");
  EXPECT_EQ(over.result_int(), 413);
  EXPECT_EQ(error_of(over), "El cuerpo pasa de 2 MiB, lo más que acepta el servidor.");
  EXPECT_EQ(detail_of(over), "Failed to buffer the request body: length limit exceeded");
  // The content type is looked at first.
  EXPECT_EQ(post("/api/query", exact + " ", {{"x-api-key", kToken}}, "text/plain").result_int(), 415);

  // Sent in chunks, without a length up front.
  HttpConnection c(port_);
  // Without a Content-Length the server cannot refuse from the header; it has to count the bytes
  // as the chunks arrive.
  c.send_raw(std::string("POST /api/execute HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n") +
             "x-api-key: " + kToken + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::string chunk(64 * 1024, ' ');
  boost::system::error_code ignored;
  // Chunk 32 brings the body to exactly 2,097,152 bytes and chunk 33 passes the limit. The server
  // may answer and stop reading before chunk 40, so a write error ends the loop and is no failure.
  // The closing zero-size chunk is not sent, so the reply must come without the end of the body.
  for (int i = 0; i < 40; ++i) {
    std::ostringstream piece;
    piece << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";
    asio::write(c.socket(), asio::buffer(piece.str()), ignored);
    if (ignored) break;
  }
  auto chunked = c.read_response();
  EXPECT_EQ(chunked.result_int(), 413);
}

// Two replies arrive on one connection: the interim 100 and then the real answer. The body goes
// out after the first has been read, so a server that waited for the body before asking for it
// would leave the test stuck on that first read.
TEST_F(ServerApi, ABodyHeldBackUntilContinueIsAskedFor) {
  const std::string body = R"({"sql":"SELECT 2 AS b"})";
  HttpConnection c(port_);
  c.send_raw("POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: " + std::string(kToken) +
             "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(c.read_response().result_int(), 100);  // before any byte of the body is sent
  c.send_raw(body);
  auto r = c.read_response();
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r.body(), R"([{"b":2}])");
}

// The rule is a test of the first letters, after leading blanks and in any case, not a parse.
// `selectx` passes it and fails in SQLite with a 500, while a comment, a parenthesis, WITH or
// EXPLAIN in front is refused with a 400 although SQLite could read it. Unicode blanks count as
// blanks for the rule but not for SQLite, hence the 500 of the second query.
TEST_F(ServerApi, QueryRule) {
  EXPECT_EQ(post("/api/query", R"(["  SELECT 1"])").body(), R"([{"1":1}])");
  EXPECT_EQ(post("/api/query", "[\"\\u00a0\\u2003sElEcT 2 AS b\"]").result_int(),
            500);  // passes, SQLite refuses
  for (const char* sql : {"WITH a AS (SELECT 1) SELECT * FROM a", "(SELECT 1)", "-- x\nSELECT 1",
                          "EXPLAIN SELECT 1", "DELETE FROM cliente", "sel"}) {
    // A vector of one string is written as `["…"]`, the array form of the body with its arguments
    // left out. Writing it through the JSON library escapes quotes and line breaks in the SQL, so
    // the tables of cases can hold plain statements.
    auto r = post("/api/query", json::write(std::vector<std::string>{sql}));
    EXPECT_EQ(r.result_int(), 400) << sql;
    EXPECT_EQ(detail_of(r), "solo SELECT") << sql;
    EXPECT_EQ(error_of(r), "/api/query solo acepta sentencias que empiezan con SELECT; para escribir usá /api/execute.")
        << sql;
  }
  auto prep = post("/api/query", R"({"sql":"selectx"})");
  EXPECT_EQ(prep.result_int(), 500);
  EXPECT_EQ(detail_of(prep), "near \"selectx\": syntax error in selectx at offset 0");

  run_sql(db_file(),
          "INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '9', 'Eva')");
  // The text starts with SELECT, so the first-word rule alone would let it in. The count of 1 that
  // follows shows that the DELETE behind the semicolon did not run.
  EXPECT_EQ(post("/api/query", R"({"sql":"SELECT nombre FROM cliente; DELETE FROM cliente"})").result_int(), 400);
  EXPECT_EQ(post("/api/query", R"({"sql":"SELECT count(*) AS n FROM cliente"})").body(), R"([{"n":1}])");
}

// The key comes before anything else on every keyed route: a client without it learns nothing of
// what the route reads, whatever it sends.
TEST_F(ServerApi, TheKeyComesFirstOnEveryKeyedRoute) {
  struct Body {
    const char* what;
    std::string text;
    std::string content_type;
  };
  // With the key, /api/query would answer these bodies with 200, 400, 422, 415 and 415. Without it
  // they must be indistinguishable, so the same empty 401 is expected for each.
  const Body bodies[] = {
      {"a good body", R"({"sql":"SELECT 1"})", kJson},
      {"not JSON", "{", kJson},
      {"the wrong shape", "{}", kJson},
      {"no content type", R"({"sql":"SELECT 1"})", ""},
      {"plain text", "hola", "text/plain"},
  };
  for (const char* route : {"/api/query", "/api/execute", "/api/factus/emitir", "/api/factus/estado"}) {
    for (const auto& b : bodies) {
      // An absent key and a wrong one must look the same to the client: same status, same empty
      // body.
      for (const Headers& key : {Headers{}, Headers{{"x-api-key", "mala"}}}) {
        auto r = post(route, b.text, key, b.content_type);
        EXPECT_EQ(r.result_int(), 401) << route << ", " << b.what << ", " << (key.empty() ? "no key" : "wrong key");
        EXPECT_EQ(r.body(), "") << route << ", " << b.what;
      }
    }
  }
  // A body over the limit, without the key, is not read into anything either.
  EXPECT_EQ(post("/api/factus/estado", std::string(2 * 1024 * 1024 + 1, ' '), {}).result_int(), 401);
}

// A client without the key is answered as soon as its header is in, before it sends any of its
// body; so is a body sent where none is taken. The body that follows is dropped, never run, and
// the connection then serves the client's next request.
TEST_F(ServerApi, RefusalsComeBeforeTheBody) {
  // A valid insert that would succeed if it ran, so the count of 0 at the end proves it was
  // dropped and not merely refused by SQLite.
  const std::string insert =
      R"j({"sql":"INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Sin clave')"})j";
  struct Case {
    const char* what;
    std::string header;  // without the length and the blank line
    int status;
  };
  const Case cases[] = {
      {"no key", "POST /api/execute HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n", 401},
      {"a wrong key",
       "POST /api/execute HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nx-api-key: mala\r\n", 401},
      {"a body on a read route", "GET /api/clientes HTTP/1.1\r\nHost: 127.0.0.1\r\n", 413},
      {"a body on the health route", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n", 413},
  };
  // The header promises a body that is held back. `read_response` then waits for the reply, so a
  // server that wanted the body first would leave both sides waiting.
  for (const auto& c : cases) {
    HttpConnection conn(port_);
    conn.send_raw(c.header + "Content-Length: " + std::to_string(insert.size()) + "\r\n\r\n");
    auto refused = conn.read_response();  // no byte of the body has been sent yet
    EXPECT_EQ(refused.result_int(), c.status) << c.what;
    if (c.status == 413) {
      EXPECT_EQ(error_of(refused), "Esta ruta no recibe cuerpo; mandá la petición sin él.") << c.what;
    }
    // In HTTP/1.1 a reply without a Connection header leaves the connection open. The server must
    // therefore read away exactly the announced bytes; otherwise the JSON sent next would be taken
    // for the start of the following request, and the health check would fail.
    EXPECT_EQ(header(refused, http::field::connection), "<absent>") << c.what;
    conn.send_raw(insert);
    EXPECT_EQ(conn.request(http::verb::get, "/api/health").result_int(), 200) << c.what;
  }
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM cliente"])").body(), R"([{"n":0}])");
}

// One statement per request: a text with more is refused whole, before anything of it runs, so
// nobody is answered for work that was not done. Blanks, comments and a closing ";" may follow it.
TEST_F(ServerApi, OneStatementPerRequest) {
  // The setting starts at '0' so that a refused update that ran after all would show as '1' or
  // '2', and the customer would be gone had one of the DELETEs run.
  run_sql(db_file(),
          "INSERT INTO configuracion (clave, valor) VALUES ('modo', '0');"
          "INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '9', 'Eva')");
  const std::string refused = "Enviá una sola sentencia SQL por pedido: el texto trae más de una y no se ejecutó ninguna.";
  struct Case {
    const char* route;
    std::string sql;
    int status;
    std::string body;  // the reply on success
  };
  // The fourth case would change no row, as no setting has that name, and is still refused: what
  // counts is the text, not its effect. A comment after the semicolon does not hide the SELECT
  // behind it, whereas a comment or blanks with nothing after them are accepted. The last case
  // writes '0' over '0'; SQLite counts matched rows, so it reports 1 while leaving the value the
  // final check expects.
  const Case cases[] = {
      {"/api/execute", "UPDATE configuracion SET valor = '1' WHERE clave = 'modo'; "
                       "UPDATE configuracion SET valor = '2' WHERE clave = 'modo'",
       400, ""},
      {"/api/query", "SELECT 1; DELETE FROM cliente", 400, ""},
      {"/api/execute", "DELETE FROM cliente;DELETE FROM configuracion", 400, ""},
      {"/api/execute", "UPDATE configuracion SET valor = '3' WHERE clave = 'nada'; -- fin\n SELECT 1", 400, ""},
      {"/api/query", "SELECT valor FROM configuracion WHERE clave = 'modo';", 200, R"([{"valor":"0"}])"},
      {"/api/query", "SELECT valor FROM configuracion WHERE clave = 'modo' -- la clave\n", 200, R"([{"valor":"0"}])"},
      {"/api/query", "SELECT valor FROM configuracion WHERE clave = 'modo'; /* fin */ \n\t", 200,
       R"([{"valor":"0"}])"},
      {"/api/execute", "UPDATE configuracion SET valor = '0' WHERE clave = 'modo' ;  ", 200,
       R"({"rows_affected":1,"last_insert_id":0})"},
  };
  for (const auto& c : cases) {
    auto r = post(c.route, json::write(std::vector<std::string>{c.sql}));
    EXPECT_EQ(r.result_int(), c.status) << c.sql << "\n" << r.body();
    if (c.status == 200) {
      EXPECT_EQ(r.body(), c.body) << c.sql;
    } else {
      // This refusal is the server's own and not the engine's, so the reply carries a sentence and
      // no detail; `<absent>` is what the helper gives then.
      EXPECT_EQ(error_of(r), refused) << c.sql;
      EXPECT_EQ(detail_of(r), "<absent>") << c.sql;
    }
  }
  // Nothing of a refused text ran.
  EXPECT_EQ(post("/api/query", R"(["SELECT (SELECT valor FROM configuracion WHERE clave = 'modo') AS modo, )"
                               R"((SELECT count(*) FROM cliente) AS clientes"])")
                .body(),
            R"([{"clientes":1,"modo":"0"}])");
}

TEST_F(ServerApi, ExecuteWritesAndCounts) {
  // The object form of the body, with `args` bound to the `?` marks in order. The inserts after it
  // use the array form, so both are covered on this route.
  auto insert =
      post("/api/execute",
           R"j({"sql":"INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES (?, ?, ?)",)j"
           R"("args":["CC","100","Ana"]})");
  EXPECT_EQ(insert.result_int(), 200);
  EXPECT_EQ(header(insert, http::field::content_type), "application/json");
  EXPECT_EQ(insert.body(), R"({"rows_affected":1,"last_insert_id":1})");
  post("/api/execute",
       R"j(["INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC','101','B')"])j");
  post("/api/execute",
       R"j(["INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC','102','C')"])j");
  // Three customers exist by now, so an UPDATE without WHERE counts 3. The insert id is 0 because
  // the statement inserted nothing, even though the connection's last insert was customer 3.
  EXPECT_EQ(post("/api/execute", R"(["UPDATE cliente SET email = 'x@y.co'"])").body(),
            R"({"rows_affected":3,"last_insert_id":0})");

  // Five values are sent for two marks, yet the expected text says 3: the count stops at the first
  // value too many. With too few values the text gives the number actually sent.
  auto surplus = post("/api/execute", R"(["UPDATE cliente SET email = ? WHERE id = ?", [1, 2, 3, 4, 5]])");
  EXPECT_EQ(surplus.result_int(), 500);
  EXPECT_EQ(detail_of(surplus), "Wrong number of parameters passed to query. Got 3, needed 2");
  EXPECT_EQ(detail_of(post("/api/execute", R"(["UPDATE cliente SET email = ? WHERE id = ?", [1]])")),
            "Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(detail_of(post("/api/query", R"(["SELECT 1", [1]])")),
            "Wrong number of parameters passed to query. Got 1, needed 0");

  // Refused for giving rows, not for what it reads; the text comes back as the detail, where
  // clients can match it.
  EXPECT_EQ(detail_of(post("/api/execute", R"(["SELECT * FROM cliente"])")),
            "Execute returned results - did you mean to call query?");
  auto dup = post(
      "/api/execute",
      R"j(["INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC','100','Otra')"])j");
  // The insert names no `empresa_id`, yet the violated key includes it. SQLite treats nulls as
  // distinct in a UNIQUE key, so the collision means the column was filled with the same non-null
  // value in both rows.
  EXPECT_EQ(dup.result_int(), 500);
  EXPECT_EQ(detail_of(dup),
            "UNIQUE constraint failed: cliente.empresa_id, cliente.tipo_documento, cliente.numero_documento");
}

// What the engine says, in whatever language, comes after a Spanish sentence that says what went
// wrong; the engine's own text stays whole as the detail.
// The reply tells what the statement itself did, not what the shared connection last counted
// (maybe another client's INSERT).
TEST_F(ServerApi, ExecuteAnswersWhatItsOwnStatementDid) {
  struct Step {
    std::string sql;
    std::string reply;
  };
  // The steps build on one another, so their order matters. Ids 9 and 10 are given by hand, which
  // makes 11 the next automatic one, and the DELETE then removes 10 and 11. CREATE TABLE follows a
  // two-row insert on purpose: SQLite's change counter is not reset by such a statement and would
  // still say 2, while the reply must say 0.
  const Step steps[] = {
      {"INSERT INTO cliente(id, tipo_documento, numero_documento, nombre) VALUES (9, 'CC', '1', 'A'), "
       "(10, 'CC', '2', 'B')",
       R"({"rows_affected":2,"last_insert_id":10})"},
      {"CREATE TABLE nota_suelta (texto TEXT)", R"({"rows_affected":0,"last_insert_id":0})"},
      {"UPDATE cliente SET email = 'a@b.co' WHERE id = 9", R"({"rows_affected":1,"last_insert_id":0})"},
      {"UPDATE cliente SET email = 'a@b.co' WHERE id = 99", R"({"rows_affected":0,"last_insert_id":0})"},
      {"DROP TABLE nota_suelta", R"({"rows_affected":0,"last_insert_id":0})"},
      {"INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '3', 'C')",
       R"({"rows_affected":1,"last_insert_id":11})"},
      {"DELETE FROM cliente WHERE id >= 10", R"({"rows_affected":2,"last_insert_id":0})"},
  };
  for (const auto& step : steps) {
    auto r = post("/api/execute", json::write(std::vector<std::string>{step.sql}));
    EXPECT_EQ(r.result_int(), 200) << step.sql << "\n" << r.body();
    EXPECT_EQ(r.body(), step.reply) << step.sql;
  }
}

// What the server will not run (its guard's list) is the client's to change: 400 in the server's
// own words, with no engine text as detail (there is none), and nothing of it done.
TEST_F(ServerApi, StatementsTheServerRefusesAre400InItsOwnWords) {
  // A path that must not come into being: ATTACH and VACUUM INTO would both create the file if
  // they ran.
  const fs::path other = dir_.path() / "otra.db";
  struct Case {
    const char* route;
    std::string sql;
    std::string sentence;
  };
  const Case cases[] = {
      {"/api/execute", "PRAGMA journal_mode = DELETE", "No se permite PRAGMA journal_mode = DELETE."},
      {"/api/execute", "PRAGMA foreign_keys = OFF", "No se permite PRAGMA foreign_keys = OFF."},
      {"/api/execute", "PRAGMA writable_schema = 1", "No se permite PRAGMA writable_schema = 1."},
      {"/api/execute", "ATTACH DATABASE '" + other.string() + "' AS otra",
       "No se permite adjuntar otras bases de datos ni escribir en otros archivos."},
      {"/api/execute", "VACUUM INTO '" + other.string() + "'",
       "No se permite adjuntar otras bases de datos ni escribir en otros archivos."},
      {"/api/execute", "DETACH DATABASE main",
       "No se permite adjuntar otras bases de datos ni escribir en otros archivos."},
      {"/api/execute", "CREATE VIRTUAL TABLE buscar USING fts5(texto)", "No se permiten tablas virtuales."},
      {"/api/execute", "CREATE TEMP TABLE t (a)", "No se permiten tablas, vistas, índices ni disparadores temporales."},
      {"/api/execute", "CREATE TEMP VIEW v AS SELECT 1", "No se permiten tablas, vistas, índices ni disparadores temporales."},
      {"/api/execute", "BEGIN", "Transacciones no permitidas."},
      {"/api/execute", "SAVEPOINT s", "Transacciones no permitidas."},
      {"/api/execute", "COMMIT", "Transacciones no permitidas."},
      {"/api/query", "SELECT load_extension('" + other.string() + "')", "No se permite la función load_extension."},
  };
  for (const auto& c : cases) {
    auto r = post(c.route, json::write(std::vector<std::string>{c.sql}));
    EXPECT_EQ(r.result_int(), 400) << c.sql << "\n" << r.body();
    EXPECT_EQ(header(r, http::field::content_type), "application/json") << c.sql;
    EXPECT_EQ(error_of(r), c.sentence) << c.sql;
    EXPECT_EQ(detail_of(r), "<absent>") << c.sql;
  }
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(post("/api/query", R"(["SELECT journal_mode FROM pragma_journal_mode"])").body(),
            R"([{"journal_mode":"wal"}])");
  // A virtual table that had been created would be listed in `sqlite_master` under its name.
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM sqlite_master WHERE name = 'buscar'"])").body(),
            R"([{"n":0}])");
}

TEST_F(ServerApi, EngineFailuresReadInSpanishWithTheEnginesTextAsDetail) {
  // The customer is the row the duplicate case collides with, and the company is the one the order
  // inserted further down refers to.
  run_sql(db_file(),
          "INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Eva');"
          "INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (1, '900', 'Tienda', 'comun')");
  struct Case {
    const char* route;
    std::string sql;
    std::string sentence;
    std::string detail;
  };
  // The offsets in the engine's texts count from 0, unlike the columns of JSON errors: `nombres`
  // follows `SELECT ` and so sits at offset 7. The sentence names the table, column or word at
  // fault, so a user can act on it without reading the detail.
  const Case cases[] = {
      {"/api/query", "SELEC 1", "/api/query solo acepta sentencias que empiezan con SELECT; para escribir usá /api/execute.",
       "solo SELECT"},
      {"/api/execute", "SELEC nombre FROM cliente", "La sentencia SQL tiene un error de sintaxis cerca de «SELEC».",
       "near \"SELEC\": syntax error in SELEC nombre FROM cliente at offset 0"},
      {"/api/execute", "INSERT INTO cliente (numero_documento, nombre) VALUES ('2', 'Sin tipo')",
       "Falta un dato obligatorio: cliente.tipo_documento no puede quedar vacío.",
       "NOT NULL constraint failed: cliente.tipo_documento"},
      {"/api/execute", "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Otra')",
       "Ya existe un registro con esos datos: cliente.empresa_id, cliente.tipo_documento, cliente.numero_documento no "
       "admite valores repetidos.",
       "UNIQUE constraint failed: cliente.empresa_id, cliente.tipo_documento, cliente.numero_documento"},
      {"/api/execute", "UPDATE cliente SET nombre = ?", "La sentencia espera 1 parámetros y recibió 0.",
       "Wrong number of parameters passed to query. Got 0, needed 1"},
      {"/api/query", "SELECT * FROM clientes", "No existe la tabla clientes.", "no such table: clientes"},
      {"/api/query", "SELECT nombres FROM cliente", "No existe la columna nombres.",
       "no such column: nombres in SELECT nombres FROM cliente at offset 7"},
      {"/api/query", "SELECT * FROM cliente WHERE", "La sentencia SQL está incompleta.", "incomplete input"},
      {"/api/execute", "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) VALUES (999, 'x', 1, 1, 1, 1)",
       "La sentencia apunta a un registro que no existe, o borra uno del que dependen otros.",
       "FOREIGN KEY constraint failed"},
      {"/api/execute", "UPDATE orden SET estado = 'perdida'", "",
       ""},  // filled below: a CHECK refusal names its rule
  };
  // The CHECK case is an UPDATE without WHERE, and a CHECK is tested per row written. With no
  // order in the table it would succeed with 0 rows and test nothing.
  run_sql(db_file(), "INSERT INTO orden (empresa_id) VALUES (1)");
  for (const auto& c : cases) {
    auto r = post(c.route, json::write(std::vector<std::string>{c.sql}));
    // The misspelt `SELEC 1` on /api/query is stopped by the server's own first-word rule, hence
    // 400. The same word sent to /api/execute gets as far as SQLite's parser and is a 500, like
    // the rest of the table.
    EXPECT_EQ(r.result_int(), std::string(c.route) == "/api/query" && c.sql == "SELEC 1" ? 400 : 500) << c.sql;
    EXPECT_EQ(header(r, http::field::content_type), "application/json") << c.sql;
    // The empty sentence marks the CHECK row. Just the beginnings are compared, since the text of
    // the violated rule follows them; `rfind(text, 0)` looks at position 0 alone and so works as a
    // starts-with test.
    if (c.sentence.empty()) {
      EXPECT_EQ(detail_of(r).rfind("CHECK constraint failed: ", 0), 0u) << r.body();
      EXPECT_EQ(error_of(r).rfind("Un valor no cumple las reglas de la tabla (", 0), 0u) << r.body();
      continue;
    }
    EXPECT_EQ(error_of(r), c.sentence) << c.sql;
    EXPECT_EQ(detail_of(r), c.detail) << c.sql;
  }
}

// A statement that gives rows is refused by /api/execute before it runs, whatever rows it would
// give: a client that retries the refusal writes nothing, once or many times. /api/query runs
// nothing that writes either.
TEST_F(ServerApi, AStatementThatGivesRowsIsRefusedBeforeItWrites) {
  // One customer and one setting at '0' are the state that must survive. Had any of the writes
  // below run, it would have added a customer, removed this one or changed the setting.
  run_sql(db_file(),
          "INSERT INTO cliente(id, tipo_documento, numero_documento, nombre) VALUES (1, 'CC', '1', 'Eva');"
          "INSERT INTO configuracion (clave, valor) VALUES ('modo', '0')");
  const std::string gives_rows =
      "/api/execute no ejecuta sentencias que devuelven filas (SELECT, RETURNING) y esta no se ejecutó: para leer "
      "usá /api/query; para escribir, quitá el RETURNING.";
  const std::string only_select =
      "/api/query solo acepta sentencias que empiezan con SELECT; para escribir usá /api/execute.";
  struct Case {
    const char* route;
    std::string sql;
    std::string sentence;
    std::string detail;
  };
  const Case cases[] = {
      {"/api/execute", "INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'Ana') "
                       "RETURNING id",
       gives_rows, "Execute returned results - did you mean to call query?"},
      {"/api/execute", "UPDATE configuracion SET valor = '1' RETURNING valor", gives_rows,
       "Execute returned results - did you mean to call query?"},
      {"/api/execute", "DELETE FROM cliente WHERE id = 1 RETURNING *", gives_rows,
       "Execute returned results - did you mean to call query?"},
      {"/api/execute", "WITH n AS (SELECT 3 AS v) INSERT INTO cliente(tipo_documento, numero_documento, nombre) "
                       "SELECT 'CC', v, 'Leo' FROM n RETURNING nombre",
       gives_rows, "Execute returned results - did you mean to call query?"},
      {"/api/execute", "SELECT * FROM cliente", gives_rows, "Execute returned results - did you mean to call query?"},
      {"/api/execute", "SELECT 1 WHERE 0", gives_rows, "Execute returned results - did you mean to call query?"},
      {"/api/execute", "PRAGMA table_info(cliente)", gives_rows,
       "Execute returned results - did you mean to call query?"},
      {"/api/query", "INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '4', 'Ada') "
                     "RETURNING id",
       only_select, "solo SELECT"},
      {"/api/query", "WITH n AS (SELECT 1) UPDATE configuracion SET valor = '2' RETURNING valor", only_select,
       "solo SELECT"},
      {"/api/query", "SELECT 1; UPDATE configuracion SET valor = '3'",
       "Enviá una sola sentencia SQL por pedido: el texto trae más de una y no se ejecutó ninguna.", "<absent>"},
  };
  for (const auto& c : cases) {
    // Repeating the request tells a refusal from a write that failed late. If the first insert had
    // run, its second attempt would hit the UNIQUE key and answer 500; three equal 400s mean that
    // nothing was stored in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto r = post(c.route, json::write(std::vector<std::string>{c.sql}));
      EXPECT_EQ(r.result_int(), 400) << c.sql << "\n" << r.body();
      EXPECT_EQ(error_of(r), c.sentence) << c.sql;
      EXPECT_EQ(detail_of(r), c.detail) << c.sql;
    }
  }
  EXPECT_EQ(post("/api/query", R"(["SELECT id, nombre FROM cliente ORDER BY id"])").body(),
            R"([{"id":1,"nombre":"Eva"}])");
  EXPECT_EQ(post("/api/query", R"(["SELECT valor FROM configuracion WHERE clave = 'modo'"])").body(),
            R"([{"valor":"0"}])");
  // The same write without RETURNING is answered as the write it was.
  EXPECT_EQ(post("/api/execute",
                 R"j(["INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '2', 'Ana')"])j")
                .body(),
            R"({"rows_affected":1,"last_insert_id":2})");
}

TEST_F(ServerApi, NoClientReachesFilesOrLeavesATransactionOpen) {
  const fs::path other = dir_.path() / "otra.db";
  for (std::string sql :
       {"ATTACH DATABASE '" + other.string() + "' AS otra", "VACUUM INTO '" + other.string() + "'",
        std::string("SELECT load_extension('") + other.string() + "')"}) {
    // The route is picked by the first word so that the refusal comes from the guard. ATTACH sent
    // to /api/query would be a 400 as well, but for not being a SELECT, and the test would pass
    // without touching the guard.
    auto r = post(sql.rfind("SELECT", 0) == 0 ? "/api/query" : "/api/execute",
                  json::write(std::vector<std::string>{sql}));
    EXPECT_EQ(r.result_int(), 400) << sql;
    EXPECT_FALSE(fs::exists(other)) << sql;
  }
  EXPECT_EQ(error_of(post("/api/execute", R"(["ATTACH DATABASE ':memory:' AS m"])")),
            "No se permite adjuntar otras bases de datos ni escribir en otros archivos.");

  // Had BEGIN been accepted on the server's connection, the insert below would stay uncommitted
  // and hold SQLite's write lock, and the write by `run_sql` from a second connection would find
  // the database locked.
  auto begin = post("/api/execute", R"(["BEGIN"])");
  EXPECT_EQ(begin.result_int(), 400);
  EXPECT_EQ(error_of(begin), "Transacciones no permitidas.");
  // Another client, and another process (the desktop window), still write and see it at once.
  EXPECT_EQ(
      post("/api/execute",
           R"j(["INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC','7','Otro')"])j")
          .result_int(),
      200);
  run_sql(db_file(),
          "INSERT INTO cliente(tipo_documento, numero_documento, nombre) VALUES ('CC', '8', 'Escritorio')");
  // One row came through the server and one straight into the file; seeing both means that neither
  // write was left waiting in an open transaction.
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM cliente"])").body(), R"([{"n":2}])");
}

// A fake e-invoicing API on 127.0.0.1.
class FakeFactus {
 public:
  // The handler may run while a test is changing the answers, so it takes the same lock as the
  // setters and returns a copy. It tells requests apart by very little: the token path, then any
  // other GET, then the rest. A wrong path is therefore still answered, and a test that cares
  // about the path has to check it through `count` or `requests`.
  FakeFactus()
      : server_([this](const qelo::testing::RecordedRequest& r) -> qelo::testing::CannedResponse {
          std::lock_guard<std::mutex> hold(lock_);
          if (r.target == "/oauth/token") return token_;
          return r.method == "GET" ? shown_ : bill_;
        }) {}
  void answer_tokens(qelo::testing::CannedResponse r) {
    std::lock_guard<std::mutex> hold(lock_);
    token_ = std::move(r);
  }
  void answer_bills(qelo::testing::CannedResponse r) {
    std::lock_guard<std::mutex> hold(lock_);
    bill_ = std::move(r);
  }
  // The answer to a status question (GET /v1/bills/show/<number>).
  void answer_status(qelo::testing::CannedResponse r) {
    std::lock_guard<std::mutex> hold(lock_);
    shown_ = std::move(r);
  }

  // Compares the whole target, query included, and adds the comparison as 0 or 1.
  std::size_t count(const std::string& target) const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.target == target;
    return n;
  }
  std::vector<qelo::testing::RecordedRequest> requests() const { return server_.requests(); }
  std::string base_url() const { return server_.base_url(); }

 private:
  // The order of these members matters. The server comes last, so the lock and the answers exist
  // before its handler can be called, and it is destroyed first, so no request can reach them once
  // they are gone.
  std::mutex lock_;
  qelo::testing::CannedResponse token_{200, R"({"access_token":"tok1","refresh_token":"ref1","expires_in":3600})"};
  // `extra` and `z` are members the client does not know. The emission test expects the first, at
  // the top level, to be dropped and the second, inside `data`, to be kept.
  qelo::testing::CannedResponse bill_{
      201,
      R"({"status":"Created","message":"ok","extra":1,"data":{"bill":{"z":1,"number":"SETP12","cufe":"abc"}}})"};
  qelo::testing::CannedResponse shown_{404, R"({"status":"Not Found","message":"No se encontró la factura"})"};
  qelo::testing::TestHttpServer server_;
};

// Builds the body by joining text, so `base_url` and `password` go in without escaping and must
// hold nothing JSON would need escaped. The fixture is pasted as the JSON object it already is.
std::string emission(const std::string& base_url, bool enabled, const std::string& password = "pw") {
  return R"({"config":{"enabled":)" + std::string(enabled ? "true" : "false") + R"(,"base_url":")" +
         base_url +
         R"(","ambiente":"habilitacion","client_id":"cid","client_secret":"sec","email":"caja@tienda.co",)"
         R"("password":")" +
         password + R"(","api_key":""},"payload":)" + read_fixture("factura_payload_input.json") + "}";
}

// Follows an emission through both provider calls, the token and then the document. The reply is
// compared as text: the keys come out sorted and `extra` is gone, so it is a rewritten record and
// not the provider's bytes passed on.
TEST_F(ServerApi, EmissionThroughTheEInvoicingApi) {
  FakeFactus fake;
  auto first = post("/api/factus/emitir", emission(fake.base_url(), true));
  EXPECT_EQ(first.result_int(), 200) << first.body();
  EXPECT_EQ(header(first, http::field::content_type), "application/json");
  EXPECT_EQ(first.body(),
            R"({"data":{"bill":{"cufe":"abc","number":"SETP12","z":1}},"message":"ok","status":"Created"})");
  auto second = post("/api/factus/emitir", emission(fake.base_url(), true));
  EXPECT_EQ(second.result_int(), 200);
  // Two emissions with the same credentials ask for one token but send two documents: the token is
  // reused, the invoice is not taken as a repeat.
  EXPECT_EQ(fake.count("/oauth/token"), 1u);  // the server's token cache served the second one
  EXPECT_EQ(fake.count("/v1/bills/validate"), 2u);
  for (const auto& r : fake.requests()) {
    if (r.target == "/v1/bills/validate") {
      EXPECT_EQ(r.headers.at("authorization"), "Bearer tok1");
    }
  }

  // The provider's 422 reaches the client as a 502, since the request to this server was well
  // formed and the refusal came from further on. Its `message` is woven into the sentence, and the
  // field errors stay readable in the detail.
  fake.answer_bills({422, R"({"message":"Validación fallida","errors":{"customer":["requerido"]}})"});
  auto refused = post("/api/factus/emitir", emission(fake.base_url(), true));
  EXPECT_EQ(refused.result_int(), 502);
  EXPECT_EQ(error_of(refused), "El proveedor de facturación electrónica rechazó el documento: Validación fallida.");
  EXPECT_EQ(detail_of(refused),
            R"(api: 422 — {"message":"Validación fallida","errors":{"customer":["requerido"]}})");
}

// Only the provider's own refusal of the number (its JSON reply record) is answered 409, "it already
// holds a document with that number"; a 409 of a proxy or another server in its place is a 502 like
// any failure, which says nothing of what the provider holds.
TEST_F(ServerApi, EmissionTellsTheProvidersNumberTakenFromAnyOther409) {
  FakeFactus fake;
  // Holds the two members, `status` and `message`, by which the reply is known as the provider's
  // own record.
  const std::string taken = R"({"status":"Conflict","message":"La factura SETP12 ya existe"})";
  fake.answer_bills({409, taken});
  auto held = post("/api/factus/emitir", emission(fake.base_url(), true));
  EXPECT_EQ(held.result_int(), 409) << held.body();
  EXPECT_EQ(error_of(held), "El proveedor de facturación electrónica ya tiene un documento con ese número.");
  EXPECT_EQ(detail_of(held), "api: 409 — " + taken);

  const std::string page = "<html><head><title>409 Conflict</title></head><body><h1>409 Conflict</h1></body></html>";
  // Three near misses: an HTML page, the provider's exact text sent as text/plain, and JSON
  // without the record's members. Each fails on one point, so a 409 to the client takes both the
  // JSON content type and the record's shape.
  for (const qelo::testing::CannedResponse& other :
       {qelo::testing::CannedResponse{.status = 409, .body = page, .content_type = "text/html"},
        qelo::testing::CannedResponse{.status = 409, .body = taken, .content_type = "text/plain"},
        qelo::testing::CannedResponse{409, R"({"error":"Conflict"})"}}) {
    fake.answer_bills(other);
    auto proxied = post("/api/factus/emitir", emission(fake.base_url(), true));
    EXPECT_EQ(proxied.result_int(), 502) << other.body;
    EXPECT_EQ(error_of(proxied),
              "Llegó un error 409 que no es del proveedor de facturación electrónica (¿un proxy, o la dirección "
              "base_url equivocada?): no se sabe si tiene ese documento. Preguntá por él en /api/factus/estado antes "
              "de enviarlo de nuevo.")
        << other.body;
    EXPECT_EQ(detail_of(proxied), "api: 409 — " + other.body);
  }
}

// A failed emission says in Spanish what happened and whether the provider may have the invoice
// all the same; the client's own text, which callers match ("http: …", "api: 5…"), is the detail.
TEST_F(ServerApi, EmissionFailuresKeepTheClientsTextAsDetail) {
  // Starting a listener and letting it go out of scope gives an address whose port was just free,
  // so the connection is refused at once and no fixed port has to be assumed closed.
  std::string closed_url;
  {
    qelo::testing::TestHttpServer gone([](const qelo::testing::RecordedRequest&) { return qelo::testing::CannedResponse{}; });
    closed_url = gone.base_url();
  }
  auto unreachable = post("/api/factus/emitir", emission(closed_url, true));
  EXPECT_EQ(unreachable.result_int(), 502);
  EXPECT_EQ(error_of(unreachable), "No hubo conexión con el proveedor de facturación electrónica.");
  // It already failed on the token request, so the invoice was not sent. That is why this sentence
  // does not advise asking for the document first, as the one for the 503 below does.
  EXPECT_EQ(detail_of(unreachable), "http: error sending request for url (" + closed_url + "/oauth/token)");

  FakeFactus fake;
  // The token request succeeds and the document itself meets the 503, so the provider may have
  // stored it before failing. The body is plain text and reaches the detail unchanged.
  fake.answer_bills({503, "mantenimiento"});
  auto down = post("/api/factus/emitir", emission(fake.base_url(), true));
  EXPECT_EQ(down.result_int(), 502);
  EXPECT_EQ(error_of(down),
            "El proveedor de facturación electrónica tuvo un error (503). Puede que lo haya recibido: preguntá por "
            "él en /api/factus/estado antes de enviarlo de nuevo.");
  EXPECT_EQ(detail_of(down), "api: 503 — mantenimiento");
}

// The invoice routes take `config` from the request body, so its `base_url` is read by the same
// rule as the window's: a form readers disagree on is a 502 naming the address as not valid, and
// nothing reaches the listener it points at, neither the token request nor the credentials.
TEST_F(ServerApi, InvoiceRoutesSendNothingToAnAddressTheRuleRefuses) {
  FakeFactus fake;
  // Takes what follows the last colon, so the addresses below point at the fake's real port: if
  // one of them were followed, the request would arrive and be recorded.
  const std::string port = fake.base_url().substr(fake.base_url().rfind(':') + 1);
  struct Case {
    std::string base_url;
    std::string detail;
  };
  // Each form could lead a lenient reader to the listener: a backslash before the at sign, a
  // single slash after the scheme, a fragment right after the port, an invisible direction mark
  // and a shortened IPv4 address. The details quote the address with the backslash doubled and the
  // mark written as an escape, so neither can mislead whoever reads the message.
  const std::vector<Case> cases = {
      {"http://bank.example\\@127.0.0.1:" + port + "/",
       "http: builder error for url (http://bank.example\\\\@127.0.0.1:" + port + "/)"},
      {"http:/127.0.0.1:" + port, "http: builder error for url (http:/127.0.0.1:" + port + ")"},
      {"http://127.0.0.1:" + port + "#/x", "http: builder error for url (http://127.0.0.1:" + port + "#/x)"},
      {"http://127.0.0.1:" + port + "/\u202e", "http: builder error for url (http://127.0.0.1:" + port + "/\\u{202e})"},
      {"http://127.1:" + port, "http: builder error for url (http://127.1:" + port + ")"},
  };
  for (const auto& c : cases) {
    // Built as a JSON value and not with `emission`, because the backslash and the direction mark
    // must be escaped properly to reach the server as that same address.
    const json::Value config = {{"enabled", true},          {"base_url", c.base_url}, {"ambiente", "habilitacion"},
                                {"client_id", "cid"},       {"client_secret", "sec"}, {"email", "caja@tienda.co"},
                                {"password", "pw"},         {"api_key", ""}};
    json::Value emitir = {{"config", config}, {"payload", json::Value::parse(read_fixture("factura_payload_input.json"))}};
    json::Value estado = {{"config", config}, {"factusId", "SETP12"}};
    // Both routes are tried with the same config, since each reads `base_url` from its own
    // request.
    for (const auto& [route, body] : {std::pair{"/api/factus/emitir", emitir}, std::pair{"/api/factus/estado", estado}}) {
      auto r = post(route, body.dump());
      EXPECT_EQ(r.result_int(), 502) << route << " " << r.body();
      EXPECT_EQ(error_of(r), "La dirección del proveedor de facturación electrónica (base_url) no es válida.") << route;
      EXPECT_EQ(detail_of(r), c.detail) << route;
    }
  }
  // Empty means that not even the token request went out, and that is the one that would carry the
  // credentials.
  EXPECT_TRUE(fake.requests().empty());

  // The same address written as the rule takes it is served.
  auto served = post("/api/factus/emitir", emission(" HTTP://127.0.0.1:" + port + "/", true));
  EXPECT_EQ(served.result_int(), 200) << served.body();
  EXPECT_EQ(fake.count("/oauth/token"), 1u);
}

// A page in place of the provider's JSON (a captive portal, a proxy, a wrong address), with a
// success status, refused nothing: the client is told the answer could not be read, whether it
// came for the token or for the document.
TEST_F(ServerApi, AnAnswerThatIsNoJsonIsNotACredentialsRefusal) {
  const std::string page = "<!doctype html><html><body><h1>Portal del hotel</h1></body></html>";
  const std::string unreadable = "El proveedor de facturación electrónica respondió algo que no se pudo leer.";
  struct Case {
    const char* what;
    bool token_is_page;
    const char* route;
    std::string detail_start;
  };
  // Two stages by two routes: the page stands in for the token or for the document, during an
  // emission or a status question. The detail names the stage, while the sentence is the same for
  // the four.
  const Case cases[] = {
      {"token, emission", true, "/api/factus/emitir", "autenticación Factus falló: 200 — parse token: "},
      {"token, status question", true, "/api/factus/estado", "autenticación Factus falló: 200 — parse token: "},
      {"document, emission", false, "/api/factus/emitir", "api: 200 — parse: "},
      {"document, status question", false, "/api/factus/estado", "api: 200 — parse: "},
  };
  for (const auto& c : cases) {
    // A new fake per case starts again with good answers, so just the stage under test is replaced
    // by the page.
    FakeFactus fake;
    const qelo::testing::CannedResponse html{.status = 200, .body = page, .content_type = "text/html"};
    if (c.token_is_page) {
      fake.answer_tokens(html);
    } else {
      // Both are set because an emission reads the answer to a POST and a status question the
      // answer to a GET.
      fake.answer_bills(html);
      fake.answer_status(html);
    }
    const std::string body = std::string(c.route) == "/api/factus/emitir"
                                 ? emission(fake.base_url(), true)
                                 : R"({"config":{"enabled":true,"base_url":")" + fake.base_url() +
                                       R"(","ambiente":"habilitacion","client_id":"cid","client_secret":"sec",)"
                                       R"("email":"caja@tienda.co","password":"pw","api_key":""},"factusId":"SETP12"})";
    auto r = post(c.route, body);
    EXPECT_EQ(r.result_int(), 502) << c.what << "\n" << r.body();
    EXPECT_EQ(error_of(r), unreadable) << c.what;
    // The part after `parse` is the JSON reader's own wording, so the comparison stops before it.
    // The 200 in the text shows that the page came with a success status.
    EXPECT_EQ(detail_of(r).rfind(c.detail_start, 0), 0u) << c.what << "\n" << detail_of(r);
  }
}

// Checks that simulation needs no provider at all, yet goes through the same key and body checks
// as a real emission.
TEST_F(ServerApi, EmissionSimulatedWhenFactusIsOffAndKeyedLikeTheOthers) {
  FakeFactus fake;
  auto before = static_cast<long long>(std::time(nullptr));
  // Two ways into simulation: the switch is off, or it is on but the password holds nothing except
  // blanks.
  for (auto body : {emission(fake.base_url(), false), emission(fake.base_url(), true, "   ")}) {
    auto r = post("/api/factus/emitir", body);
    EXPECT_EQ(r.result_int(), 200);
    std::smatch m;
    // The fixed 4 and the `[89ab]` are the version and variant digits of a random UUID, so a
    // made-up constant would not match. The group after `SETP12-` captures the number checked
    // below.
    ASSERT_TRUE(std::regex_match(
        r.body(), m,
        std::regex(
            R"j(\{"data":\{"bill":\{"cufe":"MOCK-CUFE-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-)j"
            R"j([0-9a-f]{12}","graphic_representation_name":"mock.pdf","number":"SETP12-([0-9]+)","qr":"[^"]+/mock"\}\},)j"
            R"j("message":"Factura simulada localmente \(configura Factus en Ajustes\)","status":"MOCK"\})j")))
        << r.body();
    // The captured digits are compared as Unix seconds. `before` was read ahead of the requests,
    // so a time taken by the server on the same machine cannot be smaller.
    EXPECT_GE(std::stoll(m[1]), before);
  }
  EXPECT_EQ(fake.requests().size(), 0u);

  EXPECT_EQ(post("/api/factus/emitir", emission(fake.base_url(), true), {}).result_int(), 401);
  // An empty config fails on its shape; the check after it shows that neither this request nor the
  // one without a key reached the provider.
  EXPECT_EQ(post("/api/factus/emitir", R"({"config":{}})").result_int(), 422);
  EXPECT_EQ(fake.requests().size(), 0u);
}

// The same credentials as in `emission`, as a separate object, so a test can also build a body
// that has the config and lacks the rest. `base_url` goes in unescaped here too.
std::string config_json(const std::string& base_url, bool enabled) {
  return R"({"enabled":)" + std::string(enabled ? "true" : "false") + R"(,"base_url":")" + base_url +
         R"(","ambiente":"habilitacion","client_id":"cid","client_secret":"sec","email":"caja@tienda.co",)"
         R"("password":"pw","api_key":""})";
}

// The number goes through the JSON writer, unlike the address, so a test may pass any characters
// in it.
std::string status_question(const std::string& base_url, bool enabled, const std::string& number) {
  return R"({"config":)" + config_json(base_url, enabled) + R"(,"factusId":)" + json::write(number) + "}";
}

// After an emission that got no answer in time, a client asks whether the provider holds the
// invoice before sending it again: 200 with the provider's record when it does, 404 when the
// provider itself says it does not, and any other failure (a 404 page of a proxy in its place too)
// as a 502, as for the emission.
TEST_F(ServerApi, StatusQuestionBeforeSendingAgain) {
  FakeFactus fake;
  // The fake's default status answer is a 404 in the provider's own record form, which is what
  // makes it a true "not held".
  auto unknown = post("/api/factus/estado", status_question(fake.base_url(), true, "SETP12"));
  EXPECT_EQ(unknown.result_int(), 404);
  EXPECT_EQ(error_of(unknown), "El proveedor de facturación electrónica no tiene ese documento.");
  EXPECT_EQ(detail_of(unknown), R"(api: 404 — {"status":"Not Found","message":"No se encontró la factura"})");

  const std::string page = "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1></body></html>";
  const std::string not_the_provider =
      "Llegó un error 404 que no es del proveedor de facturación electrónica (¿un proxy, o la dirección base_url "
      "equivocada?): no se sabe si tiene ese documento. Preguntá de nuevo más tarde, sin enviarlo otra vez.";
  // Same status as above but not the provider's record: one is a page, the other JSON with
  // different members. Passing either on as a 404 would tell the client that the invoice is free
  // to be sent again, when nothing is known about it.
  for (const qelo::testing::CannedResponse& other :
       {qelo::testing::CannedResponse{.status = 404, .body = page, .content_type = "text/html"},
        qelo::testing::CannedResponse{404, R"({"error":"Not Found"})"}}) {
    fake.answer_status(other);
    auto proxied = post("/api/factus/estado", status_question(fake.base_url(), true, "SETP12"));
    EXPECT_EQ(proxied.result_int(), 502) << other.body;
    EXPECT_EQ(error_of(proxied), not_the_provider) << other.body;
    EXPECT_EQ(detail_of(proxied), "api: 404 — " + other.body);
  }

  // The answer changes to "held" for the same number; the expected body again has its keys sorted.
  fake.answer_status({200, R"({"status":"OK","message":"Solicitud exitosa","data":{"bill":{"number":"SETP12","cufe":"abc"}}})"});
  auto held = post("/api/factus/estado", status_question(fake.base_url(), true, "SETP12"));
  EXPECT_EQ(held.result_int(), 200) << held.body();
  EXPECT_EQ(held.body(), R"({"data":{"bill":{"cufe":"abc","number":"SETP12"}},"message":"Solicitud exitosa","status":"OK"})");
  // A number cannot add path segments or a query to the provider's address.
  EXPECT_EQ(post("/api/factus/estado", status_question(fake.base_url(), true, "FV/1?x")).result_int(), 200);

  std::vector<std::string> asked;
  for (const auto& r : fake.requests()) {
    // Token requests are left out because how many there are depends on the cache, which is not
    // what this list is about.
    if (r.target == "/oauth/token") continue;
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer tok1");
    asked.push_back(r.target);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"/v1/bills/show/SETP12", "/v1/bills/show/SETP12", "/v1/bills/show/SETP12",
                                             "/v1/bills/show/SETP12", "/v1/bills/show/FV%2F1%3Fx"}));

  // Taken before three requests that must stay local: a simulated one, one without the key and one
  // lacking the number.
  const auto before = fake.requests().size();
  auto simulated = post("/api/factus/estado", status_question(fake.base_url(), false, "SETP12"));
  EXPECT_EQ(simulated.result_int(), 200);
  EXPECT_EQ(simulated.body(), R"({"data":{"id":"SETP12","status":"aceptada"},"message":"Estado simulado","status":"MOCK"})");
  EXPECT_EQ(post("/api/factus/estado", status_question(fake.base_url(), true, "SETP12"), {}).result_int(), 401);
  // The body is closed right after the config, so the missing field is the sole thing wrong with
  // it.
  auto missing = post("/api/factus/estado", R"({"config":)" + config_json(fake.base_url(), true) + "}");
  EXPECT_EQ(missing.result_int(), 422);
  EXPECT_NE(missing.body().find("missing field `factusId`"), std::string::npos) << missing.body();
  EXPECT_EQ(fake.requests().size(), before);
}

// Every emitter is held by a provider that took the invoice and does not answer: a simulated
// emission (no network call) is still answered at once, not after them.
TEST_F(ServerApi, SimulatedEmissionNeverWaitsBehindSlowOnes) {
  // Held by pointer so that the test can destroy it halfway, while requests are still waiting on
  // it.
  auto fake = std::make_unique<FakeFactus>();
  fake->answer_bills({.status = 200, .body = "", .stall = true});
  const std::string url = fake->base_url();
  constexpr int kSlow = 8;  // the default emitters
  std::atomic<int> answered{0};
  std::vector<std::thread> slow;
  // The threads use `url` and `answered` by reference, so they must be joined before those go out
  // of scope. Between here and the join the test uses EXPECT and not ASSERT: an early return would
  // destroy joinable threads, which ends the whole process.
  for (int i = 0; i < kSlow; ++i) {
    slow.emplace_back([&] {
      post("/api/factus/emitir", emission(url, true));
      ++answered;
    });
  }
  while (fake->count("/v1/bills/validate") < kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above lasts until eight invoices have arrived at the stalled provider, so as many
  // emissions are under way. An exact 8 also shows that none was sent twice.
  EXPECT_EQ(fake->count("/v1/bills/validate"), static_cast<std::size_t>(kSlow));

  // Both are off in their config, so they need no provider and have no reason to queue behind the
  // held ones.
  auto simulated = post("/api/factus/emitir", emission(url, false));
  auto question = post("/api/factus/estado", status_question(url, false, "SETP12"));
  // Read before the replies are examined. A 0 means that the two simulated answers overtook the
  // eight emissions, which are still waiting.
  EXPECT_EQ(answered.load(), 0) << "the simulated answers came only after the slow emissions";
  EXPECT_EQ(simulated.result_int(), 200);
  EXPECT_NE(simulated.body().find(R"("status":"MOCK")"), std::string::npos) << simulated.body();
  EXPECT_EQ(question.result_int(), 200);

  // The provider goes away: the held emissions fail and return.
  fake.reset();
  for (auto& t : slow) t.join();
  EXPECT_EQ(answered.load(), kSlow);
}

// Bounded load over loopback: 32 clients mix a fixed number of reads and writes; every
// acknowledged write must be there afterwards and the file must be sound. (The long soak of the
// same exchange lives in bench/.)
TEST_F(ServerApi, ConcurrentClientsLoseNoWrite) {
  // The primary key on client and number turns an insert executed twice into an error, so it
  // cannot pass unseen as an extra row.
  ASSERT_EQ(post("/api/execute", R"(["CREATE TABLE carga (cliente INTEGER NOT NULL, n INTEGER NOT NULL, )"
                                 R"j(PRIMARY KEY (cliente, n))"])j")
                .result_int(),
            200);
  // 32 clients with 40 writes each make 1,280 acknowledged inserts, with a read after each one.
  constexpr int kClients = 32;
  constexpr int kWritesPerClient = 40;
  std::atomic<long> acknowledged{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int id = 0; id < kClients; ++id) {
    // `id` is captured by value because the loop goes on changing it; the counters are shared by
    // reference and are atomic for that reason.
    clients.emplace_back([&, id] {
      // One connection per client serves its whole run, so this also exercises many requests in a
      // row on a kept-open connection.
      HttpConnection c(port_);
      const Headers headers{{"x-api-key", kToken}, {"Content-Type", kJson}};
      for (int n = 0; n < kWritesPerClient; ++n) {
        auto w = c.request(http::verb::post, "/api/execute",
                           R"j(["INSERT INTO carga (cliente, n) VALUES (?, ?)", [)j" + std::to_string(id) +
                               "," + std::to_string(n) + "]]",
                           headers);
        // A client stops at its first failure and counts it, and the main thread does the
        // asserting after the join. Going on would make later counts wrong and bury the first
        // cause.
        if (w.result_int() != 200) {
          ++failures;
          return;
        }
        ++acknowledged;
        // Each client reads back its own writes: all of them, and nothing else.
        auto r = c.request(http::verb::post, "/api/query",
                           R"(["SELECT count(*) AS c, max(n) AS m FROM carga WHERE cliente = ?", [)" +
                               std::to_string(id) + "]]",
                           headers);
        // After write `n` the client must see `n + 1` rows with `n` as the highest: for n = 3, a
        // count of 4 and a maximum of 3. As the key forbids repeats, that leaves exactly 0 to 3,
        // with no gap and nothing from another client.
        if (r.body() != R"([{"c":)" + std::to_string(n + 1) + R"(,"m":)" + std::to_string(n) + "}]") {
          ++failures;
          return;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(acknowledged.load(), kClients * kWritesPerClient);
  // Compared with what was acknowledged: a row missing here would be a write the client was told
  // had succeeded.
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM carga"])").body(),
            R"([{"n":)" + std::to_string(acknowledged.load()) + "}]");
  EXPECT_EQ(detail_of(post("/api/query", R"(["PRAGMA integrity_check"])")), "solo SELECT");
  EXPECT_EQ(post("/api/query", R"(["SELECT * FROM pragma_integrity_check"])").body(),
            R"([{"integrity_check":"ok"}])");

  // SIGTERM must lead to an orderly end with exit code 0. Waiting for it also makes sure that the
  // server no longer holds the file when it is opened below.
  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait_exit(), 0) << server_->final_err();
  sqlite3* db = nullptr;
  // Counts again from a fresh connection with the server gone, so the result rests on what is in
  // the database files and not on anything the process had in memory.
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM carga", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(s, 0), acknowledged.load());
  // The statement is finalized before the close, because `sqlite3_close` refuses to close a
  // connection that still has one open.
  sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace
}  // namespace qelo::test
