/*
 * Checks the path of an SQL text from a client's JSON arguments to the JSON answer. Arguments are
 * converted to SQL values, bound by position and run through query_to_json for reading or execute
 * for writing, against an in-memory database opened with the guard for LAN clients. The fixture
 * turns results and errors alike into one string, so a test states the exact outcome in a single
 * comparison. Tables are created through the raw SQLite handle, apart from the functions under
 * test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "sqlite/sqlite.h"
#include "server/rows.h"

namespace qelo::server {
namespace {

// A text that does not parse marks the test as failed but still returns a value, so the caller can
// go on.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

std::vector<json::Value> args(const std::string& array_text) {
  std::vector<json::Value> out;
  // The parsed array is a temporary that the range-for keeps alive until the loop ends; its
  // elements are copied out.
  for (auto& v : parse(array_text)) out.push_back(v);
  return out;
}

// Each test gets a new database that starts empty, so tables and counters do not carry over from
// one test to the next.
class ServerRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::open(":memory:", {.own_mutex = false, .guard = sqlite::Guard::lan_client});
    ASSERT_TRUE(opened.ok()) << opened.message();
    // The connection is opened in SetUp, after the fixture is constructed, so the member is an
    // optional filled by a move.
    db_.emplace(std::move(*opened));
  }

  // Failures come back with an "error: " prefix, which keeps them distinct from the JSON of a
  // success.
  std::string query(const std::string& sql, const std::string& arguments = "[]") {
    auto rows = query_to_json(*db_, sql, args(arguments));
    return rows.ok() ? rows->to_json() : "error: " + rows.message();
  }
  std::string execute_text(const std::string& sql, const std::string& arguments = "[]") {
    auto done = execute(*db_, sql, args(arguments));
    return done.ok() ? json::write(*done) : "error: " + done.message();
  }
  // sqlite3_exec accepts several statements in one text, which query and execute_text refuse.
  void run(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db_->handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  std::optional<sqlite::Connection> db_;
};

TEST(JsonToSqlValue, EachJsonKindBindsAsTheDocumentedSqlValue) {
  EXPECT_EQ(json_to_sql_value(parse("null")), SqlValue{});
  // SQLite has no boolean type, so true and false bind as 1 and 0.
  EXPECT_EQ(json_to_sql_value(parse("true")), SqlValue{std::int64_t{1}});
  EXPECT_EQ(json_to_sql_value(parse("false")), SqlValue{std::int64_t{0}});
  EXPECT_EQ(json_to_sql_value(parse("-9223372036854775808")),
            SqlValue{std::numeric_limits<std::int64_t>::min()});
  EXPECT_EQ(json_to_sql_value(parse("9223372036854775807")),
            SqlValue{std::numeric_limits<std::int64_t>::max()});
  // One past the largest 64-bit signed integer no longer fits, so the number becomes a real.
  EXPECT_EQ(json_to_sql_value(parse("9223372036854775808")), SqlValue{9223372036854775808.0});
  // 2^64 - 1 has no exact double; the nearest is 2^64, which is the value expected.
  EXPECT_EQ(json_to_sql_value(parse("18446744073709551615")), SqlValue{18446744073709551616.0});
  EXPECT_EQ(json_to_sql_value(parse("2.5")), SqlValue{2.5});
  // Written with an exponent, a whole number is still a real.
  EXPECT_EQ(json_to_sql_value(parse("1e2")), SqlValue{100.0});
  EXPECT_EQ(json_to_sql_value(parse("\"x\"")), SqlValue{std::string("x")});
  // Objects and arrays bind as compact JSON text with their keys sorted, so two spellings of the
  // same object store the same text. A real keeps its decimal point, as 2.0 does below.
  EXPECT_EQ(json_to_sql_value(parse(R"({"b":1,"a":[1, 2]})")), SqlValue{std::string(R"({"a":[1,2],"b":1})")});
  EXPECT_EQ(json_to_sql_value(parse(R"([1, {"z":null,"y":2.0}])")),
            SqlValue{std::string(R"([1,{"y":2.0,"z":null}])")});
}

TEST_F(ServerRows, ArgumentsBindByPositionWithTheirSqlTypes) {
  // Rows are written with their keys sorted, hence the t columns before the v columns. The boolean
  // comes back as the integer 1.
  EXPECT_EQ(
      query("SELECT typeof(?1) AS t1, ?1 AS v1, typeof(?2) AS t2, ?2 AS v2, typeof(?3) AS t3, ?3 AS v3, "
            "typeof(?4) AS t4, typeof(?5) AS t5, ?5 AS v5",
            R"([1, 2.5, "x", null, true])"),
      R"([{"t1":"integer","t2":"real","t3":"text","t4":"null","t5":"integer","v1":1,"v2":2.5,"v3":"x","v5":1}])");
  EXPECT_EQ(query("SELECT typeof(?) AS t, ? = 18446744073709551616.0 AS same",
                  "[18446744073709551615, 18446744073709551615]"),
            R"([{"same":1,"t":"real"}])");
  EXPECT_EQ(query("SELECT ? AS j", R"([{"b":1,"a":[1,2]}])"), R"([{"j":"{\"a\":[1,2],\"b\":1}"}])");
}

TEST_F(ServerRows, ColumnValuesConvertByStorageType) {
  // 1e999 overflows to infinity, which JSON cannot express, so it is given as null. 3.0 stays
  // distinct from an integer.
  EXPECT_EQ(query("SELECT 3.0 AS r, 2.5 AS h, 1e999 AS inf, -1e999 AS ninf, NULL AS n, 'á' AS s, 7 AS i"),
            R"([{"h":2.5,"i":7,"inf":null,"n":null,"ninf":null,"r":3.0,"s":"á"}])");
  EXPECT_EQ(query("SELECT zeroblob(16) AS b, x'' AS e"), R"([{"b":"<blob 16 bytes>","e":"<blob 0 bytes>"}])");
  // When two columns share a name, the later value wins: b is 3, not 1.
  EXPECT_EQ(query("SELECT 1 AS b, 2 AS a, 3 AS b"), R"([{"a":2,"b":3}])");
  EXPECT_EQ(query("SELECT 1 WHERE 0"), "[]");
  // A column without an alias takes its expression's text as its name, here "1".
  EXPECT_EQ(query("  SELECT 1"), R"([{"1":1}])");
}

// Only one statement of a text is ever run: a text with more is refused whole, so that nobody is
// answered for statements that never ran. What may follow the one statement runs nothing.
TEST_F(ServerRows, OneStatementPerText) {
  run("CREATE TABLE t(a); INSERT INTO t VALUES (1)");
  const std::string more = "error: " + std::string(kMoreThanOneStatement);
  struct Case {
    bool reads;  // query_to_json rather than execute
    const char* sql;
    std::string outcome;
  };
  // What follows the first statement decides the outcome. White space, comments, even an unclosed
  // one, and empty statements are allowed. Anything else refuses the text, including an "x" that
  // is not valid SQL and a SELECT hidden behind a comment and a bare semicolon. The rows share one
  // table, and the reads that expect a = 1 come after the refused updates.
  const Case cases[] = {
      {true, "SELECT a FROM t; DELETE FROM t", more},
      {false, "UPDATE t SET a = 2; UPDATE t SET a = 3", more},
      {false, "INSERT INTO t VALUES (5);INSERT INTO t VALUES (6)", more},
      {true, "SELECT a FROM t; -- x\n; SELECT 2", more},
      {false, "UPDATE t SET a = 9 /* c */ ; x", more},
      {true, "SELECT a FROM t;", R"([{"a":1}])"},
      {true, "SELECT a FROM t ; \n\t", R"([{"a":1}])"},
      {true, "SELECT a FROM t; -- fin", R"([{"a":1}])"},
      {true, "SELECT a FROM t -- fin", R"([{"a":1}])"},
      {true, "SELECT a FROM t; /* fin */ ;", R"([{"a":1}])"},
      {true, "SELECT a FROM t; /* sin cerrar", R"([{"a":1}])"},
      {false, "UPDATE t SET a = a;", R"({"rows_affected":1,"last_insert_id":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reads ? query(c.sql) : execute_text(c.sql), c.outcome) << c.sql;
  }
  EXPECT_EQ(query("SELECT a FROM t"), R"([{"a":1}])");  // nothing of a refused text ran
}

TEST_F(ServerRows, ParameterCountTexts) {
  const std::string sql = "SELECT ? AS a, ? AS b";
  EXPECT_EQ(query(sql, "[1,2,3]"), "error: Wrong number of parameters passed to query. Got 3, needed 2");
  // Counting stops at the first argument too many, so five arguments for two parameters also
  // report "Got 3".
  EXPECT_EQ(query(sql, "[1,2,3,4,5]"), "error: Wrong number of parameters passed to query. Got 3, needed 2");
  EXPECT_EQ(query(sql, "[1]"), "error: Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(query(sql, "[1,2]"), R"([{"a":1,"b":2}])");
  EXPECT_EQ(query("SELECT 1 AS x", "[9]"),
            "error: Wrong number of parameters passed to query. Got 1, needed 0");
  run("CREATE TABLE sin_parametros(a)");
  // The same rule with no parameters: two arguments are reported as one.
  EXPECT_EQ(execute_text("UPDATE sin_parametros SET a = 1 WHERE 0", "[9, 8]"),
            "error: Wrong number of parameters passed to query. Got 1, needed 0");
}

TEST_F(ServerRows, DatabaseErrorTexts) {
  EXPECT_EQ(query("SELECT * FROM empresa LIMIT 1"), "error: no such table: empresa");
  EXPECT_EQ(query("selectx"), "error: near \"selectx\": syntax error in selectx at offset 0");
  run("CREATE TABLE t(a)");
  // The offset counts from the start of the SQL: "SELECT " is seven characters, so b stands at 7.
  EXPECT_EQ(query("SELECT b FROM t"), "error: no such column: b in SELECT b FROM t at offset 7");
}

TEST_F(ServerRows, TextThatIsNotUtf8IsReplacedAndTheConnectionStaysUsable) {
  // The byte FF is not valid UTF-8 and becomes U+FFFD, written EF BF BD. The literal is split
  // before the B because a hex escape would otherwise take that letter as another digit.
  EXPECT_EQ(query("SELECT CAST(x'41ff42' AS TEXT) AS t"),
            "[{\"t\":\"A\xEF\xBF\xBD"
            "B\"}]");
  EXPECT_EQ(query("SELECT 1 AS ok"), R"([{"ok":1}])");
}

TEST_F(ServerRows, ExecuteCountsWhatItsOwnStatementDid) {
  run("CREATE TABLE p(id INTEGER PRIMARY KEY, codigo TEXT UNIQUE, n INTEGER)");
  EXPECT_EQ(execute_text("INSERT INTO p(codigo, n) VALUES (?, ?)", R"(["a", 1])"),
            R"({"rows_affected":1,"last_insert_id":1})");
  run("INSERT INTO p(codigo, n) VALUES ('b', 1), ('c', 1)");
  // The connection's counts still hold the last INSERT's: a statement that inserted nothing, or
  // changed nothing, says so.
  EXPECT_EQ(execute_text("UPDATE p SET n = 2"), R"({"rows_affected":3,"last_insert_id":0})");
  // With several rows inserted, the id reported is the last one's.
  EXPECT_EQ(execute_text("INSERT INTO p(id, codigo) VALUES (9, 'x'), (10, 'y')"),
            R"({"rows_affected":2,"last_insert_id":10})");
  EXPECT_EQ(execute_text("CREATE TABLE q(a)"), R"({"rows_affected":0,"last_insert_id":0})");
  EXPECT_EQ(execute_text("UPDATE p SET n = 3 WHERE 0"), R"({"rows_affected":0,"last_insert_id":0})");
  // An upsert that updates inserts nothing; a trigger's own rows are not the statement's.
  EXPECT_EQ(execute_text("INSERT INTO p(id, codigo) VALUES (9, 'x') ON CONFLICT(id) DO UPDATE SET n = 7"),
            R"({"rows_affected":1,"last_insert_id":0})");
  // The trigger writes two rows for each one deleted, yet the DELETE below must report one row and
  // no inserted id.
  run("CREATE TABLE bitacora(m); CREATE TRIGGER tr AFTER DELETE ON p BEGIN INSERT INTO bitacora VALUES (old.id); "
      "INSERT INTO bitacora VALUES (old.id); END");
  EXPECT_EQ(execute_text("DELETE FROM p WHERE id = 10"), R"({"rows_affected":1,"last_insert_id":0})");
  EXPECT_EQ(execute_text("DROP TABLE q"), R"({"rows_affected":0,"last_insert_id":0})");
  // A statement that gives rows runs not at all, whether it would give any: a refusal is never
  // for work done.
  for (const char* gives_rows : {"SELECT * FROM p", "SELECT 1 WHERE 0", "INSERT INTO p(codigo) VALUES ('d') RETURNING id",
                                 "UPDATE p SET n = 8 RETURNING n", "DELETE FROM p RETURNING id"}) {
    EXPECT_EQ(execute_text(gives_rows), "error: Execute returned results - did you mean to call query?") << gives_rows;
  }
  // Shows that the refused statements did nothing. Five rows were inserted and one deleted, which
  // leaves 4. The largest n is the upsert's 7; had the UPDATE with RETURNING run, it would be 8.
  EXPECT_EQ(query("SELECT count(*) AS n, max(n) AS most FROM p"), R"([{"most":7,"n":4}])");
  EXPECT_EQ(execute_text("INSERT INTO p(codigo) VALUES ('a')"), "error: UNIQUE constraint failed: p.codigo");
  EXPECT_EQ(execute_text("   "), "error: no hay ninguna sentencia SQL que ejecutar");
}

TEST_F(ServerRows, ExecuteNeverLeavesATransactionOpen) {
  run("CREATE TABLE t(a)");
  EXPECT_EQ(execute_text("BEGIN"), "error: transacciones no permitidas");
  // Autocommit is on only while no transaction is open.
  EXPECT_TRUE(sqlite3_get_autocommit(db_->handle()));
  EXPECT_EQ(execute_text("SAVEPOINT s"), "error: transacciones no permitidas");
  EXPECT_TRUE(sqlite3_get_autocommit(db_->handle()));
  // An ordinary write still works after the refusals.
  EXPECT_EQ(execute_text("INSERT INTO t VALUES (1)"), R"({"rows_affected":1,"last_insert_id":1})");
}

// A statement the server will not run is the client's to change (its own words, a 4xx); one the
// engine failed is not. An earlier refusal on the connection never colours a later failure.
TEST_F(ServerRows, RefusalsAreToldApartFromEngineFailures) {
  run("CREATE TABLE t(a)");
  // The smallest 64-bit integer has no positive counterpart, so abs fails while the statement
  // runs, not when it is compiled. It is written as a subtraction because 9223372036854775808
  // alone would be read as a real.
  const std::string overflow = "SELECT abs(-9223372036854775807 - 1) AS a";
  struct Case {
    bool reads;
    std::string sql;
    std::string text;
    bool refusal;
  };
  // The order matters, since all the rows use the same connection. Each overflow comes after a
  // refusal, and the second follows one directly, so a refusal remembered from an earlier
  // statement would show as a wrong flag.
  const Case cases[] = {
      {false, "PRAGMA journal_mode = DELETE", "no se permite PRAGMA journal_mode = DELETE", true},
      {false, "BEGIN", "transacciones no permitidas", true},
      {false, "CREATE TEMP TABLE x(a)", "no se permiten tablas, vistas, índices ni disparadores temporales", true},
      {false, "CREATE VIRTUAL TABLE v USING fts5(a)", "no se permiten tablas virtuales", true},
      {false, "ATTACH ':memory:' AS m", "no se permite adjuntar otras bases de datos ni escribir en otros archivos",
       true},
      {true, "SELECT load_extension('x')", "no se permite la función load_extension", true},
      {false, "UPDATE t SET a = 1; UPDATE t SET a = 2", std::string(kMoreThanOneStatement), true},
      {true, "SELECT a FROM nada", "no such table: nada", false},
      {true, overflow, "integer overflow", false},
      {false, "PRAGMA foreign_keys = OFF", "no se permite PRAGMA foreign_keys = OFF", true},
      // The same text again: compiled already, it fails while it runs, and that is the engine's.
      {true, overflow, "integer overflow", false},
  };
  for (const auto& c : cases) {
    // The two calls return different result types, so only their error is carried out of the
    // branches.
    std::optional<Error> error;
    if (c.reads) {
      auto rows = query_to_json(*db_, c.sql, {});
      if (!rows) error = rows.error();
    } else {
      auto done = execute(*db_, c.sql, {});
      if (!done) error = done.error();
    }
    ASSERT_TRUE(error) << c.sql;
    EXPECT_EQ(error->message, c.text) << c.sql;
    // Asked with the connection as well as the error, before the next row runs anything on it.
    EXPECT_EQ(is_refusal(*db_, *error), c.refusal) << c.sql;
  }
}

TEST_F(ServerRows, NoStatementReachesAnotherFile) {
  constexpr std::string_view kRefused =
      "error: no se permite adjuntar otras bases de datos ni escribir en otros archivos";
  EXPECT_EQ(execute_text("ATTACH DATABASE '/tmp/qelo-attach-test.db' AS other"), kRefused);
  EXPECT_EQ(execute_text("DETACH DATABASE main"), kRefused);
  // Only the prefix is compared, so the wording of this refusal is left open. The check below
  // makes sure that no file was written.
  EXPECT_EQ(execute_text("VACUUM INTO '/tmp/qelo-vacuum-test.db'").substr(0, 6), "error:");
  EXPECT_FALSE(std::filesystem::exists("/tmp/qelo-vacuum-test.db"));
  EXPECT_EQ(query("SELECT load_extension('/tmp/none')").substr(0, 6), "error:");
}

}  // namespace
}  // namespace qelo::server
