/*
 * Tests the connection layer against a real SQLite library, from opening a database through
 * preparing, binding and migrating to guards and limits. A fixture gives each test its own scratch
 * directory, and tests that need no file on disk open ":memory:" instead. Much of the checking
 * goes through one helper that turns a query's first value or its failure into text, so success
 * and refusal are compared the same way. Tests about reused statements and locks open several
 * connections to one file, and there the lifetimes of the connections and the order of calls are
 * part of what is tested.
 */
#include "sqlite/sqlite.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "sqlite/migrate.h"

namespace qelo::sqlite {
namespace {

namespace fs = std::filesystem;

class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and root_
    // takes its value only after the call.
    std::string pattern = (fs::temp_directory_path() / "qelo-sqlite-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  // The connections are locals of the test body, so they are closed before this runs. Removing the
  // whole directory also takes the -wal and -shm files that WAL mode puts beside a database.
  void TearDown() override { fs::remove_all(root_); }

  // The first column of the first row as text, or the failure's text.
  static std::string one(const Connection& db, const std::string& sql) {
    auto prepared = db.prepare(sql);
    if (!prepared) return "error: " + prepared.message();
    sqlite3_stmt* s = prepared->statement.get();
    int code = sqlite3_step(s);
    if (code == SQLITE_DONE) return "<none>";
    if (code != SQLITE_ROW) return "error: " + db.message();
    const auto* text = sqlite3_column_text(s, 0);
    // The text belongs to the statement. The returned string copies it before prepared is
    // destroyed.
    return text ? reinterpret_cast<const char*>(text) : "NULL";
  }

  fs::path root_;
};

TEST_F(SqliteLayer, ReadWriteConnectionsCreateTheFileWithForeignKeysAndWal) {
  auto db = Connection::open(root_ / "a.db");
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_TRUE(fs::exists(root_ / "a.db"));
  EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "wal");
  // SQLite keeps this setting per connection, not in the file, so each open has to turn it on
  // again.
  EXPECT_EQ(one(*db, "PRAGMA foreign_keys"), "1");

  // SQLite creates a missing file but not a missing directory, so this open has to fail.
  auto missing = Connection::open(root_ / "no" / "a.db");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "unable to open database file");
}

TEST_F(SqliteLayer, ReadOnlyConnectionsNeverWriteNorCreate) {
  // This must come before the writer below creates the file, as it checks that a read-only open of
  // an absent path fails and leaves nothing behind.
  EXPECT_FALSE(Connection::open(root_ / "a.db", {.access = Options::Access::read_only}).ok());
  EXPECT_FALSE(fs::exists(root_ / "a.db"));

  auto writer = Connection::open(root_ / "a.db");
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);").ok());
  auto reader = Connection::open(root_ / "a.db", {.access = Options::Access::read_only});
  ASSERT_TRUE(reader.ok()) << reader.message();
  EXPECT_EQ(one(*reader, "SELECT count(*) FROM t"), "1");
  auto refused = reader->exec("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "attempt to write a readonly database");
}

TEST_F(SqliteLayer, PreparingGivesTheFirstStatementOrALocatedFault) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());

  auto two = db->prepare("SELECT 1; SELECT 2");
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(two->statement);
  // The tail starts right after the semicolon, so the space before the second SELECT is still
  // there.
  EXPECT_STREQ(two->tail, " SELECT 2");
  // Text holding only blanks and comments is a success with a null statement, so ok() alone does
  // not mean there is something to step.
  auto none = db->prepare("  -- nada\n");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->statement);

  EXPECT_EQ(db->prepare("SELECT * FROM x WHERE").message(), "incomplete input");
  EXPECT_EQ(db->prepare("selectx").message(), R"(near "selectx": syntax error)");
  // Asking for a located message adds a place only for some faults: a missing table gets none,
  // while the missing column below does. In "SELECT nope" the name starts after six letters and a
  // space, hence offset 7.
  EXPECT_EQ(db->prepare("SELECT 1 FROM nope", ErrorText::located).message(), "no such table: nope");
  EXPECT_EQ(db->prepare("SELECT nope", ErrorText::located).message(),
            "no such column: nope in SELECT nope at offset 7");
}

TEST_F(SqliteLayer, KeptStatementsComeBackResetWithNothingBoundAndFollowTheSchema) {
  auto db = Connection::open(root_ / "a.db");
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);").ok());
  const std::string sql = "SELECT ?1 AS v, count(*) FROM t";
  sqlite3_stmt* first = nullptr;
  {
    // The inner block sets the moment of return: both kept statements are given back at its
    // closing brace, before the other connection writes.
    auto kept = db->prepare_kept(sql);
    ASSERT_TRUE(kept.ok()) << kept.message();
    first = kept->statement.get();
    ASSERT_EQ(sqlite::bind(first, 1, Value{std::int64_t{7}}), SQLITE_OK);
    // Left in the middle of its rows: given back, it must not keep a read open.
    ASSERT_EQ(sqlite3_step(first), SQLITE_ROW);
    // The same text while the first is in use: another statement.
    auto second = db->prepare_kept(sql);
    ASSERT_TRUE(second.ok());
    EXPECT_NE(second->statement.get(), first);
  }
  // A writer on another connection is not held up by a statement that was given back.
  auto other = Connection::open(root_ / "a.db");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->exec("ALTER TABLE t ADD COLUMN y; INSERT INTO t VALUES (3, 3);").ok());

  auto again = db->prepare_kept(sql);
  ASSERT_TRUE(again.ok());
  sqlite3_stmt* s = again->statement.get();
  // The schema has changed, so the statement may or may not be the same one. The old pointer is
  // only compared, never used, since it may no longer be valid.
  EXPECT_TRUE(s == first || sqlite3_stmt_busy(s) == 0);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_type(s, 0), SQLITE_NULL);  // nothing bound any more
  // Two rows from the start plus the one added after the ALTER TABLE.
  EXPECT_EQ(sqlite3_column_int(s, 1), 3);             // the other connection's row is seen

  // Texts with more than one statement keep their tail; faults are not kept.
  auto two = db->prepare_kept("SELECT 1; SELECT 2");
  ASSERT_TRUE(two.ok());
  EXPECT_STREQ(two->tail, " SELECT 2");
  // Assigning an empty value gives the statement back, so the next call with equal text can reuse
  // it.
  two = PreparedKept{};
  std::string text = "SELECT 1; SELECT 2";
  auto reused = db->prepare_kept(text);
  ASSERT_TRUE(reused.ok());
  // The tail must point into the text of this call, not into that of the earlier one. "SELECT 1;"
  // is nine characters long, hence the offset.
  EXPECT_EQ(reused->tail, text.data() + 9);
  // Asked twice so that a fault remembered from the first call would show up as a different answer
  // in the second.
  EXPECT_EQ(db->prepare_kept("SELECT nope").message(), "no such column: nope");
  EXPECT_EQ(db->prepare_kept("SELECT nope").message(), "no such column: nope");
}

TEST_F(SqliteLayer, EachValueBindsAsItsOwnKind) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  auto prepared = db->prepare("SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5), "
                              "?3, hex(?5)");
  ASSERT_TRUE(prepared.ok());
  sqlite3_stmt* s = prepared->statement.get();
  // The blob starts with a zero byte, so a binding that stopped at the first zero would not give
  // "00FF" below.
  const Value values[] = {Value{}, Value{std::int64_t{7}}, Value{2.5}, Value{std::string("ñ")},
                          Value{std::vector<std::uint8_t>{0x00, 0xFF}}};
  // SQLite numbers parameters from 1, the array from 0.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(bind(s, i + 1, values[i]), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "nullintegerrealtextblob");
  EXPECT_EQ(sqlite3_column_double(s, 1), 2.5);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), "00FF");
}

TEST_F(SqliteLayer, MigratingTwiceAppliesEachMigrationOnce) {
  auto db = Connection::open(root_ / "a.db");
  ASSERT_TRUE(db.ok());
  // Neither script can be repeated unnoticed: a second CREATE TABLE would fail, and a second
  // INSERT would make the count 2.
  std::vector<Migration> list{{1, "uno", "CREATE TABLE a (x);\n", MigrationKind::forward},
                              {2, "dos", "INSERT INTO a VALUES (1);\n", MigrationKind::forward}};
  ASSERT_TRUE(migrate(*db, list).ok());
  ASSERT_TRUE(migrate(*db, list).ok());
  EXPECT_EQ(one(*db, "SELECT count(*) FROM a"), "1");
  EXPECT_EQ(one(*db, "SELECT group_concat(description, ',') FROM _schema_migrations"), "uno,dos");
}

// What each guard lets through: "" for a statement that runs, else the text it fails with.
TEST_F(SqliteLayer, GuardsRefuseWhatCouldHarmTheFileOrTheNextCaller) {
  // One statement with the text expected under each guard, page for window_page and lan for
  // lan_client.
  struct Case {
    const char* sql;
    const char* page;
    const char* lan;
  };
  constexpr const char* kFiles = "no se permite adjuntar otras bases de datos ni escribir en otros archivos";
  constexpr const char* kTemp = "no se permiten tablas, vistas, índices ni disparadores temporales";
  const Case cases[] = {
      {"SELECT count(*) FROM t", "", ""},
      {"PRAGMA table_info(t)", "", ""},
      {"SELECT name FROM pragma_table_info('t')", "", ""},
      {"SELECT * FROM pragma_integrity_check", "", ""},
      {"PRAGMA foreign_keys", "", ""},
      {"PRAGMA user_version", "", ""},
      {"PRAGMA foreign_keys = OFF", "", "no se permite PRAGMA foreign_keys = OFF"},
      {"PRAGMA defer_foreign_keys = ON", "", "no se permite PRAGMA defer_foreign_keys = ON"},
      {"PRAGMA writable_schema = ON", "no se permite PRAGMA writable_schema = ON",
       "no se permite PRAGMA writable_schema = ON"},
      {"PRAGMA journal_mode = OFF", "no se permite PRAGMA journal_mode = OFF",
       "no se permite PRAGMA journal_mode = OFF"},
      {"PRAGMA locking_mode = EXCLUSIVE", "no se permite PRAGMA locking_mode = EXCLUSIVE",
       "no se permite PRAGMA locking_mode = EXCLUSIVE"},
      {"PRAGMA query_only = 1", "no se permite PRAGMA query_only = 1", "no se permite PRAGMA query_only = 1"},
      {"PRAGMA temp_store_directory = '/tmp'", "no se permite PRAGMA temp_store_directory = /tmp",
       "no se permite PRAGMA temp_store_directory = /tmp"},
      {"PRAGMA user_version = 7", "no se permite PRAGMA user_version = 7",
       "no se permite PRAGMA user_version = 7"},
      {"PRAGMA Main.Synchronous", "no se permite PRAGMA synchronous", "no se permite PRAGMA synchronous"},
      {"SELECT fts3_tokenizer('simple')", "no se permite la función fts3_tokenizer",
       "no se permite la función fts3_tokenizer"},
      {"SELECT fts3_tokenizer('evil', x'4141414141414141')", "no se permite la función fts3_tokenizer",
       "no se permite la función fts3_tokenizer"},
      {"CREATE VIRTUAL TABLE v USING fts5(x)", "no se permiten tablas virtuales",
       "no se permiten tablas virtuales"},
      {"ATTACH DATABASE ':memory:' AS m", kFiles, kFiles},
      {"CREATE TEMP TABLE x (a)", "", kTemp},
      {"CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", "", kTemp},
      {"BEGIN", "", "transacciones no permitidas"},
      {"SAVEPOINT s", "", "transacciones no permitidas"},
  };
  for (Guard guard : {Guard::window_page, Guard::lan_client}) {
    // Each guard gets its own file, since creating t a second time in the same one would fail.
    const fs::path file = root_ / (guard == Guard::window_page ? "page.db" : "lan.db");
    // The table is made through a separate connection with default options, which closes at the
    // end of the statement.
    ASSERT_TRUE(Connection::open(file)->exec("CREATE TABLE t (a)").ok());
    auto db = Connection::open(file, {.guard = guard});
    ASSERT_TRUE(db.ok());
    for (const auto& c : cases) {
      // Statements are prepared but never stepped, so a refusal has to come at this stage, and an
      // allowed BEGIN opens no transaction that would affect the rows after it.
      auto prepared = db->prepare(c.sql);
      const std::string got = prepared ? "" : prepared.message();
      EXPECT_EQ(got, guard == Guard::window_page ? c.page : c.lan) << c.sql;
    }
  }
}

TEST_F(SqliteLayer, EveryConnectionIsHardened) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  // The limit is 32 MiB, 32 * 1024 * 1024 = 33554432 bytes: exactly that passes and one byte more
  // fails. It also covers results built along the way, as hex doubles 20000000 bytes to 40000000
  // characters.
  EXPECT_EQ(one(*db, "SELECT length(zeroblob(33554432))"), "33554432");
  EXPECT_EQ(one(*db, "SELECT length(zeroblob(33554433))"), "error: string or blob too big");
  EXPECT_EQ(one(*db, "SELECT length(hex(zeroblob(20000000)))"), "error: string or blob too big");
  // Passing -1 to sqlite3_db_config reads a setting without changing it. Starting on at -1 makes
  // the first check fail if nothing is written to it.
  int on = -1;
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &on);
  EXPECT_EQ(on, 1);
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, -1, &on);
  EXPECT_EQ(on, 0);
  sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &on);
  EXPECT_EQ(on, 0);
  // The page may still compact its own file.
  EXPECT_TRUE(db->exec("VACUUM").ok());
}

TEST_F(SqliteLayer, LimitedStatementsStopAtTheirDeadlineOrWhenTold) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  // The recursion has no end and max needs every row, so the first step would never return unless
  // something stopped it.
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";

  db->limit(std::chrono::milliseconds(50), {});
  EXPECT_EQ(one(*db, endless), "error: la consulta superó el tiempo máximo de 50 ms y se detuvo");
  db->unlimit();

  // The flag is already set and the deadline is an hour away, so only the flag can end the query.
  // It is passed by address and outlives the call to unlimit.
  std::atomic<bool> gone{true};
  db->limit(std::chrono::hours(1), {&gone});
  EXPECT_EQ(one(*db, endless), "error: la consulta se detuvo antes de terminar");
  db->unlimit();
  // An interrupted query must leave the connection fit for the next one.
  EXPECT_EQ(one(*db, "SELECT 1"), "1");
}

TEST_F(SqliteLayer, WaitingForAnotherConnectionsLockEndsWithTheLimits) {
  auto holder = Connection::open(root_ / "a.db");
  ASSERT_TRUE(holder.ok());
  // The table is committed before BEGIN IMMEDIATE takes the write lock. The transaction is never
  // committed, so the lock lasts while holder is open.
  ASSERT_TRUE(holder->exec("CREATE TABLE t (a); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);").ok());

  auto waiting = Connection::open(root_ / "a.db", {.busy_timeout_ms = 20});
  ASSERT_TRUE(waiting.ok());
  EXPECT_EQ(waiting->exec("INSERT INTO t VALUES (2)").message(), "database is locked");

  // With a busy timeout of an hour, this returns soon only if the limits also end the wait for a
  // lock. The message is then theirs and not "database is locked".
  auto patient = Connection::open(root_ / "a.db", {.busy_timeout_ms = 3'600'000});
  ASSERT_TRUE(patient.ok());
  std::atomic<bool> gone{true};
  patient->limit(std::chrono::hours(1), {&gone});
  EXPECT_EQ(patient->exec("INSERT INTO t VALUES (3)").message(), "la consulta se detuvo antes de terminar");
  patient->unlimit();
  // Readers are never held up by the writer in WAL.
  EXPECT_EQ(one(*patient, "SELECT count(*) FROM t"), "0");
}

}  // namespace
}  // namespace qelo::sqlite
