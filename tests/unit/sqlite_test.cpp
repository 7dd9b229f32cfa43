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
    std::string pattern = (fs::temp_directory_path() / "qelo-sqlite-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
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
    return text ? reinterpret_cast<const char*>(text) : "NULL";
  }

  fs::path root_;
};

TEST_F(SqliteLayer, ReadWriteConnectionsCreateTheFileWithForeignKeysAndWal) {
  auto db = Connection::open(root_ / "a.db");
  ASSERT_TRUE(db.ok()) << db.message();
  EXPECT_TRUE(fs::exists(root_ / "a.db"));
  EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(*db, "PRAGMA foreign_keys"), "1");

  auto missing = Connection::open(root_ / "no" / "a.db");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "unable to open database file");
}

TEST_F(SqliteLayer, ReadOnlyConnectionsNeverWriteNorCreate) {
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
  EXPECT_STREQ(two->tail, " SELECT 2");
  auto none = db->prepare("  -- nada\n");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->statement);

  EXPECT_EQ(db->prepare("SELECT * FROM x WHERE").message(), "incomplete input");
  EXPECT_EQ(db->prepare("selectx").message(), R"(near "selectx": syntax error)");
  EXPECT_EQ(db->prepare("SELECT 1 FROM nope", ErrorText::located).message(), "no such table: nope");
  EXPECT_EQ(db->prepare("SELECT nope", ErrorText::located).message(),
            "no such column: nope in SELECT nope at offset 7");
}

TEST_F(SqliteLayer, EachValueBindsAsItsOwnKind) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.ok());
  auto prepared = db->prepare("SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5), "
                              "?3, hex(?5)");
  ASSERT_TRUE(prepared.ok());
  sqlite3_stmt* s = prepared->statement.get();
  const Value values[] = {Value{}, Value{std::int64_t{7}}, Value{2.5}, Value{std::string("ñ")},
                          Value{std::vector<std::uint8_t>{0x00, 0xFF}}};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(bind(s, i + 1, values[i]), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "nullintegerrealtextblob");
  EXPECT_EQ(sqlite3_column_double(s, 1), 2.5);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), "00FF");
}

TEST_F(SqliteLayer, MigratingTwiceAppliesEachMigrationOnce) {
  auto db = Connection::open(root_ / "a.db");
  ASSERT_TRUE(db.ok());
  std::vector<Migration> list{{1, "uno", "CREATE TABLE a (x);\n", MigrationKind::forward},
                              {2, "dos", "INSERT INTO a VALUES (1);\n", MigrationKind::forward}};
  ASSERT_TRUE(migrate(*db, list).ok());
  ASSERT_TRUE(migrate(*db, list).ok());
  EXPECT_EQ(one(*db, "SELECT count(*) FROM a"), "1");
  EXPECT_EQ(one(*db, "SELECT group_concat(description, ',') FROM _schema_migrations"), "uno,dos");
}

}  // namespace
}  // namespace qelo::sqlite
