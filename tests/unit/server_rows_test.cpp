#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "sqlite/sqlite.h"
#include "server/rows.h"

namespace qelo::server {
namespace {

json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

std::vector<json::Value> args(const std::string& array_text) {
  std::vector<json::Value> out;
  for (auto& v : parse(array_text)) out.push_back(v);
  return out;
}

class ServerRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::open(":memory:", {.own_mutex = false, .guard = sqlite::Guard::lan_client});
    ASSERT_TRUE(opened.ok()) << opened.message();
    db_.emplace(std::move(*opened));
  }

  std::string query(const std::string& sql, const std::string& arguments = "[]") {
    auto rows = query_to_json(*db_, sql, args(arguments));
    return rows.ok() ? rows->to_json() : "error: " + rows.message();
  }
  std::string execute_text(const std::string& sql, const std::string& arguments = "[]") {
    auto done = execute(*db_, sql, args(arguments));
    return done.ok() ? json::write(*done) : "error: " + done.message();
  }
  void run(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db_->handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  std::optional<sqlite::Connection> db_;
};

TEST(JsonToSqlValue, EachJsonKindBindsAsTheDocumentedSqlValue) {
  EXPECT_EQ(json_to_sql_value(parse("null")), SqlValue{});
  EXPECT_EQ(json_to_sql_value(parse("true")), SqlValue{std::int64_t{1}});
  EXPECT_EQ(json_to_sql_value(parse("false")), SqlValue{std::int64_t{0}});
  EXPECT_EQ(json_to_sql_value(parse("-9223372036854775808")),
            SqlValue{std::numeric_limits<std::int64_t>::min()});
  EXPECT_EQ(json_to_sql_value(parse("9223372036854775807")),
            SqlValue{std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(json_to_sql_value(parse("9223372036854775808")), SqlValue{9223372036854775808.0});
  EXPECT_EQ(json_to_sql_value(parse("18446744073709551615")), SqlValue{18446744073709551616.0});
  EXPECT_EQ(json_to_sql_value(parse("2.5")), SqlValue{2.5});
  EXPECT_EQ(json_to_sql_value(parse("1e2")), SqlValue{100.0});
  EXPECT_EQ(json_to_sql_value(parse("\"x\"")), SqlValue{std::string("x")});
  EXPECT_EQ(json_to_sql_value(parse(R"({"b":1,"a":[1, 2]})")), SqlValue{std::string(R"({"a":[1,2],"b":1})")});
  EXPECT_EQ(json_to_sql_value(parse(R"([1, {"z":null,"y":2.0}])")),
            SqlValue{std::string(R"([1,{"y":2.0,"z":null}])")});
}

TEST_F(ServerRows, ArgumentsBindByPositionWithTheirSqlTypes) {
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
  EXPECT_EQ(query("SELECT 3.0 AS r, 2.5 AS h, 1e999 AS inf, -1e999 AS ninf, NULL AS n, 'á' AS s, 7 AS i"),
            R"([{"h":2.5,"i":7,"inf":null,"n":null,"ninf":null,"r":3.0,"s":"á"}])");
  EXPECT_EQ(query("SELECT zeroblob(16) AS b, x'' AS e"), R"([{"b":"<blob 16 bytes>","e":"<blob 0 bytes>"}])");
  EXPECT_EQ(query("SELECT 1 AS b, 2 AS a, 3 AS b"), R"([{"a":2,"b":3}])");
  EXPECT_EQ(query("SELECT 1 WHERE 0"), "[]");
  EXPECT_EQ(query("  SELECT 1"), R"([{"1":1}])");
}

TEST_F(ServerRows, OnlyTheFirstStatementRuns) {
  run("CREATE TABLE t(a); INSERT INTO t VALUES (1)");
  EXPECT_EQ(query("SELECT a FROM t; DELETE FROM t"), R"([{"a":1}])");
  EXPECT_EQ(query("SELECT count(*) AS n FROM t"), R"([{"n":1}])");
}

TEST_F(ServerRows, ParameterCountTexts) {
  const std::string sql = "SELECT ? AS a, ? AS b";
  EXPECT_EQ(query(sql, "[1,2,3]"), "error: Wrong number of parameters passed to query. Got 3, needed 2");
  EXPECT_EQ(query(sql, "[1,2,3,4,5]"), "error: Wrong number of parameters passed to query. Got 3, needed 2");
  EXPECT_EQ(query(sql, "[1]"), "error: Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(query(sql, "[1,2]"), R"([{"a":1,"b":2}])");
  EXPECT_EQ(query("SELECT 1 AS x", "[9]"),
            "error: Wrong number of parameters passed to query. Got 1, needed 0");
  EXPECT_EQ(execute_text("SELECT 1 WHERE 0", "[9, 8]"),
            "error: Wrong number of parameters passed to query. Got 1, needed 0");
}

TEST_F(ServerRows, DatabaseErrorTexts) {
  EXPECT_EQ(query("SELECT * FROM empresa LIMIT 1"), "error: no such table: empresa");
  EXPECT_EQ(query("selectx"), "error: near \"selectx\": syntax error in selectx at offset 0");
  run("CREATE TABLE t(a)");
  EXPECT_EQ(query("SELECT b FROM t"), "error: no such column: b in SELECT b FROM t at offset 7");
}

TEST_F(ServerRows, TextThatIsNotUtf8IsReplacedAndTheConnectionStaysUsable) {
  EXPECT_EQ(query("SELECT CAST(x'41ff42' AS TEXT) AS t"),
            "[{\"t\":\"A\xEF\xBF\xBD"
            "B\"}]");
  EXPECT_EQ(query("SELECT 1 AS ok"), R"([{"ok":1}])");
}

TEST_F(ServerRows, ExecuteCountsChangesAndKeepsTheLastRowId) {
  run("CREATE TABLE p(id INTEGER PRIMARY KEY, codigo TEXT UNIQUE, n INTEGER)");
  EXPECT_EQ(execute_text("INSERT INTO p(codigo, n) VALUES (?, ?)", R"(["a", 1])"),
            R"({"rows_affected":1,"last_insert_id":1})");
  run("INSERT INTO p(codigo, n) VALUES ('b', 1), ('c', 1)");
  EXPECT_EQ(execute_text("UPDATE p SET n = 2"), R"({"rows_affected":3,"last_insert_id":3})");
  EXPECT_EQ(execute_text("SELECT 1 WHERE 0"), R"({"rows_affected":3,"last_insert_id":3})");
  EXPECT_EQ(execute_text("SELECT * FROM p"), "error: Execute returned results - did you mean to call query?");
  EXPECT_EQ(execute_text("INSERT INTO p(codigo) VALUES ('d') RETURNING id"),
            "error: Execute returned results - did you mean to call query?");
  EXPECT_EQ(query("SELECT count(*) AS n FROM p"), R"([{"n":4}])");  // RETURNING inserted all the same
  EXPECT_EQ(execute_text("INSERT INTO p(codigo) VALUES ('a')"), "error: UNIQUE constraint failed: p.codigo");
  EXPECT_EQ(execute_text("   "), "error: no hay ninguna sentencia SQL que ejecutar");
}

TEST_F(ServerRows, ExecuteNeverLeavesATransactionOpen) {
  run("CREATE TABLE t(a)");
  EXPECT_EQ(execute_text("BEGIN"), "error: transacciones no permitidas");
  EXPECT_TRUE(sqlite3_get_autocommit(db_->handle()));
  EXPECT_EQ(execute_text("SAVEPOINT s"), "error: transacciones no permitidas");
  EXPECT_TRUE(sqlite3_get_autocommit(db_->handle()));
  EXPECT_EQ(execute_text("INSERT INTO t VALUES (1)"), R"({"rows_affected":1,"last_insert_id":1})");
}

TEST_F(ServerRows, NoStatementReachesAnotherFile) {
  constexpr std::string_view kRefused =
      "error: no se permite adjuntar otras bases de datos ni escribir en otros archivos";
  EXPECT_EQ(execute_text("ATTACH DATABASE '/tmp/qelo-attach-test.db' AS other"), kRefused);
  EXPECT_EQ(execute_text("DETACH DATABASE main"), kRefused);
  EXPECT_EQ(execute_text("VACUUM INTO '/tmp/qelo-vacuum-test.db'").substr(0, 6), "error:");
  EXPECT_FALSE(std::filesystem::exists("/tmp/qelo-vacuum-test.db"));
  EXPECT_EQ(query("SELECT load_extension('/tmp/none')").substr(0, 6), "error:");
}

}  // namespace
}  // namespace qelo::server
