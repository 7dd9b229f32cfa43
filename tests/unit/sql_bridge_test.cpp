/*
 * Checks a bridge that gives a page SQL access to a local SQLite file through JSON commands and
 * brings the file's schema up to date when it is loaded. The bridge does the work on real files in
 * a temporary folder, and a second SQLite connection often reads the file afterwards to see what
 * was really stored. The earlier tests cover start-up: applying migrations, checking their
 * bookkeeping and resuming after a failure. The later ones load the database first, then send
 * commands and compare the answers and exact error texts. A database must be loaded before it can
 * be queried, and closing it ends that until the next load.
 */
#include "host/sql_bridge.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/app_paths.h"
#include "lib/migrations.h"

namespace qelo::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The prefix is part of the registered name: "qelo.db" alone is refused by a test below.
constexpr const char* kDb = "sqlite:qelo.db";

// Gives the 48 raw bytes, not hexadecimal, to match the blob column. The length is passed on
// because a digest may contain zero bytes.
std::string sha384(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha384(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Binary mode and stream buffer iterators keep the bytes as they are, whitespace included, so two
// readings can be compared exactly.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A connection of the test's own, to look at (and tamper with) what the bridge wrote.
class Inspector {
 public:
  // sqlite3_open creates a missing file on first use, so an Inspector belongs after the bridge has
  // made the database; before that it would look at an empty one.
  explicit Inspector(const fs::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
  // sqlite3_close refuses while a statement is still open, which is why rows and blob finalize
  // theirs before returning.
  ~Inspector() { sqlite3_close(db_); }
  // A copy would close the same handle twice.
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // ASSERT_EQ needs a function that returns void, and on failure it leaves only this function, not
  // the test that called it.
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message << "\n"
                                                                                     << sql;
  }

  // Every row as text columns joined by '|' (blobs as their byte count, NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (column > 0) row += '|';
        // The type is asked before the text is read: sqlite3_column_text may convert the value,
        // and after that the reported type is undefined.
        switch (sqlite3_column_type(statement, column)) {
          case SQLITE_NULL:
            row += "NULL";
            break;
          case SQLITE_BLOB:
            row += fmt::format("blob{}", sqlite3_column_bytes(statement, column));
            break;
          default:
            row += reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        }
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    return out;
  }

  std::string one(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? "<none>" : all.front();
  }

  // Returns the bytes themselves, where rows gives only their count; used to compare checksums.
  std::string blob(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    std::string out;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      // SQLite hands back a null pointer for NULL and for a blob of length zero, and a string
      // cannot be assigned from null, not even with a count of 0.
      out.assign(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Gives each test its own temporary folder and the helpers to build bridges over the real
// migrations or over altered lists.
class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qelo-sql-bridge-XXXXXX").string();
    // mkdtemp writes the final name into the string's own buffer, so root_ can be taken from
    // pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "app.qelo";  // not created: the bridge makes it
  }
  void TearDown() override { fs::remove_all(root_); }

  // Where the database is expected: the registered name without its prefix, inside the folder
  // given to the bridge.
  fs::path file() const { return folder_ / "qelo.db"; }

  // Only builds the object. The folder appears on the first successful load, which the test of
  // unregistered names depends on.
  std::unique_ptr<SqlBridge> bridge(std::vector<Migration> migrations = build_migrations()) {
    std::vector<MigrationSet> sets;
    sets.push_back(MigrationSet{kDb, std::move(migrations)});
    return std::make_unique<SqlBridge>(std::move(sets), folder_);
  }

  // Preloads a bridge over the given list and closes it again; the failure text, or "" on success.
  std::string start(std::vector<Migration> migrations = build_migrations()) {
    // The bridge is local, so its connections are closed by the time the caller opens the file or
    // starts again.
    auto opened = bridge(std::move(migrations));
    auto loaded = opened->preload({kDb});
    return loaded ? "" : loaded.message();
  }

  // Imitates a file left by a program with fewer migrations. count must not exceed the list's
  // length, as resize would then append blank entries.
  static std::vector<Migration> first(std::size_t count) {
    auto all = build_migrations();
    all.resize(count);
    return all;
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(SqlBridgeTest, FreshFileGetsEveryMigrationWithItsBookkeeping) {
  ASSERT_FALSE(fs::exists(folder_));
  ASSERT_EQ(start(), "");
  ASSERT_TRUE(fs::exists(file()));

  Inspector db(file());
  // Count, lowest and highest version. With one row per version, 29 rows from 1 to 29 leave no
  // gap. These totals and the ones below change whenever a migration is added.
  EXPECT_EQ(db.one("SELECT count(*), min(version), max(version) FROM _schema_migrations"), "29|1|29");
  EXPECT_EQ(db.one("SELECT count(*) FROM _schema_migrations WHERE success = 1 AND length(checksum) = 48 "
                   "AND typeof(checksum) = 'blob' AND execution_time >= 0 AND installed_on IS NOT NULL"),
            "29");
  for (const auto& migration : build_migrations()) {
    SCOPED_TRACE(migration.version);
    // The checksum covers the exact text of the migration, so a change of a single byte, even in a
    // line ending, shows up at a later start.
    EXPECT_EQ(
        db.blob(fmt::format("SELECT checksum FROM _schema_migrations WHERE version = {}", migration.version)),
        sha384(migration.sql));
    EXPECT_EQ(db.rows(fmt::format("SELECT description FROM _schema_migrations WHERE version = {}",
                                  migration.version)),
              std::vector<std::string>{migration.description});
  }
  // The whole schema is there.
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                   "AND name <> '_schema_migrations'"),
            "43");
  // Names beginning with sqlite_ are left out because SQLite makes such indexes itself for UNIQUE
  // and PRIMARY KEY; the 68 are those created by name.
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"),
            "68");
  EXPECT_EQ(db.one("SELECT count(*) FROM configuracion"), "23");
  // Write-ahead logging is recorded in the file, so this separate connection sees the mode that
  // the bridge chose.
  EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
}

TEST_F(SqlBridgeTest, SecondStartWritesNothing) {
  ASSERT_EQ(start(), "");
  const auto bytes = read_file(file());
  // The temporary Inspector closes at the end of this statement, so it is not holding the file
  // when the second start runs. The rows outlive it because they are copied into strings.
  const auto rows = Inspector(file()).rows("SELECT * FROM _schema_migrations ORDER BY version");

  ASSERT_EQ(start(), "");
  EXPECT_EQ(Inspector(file()).rows("SELECT * FROM _schema_migrations ORDER BY version"), rows);
  // Stricter than comparing rows: rewriting the same values, or setting a file option again with a
  // write, could alter bytes while the rows stayed equal.
  EXPECT_EQ(read_file(file()), bytes);
}

// Two cases damage two rows at once, versions 5 and 9 or 7 and 12, and expect the lower version in
// the report.
TEST_F(SqlBridgeTest, StartFailsOnTamperedBookkeeping) {
  struct Case {
    const char* name;
    const char* tamper;
    const char* report;
  };
  const Case cases[] = {
      {"checksum changed", "UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version IN (5, 9)",
       "migration 5 was previously applied but has been modified"},
      {"unknown version",
       "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) "
       "VALUES (99, 'futura', TRUE, zeroblob(48), 1)",
       "migration 99 was previously applied but is missing in the resolved migrations"},
      {"half applied", "UPDATE _schema_migrations SET success = FALSE WHERE version IN (7, 12)",
       "migration 7 is partially applied; fix and remove row from `_schema_migrations` table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an undamaged file: the damage of the previous case would otherwise stop the
    // first start.
    fs::remove_all(folder_);
    ASSERT_EQ(start(), "");
    Inspector(file()).exec(c.tamper);
    EXPECT_EQ(start(), c.report);
  }
}

TEST_F(SqlBridgeTest, ModifiedTextStopsBeforeAnythingLaterIsApplied) {
  // Versions 11 to 29 are still pending, so a bridge that applied them before checking the old
  // ones would be caught below.
  ASSERT_EQ(start(first(10)), "");
  // A re-saved text: one CR LF of migration 3 became LF.
  auto migrations = build_migrations();
  // Index 2 is version 3. The check makes sure there is a CR LF to change; without one the erase
  // would have no valid position.
  const auto crlf = migrations[2].sql.find("\r\n");
  ASSERT_NE(crlf, std::string::npos);
  // Removes only the CR. The SQL means the same, but its checksum no longer matches the stored
  // one.
  migrations[2].sql.erase(crlf, 1);

  EXPECT_EQ(start(migrations), "migration 3 was previously applied but has been modified");
  // Still 10: the stored checksums were compared before any pending migration ran.
  EXPECT_EQ(Inspector(file()).one("SELECT max(version) FROM _schema_migrations"), "10");
}

TEST_F(SqlBridgeTest, DatabaseStoppedAtVersionTenIsBroughtUpToDate) {
  ASSERT_EQ(start(first(10)), "");
  {
    // The braces close this connection before the next start opens the file.
    Inspector db(file());
    EXPECT_EQ(db.one("SELECT count(*), max(version) FROM _schema_migrations"), "10|10");
    // This table comes from a later migration, so its absence confirms that the file really has
    // the older shape before it is upgraded.
    EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE name = 'bodega'"), "0");
  }
  ASSERT_EQ(start(), "");
  Inspector db(file());
  EXPECT_EQ(
      db.one(
          "SELECT count(*), max(version) FROM _schema_migrations WHERE success = 1 AND execution_time >= 0"),
      "29|29");
  EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                   "AND name <> '_schema_migrations'"),
            "43");
}

TEST_F(SqlBridgeTest, FailingMigrationLeavesNothingOfItselfAndResumesLater) {
  // Only the text of migration 2 varies between calls. Migration 1 has to stay identical, or its
  // stored checksum would stop the second start.
  auto set = [](std::string second) {
    return std::vector<Migration>{
        {1, "uno", "CREATE TABLE a (x);\n", MigrationKind::forward},
        {2, "dos", std::move(second), MigrationKind::forward},
        {3, "tres", "CREATE TABLE c (z);\n", MigrationKind::forward},
    };
  };
  // The first two statements of migration 2 succeed and the third fails, so there is finished work
  // to undo. Table b must vanish with it, and migration 3 must not be tried.
  EXPECT_EQ(start(set("CREATE TABLE b (y);\nINSERT INTO b VALUES (1);\nINSERT INTO nope VALUES (1);\n")),
            "while executing migration 2: no such table: nope");
  {
    Inspector db(file());
    EXPECT_EQ(db.rows("SELECT version FROM _schema_migrations ORDER BY version"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(
        db.rows(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('a', 'b', 'c') ORDER BY name"),
        std::vector<std::string>{"a"});
  }

  // The next start resumes at the failed migration.
  ASSERT_EQ(start(set("CREATE TABLE b (y);\n")), "");
  // Migration 2 was accepted with a different text because its failed run left no row to compare
  // with, and b could be created again because the first one had been rolled back.
  Inspector db(file());
  EXPECT_EQ(db.rows("SELECT version FROM _schema_migrations ORDER BY version"),
            (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SqlBridgeTest, FileThatIsNotADatabaseFailsTheStartAndIsLeftAlone) {
  fs::create_directories(folder_);
  // SQLite looks at the header only when it first reads the file, so the failure can come after
  // the open itself has succeeded.
  const std::string text(4096, 'x');
  std::ofstream(file(), std::ios::binary) << text;

  EXPECT_EQ(start(),
            fmt::format("no se pudo abrir la base de datos {}: file is not a database", file().string()));
  // The content must survive byte for byte: the bridge may not replace a file it cannot read with
  // a new database.
  EXPECT_EQ(read_file(file()), text);
}

TEST_F(SqlBridgeTest, OnlyRegisteredDatabasesCanBeLoaded) {
  auto opened = bridge();
  // Another file, a path that climbs out of the folder, and the right file without its prefix: the
  // whole name has to match a registered one.
  for (const char* name : {"sqlite:otra.db", "sqlite:../qelo.db", "qelo.db"}) {
    auto loaded = opened->handle("load", json{{"db", name}});
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_EQ(loaded.message(), fmt::format("la base de datos {} no está registrada", name));
  }
  // A refused name leaves nothing on disk, not even the folder.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SqlBridgeTest, DefaultFolderIsTheApplicationFolderOfAppData) {
  const char* previous = std::getenv("APPDATA");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("APPDATA", root_.c_str(), 1);
  {
    // No folder is passed, so the bridge has to find it through APPDATA, which is already set at
    // this point.
    SqlBridge opened({MigrationSet{kDb, build_migrations()}});
    auto loaded = opened.preload({kDb});
    EXPECT_TRUE(loaded.ok()) << (loaded ? "" : loaded.message());
  }
  // The environment belongs to the whole process and other tests share it. A variable that was
  // unset is removed again, as an empty one is not the same thing.
  if (previous != nullptr) {
    setenv("APPDATA", saved.c_str(), 1);
  } else {
    unsetenv("APPDATA");
  }
  EXPECT_TRUE(fs::exists(root_ / "app.qelo" / "qelo.db"));
}

// ------------------------------------------------------------------------------------------------
// The page's operations

class SqlBridgePageTest : public SqlBridgeTest {
 protected:
  // The base SetUp comes first because bridge() needs the folder path it prepares.
  void SetUp() override {
    SqlBridgeTest::SetUp();
    bridge_ = bridge();
    auto loaded = bridge_->handle("load", json{{"db", kDb}});
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(*loaded, json(kDb));
    // One column for each storage kind. id is an INTEGER PRIMARY KEY and so the same as SQLite's
    // rowid, which lets tests compare it with the last insert id.
    ASSERT_TRUE(execute("CREATE TABLE t (id INTEGER PRIMARY KEY, nombre TEXT, n REAL, b BLOB)").ok());
  }

  // Builds the arguments as the page sends them. Without values the list is empty, not null.
  Result<json> select(const std::string& query, json values = json::array()) {
    return bridge_->handle("select", json{{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }
  Result<json> execute(const std::string& query, json values = json::array()) {
    return bridge_->handle("execute", json{{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  }
  // For queries that should succeed. A failure is reported here and gives a null JSON, so the
  // caller's comparison fails too instead of reading a missing answer.
  json rows(const std::string& query, json values = json::array()) {
    auto answer = select(query, std::move(values));
    EXPECT_TRUE(answer.ok()) << answer.message();
    return answer ? *answer : json();
  }
  // For queries that should fail. The "<ok> " mark keeps an unexpected success from passing as an
  // error text and shows what was answered.
  std::string error(const Result<json>& answer) {
    return answer ? "<ok> " + answer->dump() : answer.message();
  }

  std::unique_ptr<SqlBridge> bridge_;
};

TEST_F(SqlBridgePageTest, NumberedPlaceholdersTakeTheNthValue) {
  ASSERT_TRUE(execute("INSERT INTO t (id, nombre) VALUES (5, 'antes'), (2, 'otro')").ok());
  // $2 stands before $1 in the text, so binding in order of appearance would swap the values and
  // the update would find no row.
  auto updated = execute("UPDATE t SET nombre = $2 WHERE id = $1", json{5, "x"});
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ((*updated)[0], 1);
  EXPECT_EQ(rows("SELECT id, nombre FROM t ORDER BY id"),
            json::parse(R"([{"id":2,"nombre":"otro"},{"id":5,"nombre":"x"}])"));

  // One value serves three uses of $1. The braces build a JSON array, so json{7} is the list [7].
  EXPECT_EQ(rows("SELECT $1 AS a, $1 + 1 AS b, $1 AS c", json{7}), json::parse(R"([{"a":7,"b":8,"c":7}])"));
  // $2 is null because the list says so; $3 is null because the list has only two entries.
  EXPECT_EQ(rows("SELECT $1 AS a, $3 AS c, $2 AS b", json{1, nullptr}),
            json::parse(R"([{"a":1,"b":null,"c":null}])"));
  // $10 must be read as ten, not as $1 followed by a zero.
  EXPECT_EQ(rows("SELECT $10 AS diez, $1 AS uno, $2 AS dos", json{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
            json::parse(R"([{"diez":10,"uno":1,"dos":2}])"));
  EXPECT_EQ(rows("SELECT ?2 AS b, ?1 AS a", json{"p", "q"}), json::parse(R"([{"a":"p","b":"q"}])"));
  // SQLite has no boolean storage, so true and false come back as 1 and 0.
  EXPECT_EQ(rows("SELECT $1 AS verdad, $2 AS falso", json{true, false}),
            json::parse(R"([{"verdad":1,"falso":0}])"));
}

// The page's `execute` runs a statement that gives rows to its end and answers it as the write it
// was, as the browser's engine does (the data layer sends both the same statements): it never
// fails after writing.
TEST_F(SqlBridgePageTest, ExecuteAnswersAStatementThatGivesRowsAsTheWriteItWas) {
  // RETURNING yields one row per inserted record. Stepping only to the first would leave the
  // statement unfinished, so it is run through before the answer is made.
  auto inserted = execute("INSERT INTO t (nombre) VALUES ($1), ($2) RETURNING id", json{"a", "b"});
  ASSERT_TRUE(inserted.ok()) << inserted.message();
  // Rows changed, then the last insert id: two rows went in, and the second got id 2.
  EXPECT_EQ(*inserted, json::parse("[2, 2]"));
  auto updated = execute("UPDATE t SET n = 1 RETURNING id");
  ASSERT_TRUE(updated.ok()) << updated.message();
  EXPECT_EQ((*updated)[0], 2);
  EXPECT_TRUE(execute("SELECT 1").ok());
  EXPECT_EQ(rows("SELECT id, n FROM t ORDER BY id"), json::parse(R"([{"id":1,"n":1.0},{"id":2,"n":1.0}])"));
}

// SQLite itself accepts these forms, so the bridge has to tell them from numbered ones. $nombre
// starts like $1, and it is found even after a valid marker.
TEST_F(SqlBridgePageTest, NamedParametersAreRefused) {
  struct Case {
    const char* query;
    const char* name;
  };
  for (const auto& c : {Case{"SELECT :nombre", ":nombre"}, Case{"SELECT @nombre", "@nombre"},
                        Case{"SELECT $1, $nombre", "$nombre"}}) {
    EXPECT_EQ(
        error(select(c.query, json{1})),
        fmt::format("el parámetro con nombre {} no está admitido; use marcadores numerados ($1, $2, ...)",
                    c.name));
  }
  EXPECT_EQ(error(select("SELECT $0", json{1})),
            "el marcador $0 no es válido; los marcadores empiezan en $1");
  // An object has no matching SQLite value. It is refused, not turned into text, and the count
  // below shows that no row was written.
  EXPECT_EQ(error(execute("INSERT INTO t (nombre) VALUES ($1)", json{json{{"a", 1}}})),
            "el valor $1 no es un número, un texto ni null; no se puede usar en la consulta");
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
}

TEST_F(SqlBridgePageTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  auto first = execute("INSERT INTO t (nombre) VALUES ($1)", json{"uno"});
  auto second = execute("INSERT INTO t (nombre) VALUES ($1), ($2)", json{"dos", "tres"});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, json::parse("[1,1]"));
  EXPECT_EQ(*second, json::parse("[2,3]"));

  auto all = execute("UPDATE t SET n = 1.5");
  ASSERT_TRUE(all.ok());
  // Only the first element is compared: an UPDATE does not set the last insert id, so the second
  // is left over from an earlier insert.
  EXPECT_EQ((*all)[0], 3);
  auto none = execute("UPDATE t SET nombre = 'x' WHERE id = $1", json{99});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)[0], 0);
  // A statement that is no INSERT, UPDATE or DELETE changes no rows, whatever came before it.
  ASSERT_TRUE(execute("UPDATE t SET n = 2").ok());
  auto created = execute("CREATE TABLE u (x)");
  ASSERT_TRUE(created.ok());
  // SQLite's own change counter keeps the 3 of the UPDATE above, since a CREATE does not reset it;
  // passing it on unchecked would give 3 here.
  EXPECT_EQ((*created)[0], 0);
  auto selected = execute("SELECT * FROM t");
  ASSERT_TRUE(selected.ok());
  EXPECT_EQ((*selected)[0], 0);
}

TEST_F(SqlBridgePageTest, DeletingAnInvoiceCascadesToItsLinesAndPayments) {
  ASSERT_TRUE(
      execute("INSERT INTO factura (numero, consecutivo, fecha) VALUES ('F-1', 1, '2025-01-01')").ok());
  ASSERT_TRUE(
      execute(
          "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) "
          "VALUES (1, 'a', 1, 10, 10, 10), (1, 'b', 2, 5, 10, 10)")
          .ok());
  ASSERT_TRUE(execute("INSERT INTO pago (factura_id, medio, monto) VALUES (1, 'efectivo', 20)").ok());

  auto deleted = execute("DELETE FROM factura WHERE id = $1", json{1});
  ASSERT_TRUE(deleted.ok()) << deleted.message();
  EXPECT_EQ((*deleted)[0], 1);  // the cascaded rows are not the statement's own
  // SQLite normally leaves foreign keys off on a new connection, so the cascade happens only if
  // enforcement was switched on for this one.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM factura_item) AS items, (SELECT count(*) FROM pago) AS pagos"),
            json::parse(R"([{"items":0,"pagos":0}])"));

  // References are enforced too.
  EXPECT_EQ(error(execute("INSERT INTO pago (factura_id, medio, monto) VALUES (42, 'efectivo', 1)")),
            "FOREIGN KEY constraint failed");
}

TEST_F(SqlBridgePageTest, TheForeignKeySwitchIsThePagesAndFileSettingsAreNot) {
  // Replacing whole tables: enforcement off, a parent cleared without touching its children.
  ASSERT_TRUE(
      execute("INSERT INTO factura (numero, consecutivo, fecha) VALUES ('F-1', 1, '2025-01-01')").ok());
  ASSERT_TRUE(execute("INSERT INTO pago (factura_id, medio, monto) VALUES (1, 'efectivo', 20)").ok());
  // The setting belongs to the connection, not to the file. It reaches the DELETE below only
  // because both calls use the same connection.
  ASSERT_TRUE(execute("PRAGMA foreign_keys = OFF").ok());
  ASSERT_TRUE(execute("DELETE FROM factura").ok());
  // The payment still points to the deleted invoice: with enforcement off there is neither a
  // cascade nor an error.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM pago"), json::parse(R"([{"n":1}])"));
  ASSERT_TRUE(execute("PRAGMA foreign_keys = ON").ok());
  EXPECT_EQ(rows("SELECT name FROM pragma_table_info($1) ORDER BY cid LIMIT 1", json{"pago"}),
            json::parse(R"([{"name":"id"}])"));

  EXPECT_EQ(error(execute("PRAGMA writable_schema = ON")), "no se permite PRAGMA writable_schema = ON");
  EXPECT_EQ(error(execute("PRAGMA journal_mode = DELETE")), "no se permite PRAGMA journal_mode = DELETE");
  EXPECT_EQ(error(select("SELECT fts3_tokenizer('simple')")), "no se permite la función fts3_tokenizer");
  EXPECT_EQ(error(execute("ATTACH DATABASE ':memory:' AS otra")),
            "no se permite adjuntar otras bases de datos ni escribir en otros archivos");
  // Read through another connection: the refused change of journal mode did not reach the file.
  EXPECT_EQ(Inspector(file()).one("PRAGMA journal_mode"), "wal");
}

// The program's connections let no function that is not harmless run inside the schema (views,
// triggers): a trigger that used one would fail every write that sets it off, a sale among them.
// Every trigger of the schema is set off here, on the program's own connection.
TEST_F(SqlBridgePageTest, EveryTriggerOfTheSchemaRunsOnTheProgramsConnection) {
  ASSERT_TRUE(execute("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (1, '900', 'A', 'comun')").ok());
  // The quotation marks in the name must survive being packed into JSON further down, and
  // cloud_synced starts at 1 so that the first update really changes it.
  ASSERT_TRUE(execute("INSERT INTO cliente (id, empresa_id, tipo_documento, numero_documento, nombre, cloud_synced) "
                      "VALUES (1, 1, 'CC', '1', 'Ana \"la\" de Cali', 1)")
                  .ok());
  ASSERT_TRUE(execute("INSERT INTO producto (id, empresa_id, codigo, nombre, tipo, precio_venta, cloud_synced) "
                      "VALUES (1, 1, 'P1', 'Café', 'producto', 1000, 1)")
                  .ok());
  ASSERT_TRUE(execute("INSERT INTO gasto (id, empresa_id, sync_uid, fecha, categoria, total, cloud_synced) "
                      "VALUES (1, 1, 'g-1', '2026-12-01', 'arriendo', 500, 1)")
                  .ok());
  // The first update takes cloud_synced from 1 to 0 and the second finds it already 0, so the
  // triggers' conditions are met with both starting values. Table names cannot be bound as values,
  // so they are formatted into the text.
  for (const char* tabla : {"cliente", "producto", "gasto"}) {
    auto changed = execute(fmt::format("UPDATE {} SET cloud_synced = 0 WHERE id = 1", tabla));
    ASSERT_TRUE(changed.ok()) << tabla << ": " << changed.message();
    ASSERT_TRUE(execute(fmt::format("UPDATE {} SET cloud_synced = 0 WHERE id = 1", tabla)).ok()) << tabla;
  }
  // The copy is read back as the cloud sync reads it.
  const json copia = rows(
      "SELECT (SELECT json_group_object(v.columna, v.valor) FROM nube_base_valor v "
      "WHERE v.tabla = b.tabla AND v.fila_id = b.fila_id) AS valores FROM nube_base b WHERE b.tabla = 'cliente'");
  // Two updates ran, and there is still a single copy for the customer.
  ASSERT_EQ(copia.size(), 1u);
  // The column holds JSON as text, so it is parsed first; comparing objects makes the key order
  // irrelevant. Fields that were not filled in appear as null and are not left out.
  EXPECT_EQ(json::parse(copia[0]["valores"].get<std::string>()),
            (json{{"tipo_documento", "CC"}, {"numero_documento", "1"}, {"nombre", "Ana \"la\" de Cali"},
                  {"email", nullptr}, {"telefono", nullptr}}));
  // The 5 for cliente are the five fields compared above.
  EXPECT_EQ(rows("SELECT tabla, count(*) AS n FROM nube_base_valor GROUP BY tabla ORDER BY tabla"),
            json::parse(R"([{"tabla":"cliente","n":5},{"tabla":"gasto","n":8},{"tabla":"producto","n":7}])"));
  // The copies go in two ways: the product's when it is marked as synced again, the other two when
  // their row is deleted. Both tables have to end up empty.
  ASSERT_TRUE(execute("UPDATE producto SET cloud_synced = 1").ok());
  ASSERT_TRUE(execute("DELETE FROM cliente").ok());
  ASSERT_TRUE(execute("DELETE FROM gasto").ok());
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM nube_base) AS copias, (SELECT count(*) FROM nube_base_valor) AS valores"),
            json::parse(R"([{"copias":0,"valores":0}])"));

  // The units sold follow the invoice lines.
  ASSERT_TRUE(
      execute("INSERT INTO factura (id, numero, consecutivo, fecha) VALUES (1, 'F-1', 1, '2026-12-01')").ok());
  auto line = execute(
      "INSERT INTO factura_item (factura_id, producto_id, descripcion, cantidad, precio_unitario, subtotal, total) "
      "VALUES (1, 1, 'Café', 2, 1000, 2000, 2000)");
  ASSERT_TRUE(line.ok()) << line.message();
  // Going from 2 to 3 units must leave 3 sold. A trigger that added the new quantity without
  // taking off the old one would give 5.
  ASSERT_TRUE(execute("UPDATE factura_item SET cantidad = 3").ok());
  EXPECT_EQ(rows("SELECT cantidad FROM producto_vendido WHERE producto_id = 1"), json::parse(R"([{"cantidad":3.0}])"));
  ASSERT_TRUE(execute("DELETE FROM factura_item").ok());
  // The row stays with a total of 0; it is not removed with the last line.
  EXPECT_EQ(rows("SELECT cantidad FROM producto_vendido WHERE producto_id = 1"), json::parse(R"([{"cantidad":0.0}])"));
}

TEST_F(SqlBridgePageTest, RowsKeepColumnNamesAndValueKinds) {
  ASSERT_TRUE(execute("INSERT INTO t (id, nombre, n, b) VALUES (1, 'ñandú', 3.0, x'00ff10')").ok());
  const json answer = rows("SELECT id, nombre AS etiqueta, n, b, NULL AS nada, 2.5 AS medio FROM t");
  ASSERT_EQ(answer.size(), 1u);
  const json& row = answer[0];
  // The kinds are checked apart from the values because JSON comparison treats 3 and 3.0 as equal.
  EXPECT_TRUE(row["id"].is_number_integer());
  EXPECT_EQ(row["etiqueta"], "ñandú");
  EXPECT_FALSE(row.contains("nombre"));
  EXPECT_TRUE(row["n"].is_number_float());  // a REAL keeps its fractional form
  EXPECT_EQ(row["n"].get<double>(), 3.0);
  // Bytes become a list of numbers: 00, ff and 10 in hexadecimal are 0, 255 and 16.
  EXPECT_EQ(row["b"], json::parse("[0,255,16]"));
  EXPECT_TRUE(row["nada"].is_null());
  EXPECT_EQ(row["medio"].get<double>(), 2.5);

  // Bound values come back with their own kind.
  EXPECT_EQ(rows("SELECT $1 AS f, typeof($1) AS tipo", json{3.0})[0]["tipo"], "real");
  // Kind matters to the SQL: 3 / 2 is 1 with integers and 1.5 with reals.
  EXPECT_EQ(rows("SELECT $1 AS i, typeof($1) AS tipo", json{3})[0]["tipo"], "integer");
  // No match is an empty list, not null and not an error.
  EXPECT_EQ(rows("SELECT * FROM t WHERE id = $1", json{99}), json::array());
}

TEST_F(SqlBridgePageTest, TextThatIsNotUtf8ShowsOneReplacementPerBadRun) {
  // A stray byte, then a three-byte sequence cut after its second byte.
  ASSERT_TRUE(execute("INSERT INTO t (id, nombre) VALUES (1, CAST(x'41ff42e282' AS TEXT))").ok());
  // 41 is A, ff becomes one mark, 42 is B, and e2 82 together become one mark because they are the
  // start of a single unfinished character.
  EXPECT_EQ(rows("SELECT nombre FROM t")[0]["nombre"], "A\uFFFDB\uFFFD");
}

TEST_F(SqlBridgePageTest, OneStatementPerCall) {
  // SQLite compiles only the first statement and points to the rest, so a bridge that ignored the
  // remainder would insert the row and silently drop the DELETE.
  EXPECT_EQ(error(execute("INSERT INTO t (nombre) VALUES ('a'); DELETE FROM t")),
            "solo se admite una sentencia SQL por llamada; la consulta contiene más de una");
  EXPECT_EQ(error(select("SELECT 1; SELECT 2")),
            "solo se admite una sentencia SQL por llamada; la consulta contiene más de una");
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));  // nothing of it ran

  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside the string; a plain literal would end there. SQLite
  // also stops reading at it, so the text behind it has to be noticed separately.
  EXPECT_EQ(error(execute("SELECT 1\0; DELETE FROM t"s)),
            "solo se admite una sentencia SQL por llamada; la consulta contiene más de una");

  // Comments, spaces and spare semicolons after the statement do not count as a second one.
  EXPECT_TRUE(select("SELECT 1 AS uno; -- fin\n  ").ok());
  EXPECT_TRUE(select("SELECT 1 AS uno;;").ok());
  EXPECT_EQ(error(select("  -- nada\n")), "la consulta no contiene ninguna sentencia SQL");
}

TEST_F(SqlBridgePageTest, FailuresAnswerTheEngineText) {
  // The engine's message arrives without a prefix or an error code.
  EXPECT_EQ(error(select("SELECT * FROM nope")), "no such table: nope");
  EXPECT_EQ(error(execute("INSERT INTO factura (numero) VALUES ('x')")),
            "NOT NULL constraint failed: factura.consecutivo");
  ASSERT_TRUE(execute("INSERT INTO configuracion (clave, valor) VALUES ('k1', 'a')").ok());
  EXPECT_EQ(error(execute("INSERT INTO configuracion (clave, valor) VALUES ('k1', 'b')")),
            "UNIQUE constraint failed: configuracion.clave");
  // The failed insert left the earlier value in place.
  EXPECT_EQ(rows("SELECT valor FROM configuracion WHERE clave = $1", json{"k1"}),
            json::parse(R"([{"valor":"a"}])"));
}

TEST_F(SqlBridgePageTest, ArgumentsAndLifecycle) {
  // A missing or wrongly typed argument is reported with its own name and the command's, before
  // any SQL is run.
  EXPECT_EQ(error(bridge_->handle("select", json{{"db", kDb}})),
            "invalid args `query` for command `select`: command select missing required key query");
  EXPECT_EQ(error(bridge_->handle("execute", json{{"query", "SELECT 1"}})),
            "invalid args `db` for command `execute`: command execute missing required key db");
  EXPECT_EQ(error(bridge_->handle("select", json{{"db", kDb}, {"query", "SELECT 1"}, {"values", "x"}})),
            "invalid args `values` for command `select`: invalid type: string, expected a sequence");
  EXPECT_TRUE(
      bridge_->handle("select", json{{"db", kDb}, {"query", "SELECT 1"}}).ok());  // values default to []
  EXPECT_EQ(error(bridge_->handle("vacuum", json::object())), "Command plugin:sql|vacuum not found");

  auto closed = bridge_->handle("close", json{{"db", kDb}});
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(*closed, json(true));
  // A closed database is told apart from an unknown one: the text says it is not loaded, where an
  // unknown name is said not to be registered.
  EXPECT_EQ(error(select("SELECT 1")), "la base de datos sqlite:qelo.db no está cargada");
  // Closing twice is an error, not a silent success.
  EXPECT_EQ(error(bridge_->handle("close", json{{"db", kDb}})),
            "la base de datos sqlite:qelo.db no está cargada");

  // Loading again reopens the same migrated file: the table made earlier is still there.
  ASSERT_TRUE(bridge_->handle("load", json{{"db", kDb}}).ok());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
  // Loading again ran no migration a second time; the bookkeeping still has its 29 rows.
  EXPECT_EQ(Inspector(file()).one("SELECT count(*) FROM _schema_migrations"), "29");
}

// A group of statements in one `execute` call, as the page's transactions send them.
TEST_F(SqlBridgePageTest, StatementGroupAnswersInOrderAndStopsAtTheFirstFailure) {
  // The same command as a single call, with "statements" in place of "query" and "values".
  auto group = [&](json statements) {
    return bridge_->handle("execute", json{{"db", kDb}, {"statements", std::move(statements)}});
  };
  // rows asks for the result rows; without it the item answers the pair of numbers, as execute
  // does.
  auto item = [](const std::string& query, json values = json::array(), bool rows = false) {
    return json{{"query", query}, {"values", std::move(values)}, {"rows", rows}};
  };

  // Every answer in order: selects as rows, the others as [rowsAffected, lastInsertId].
  auto committed =
      group(json::array({item("BEGIN IMMEDIATE"), item("INSERT INTO t (id, nombre) VALUES (7, $1)", {"a"}),
                         item("UPDATE t SET n = $2 WHERE id = $1", {7, 2.5}),
                         item("SELECT id, nombre, n FROM t", json::array(), true), item("COMMIT")}));
  ASSERT_TRUE(committed.ok()) << committed.message();
  // A single key means that only "results" is there; an "error" key would make it 2.
  ASSERT_EQ(committed->size(), 1u);  // no error
  auto& results = (*committed)["results"];
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0][0], 0);  // BEGIN changes nothing (its last insert id is the connection's)
  results.erase(0);
  // UPDATE and COMMIT repeat 7 because the last insert id stays with the connection until another
  // insert changes it; COMMIT itself changes 0 rows.
  EXPECT_EQ(results, json::parse(R"([[1,7],[1,7],[{"id":7,"n":2.5,"nombre":"a"}],[0,7]])"));
  // Another connection sees only committed rows, so this confirms that COMMIT took effect.
  EXPECT_EQ(Inspector(file()).rows("SELECT id, nombre, n FROM t"), std::vector<std::string>{"7|a|2.5"});

  // A failure in the middle: the statements before it answered, its text as a single call gives
  // it, nothing after it ran (the COMMIT included), and the page's ROLLBACK leaves no row.
  auto failed =
      group(json::array({item("BEGIN IMMEDIATE"), item("INSERT INTO t (id, nombre) VALUES (8, 'b')"),
                         item("INSERT INTO t (id, nombre) VALUES (7, 'repetida')"),
                         item("INSERT INTO t (id, nombre) VALUES (9, 'c')"), item("COMMIT")}));
  // The call succeeds although a statement failed: the error travels beside the results, so that
  // the page learns how far the group got.
  ASSERT_TRUE(failed.ok()) << failed.message();
  // BEGIN gives [0,7], with the id left from the first group; row 8 gives [1,8]; then id 7
  // collides, and row 9 and COMMIT are never reached.
  EXPECT_EQ(*failed, json::parse(R"({"results":[[0,7],[1,8]],"error":"UNIQUE constraint failed: t.id"})"));
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"),
            json::parse(R"([{"n":2}])"));  // still inside the transaction
  ASSERT_TRUE(execute("ROLLBACK").ok());
  // Row 8 had been inserted and answered, and it is still gone after the rollback.
  EXPECT_EQ(Inspector(file()).rows("SELECT id FROM t ORDER BY id"), std::vector<std::string>{"7"});

  // Each item is still one statement, and refused like a single call.
  EXPECT_EQ(
      *group(json::array({item("SELECT 1; SELECT 2", json::array(), true)})),
      json::parse(
          R"({"results":[],"error":"solo se admite una sentencia SQL por llamada; la consulta contiene más de una"})"));

  // A malformed group runs nothing, not even its well-formed first item.
  struct Case {
    const char* name;
    json statements;
    const char* text;
  };
  const Case cases[] = {
      {"not a list", json::object(),
       "invalid args `statements` for command `execute`: invalid type: object, expected a sequence"},
      {"an item without query",
       json::array({item("INSERT INTO t (id) VALUES (20)"), json{{"values", json::array()}}}),
       "invalid args `query` for command `execute`: command execute missing required key query"},
      {"an item that is no map", json::array({item("INSERT INTO t (id) VALUES (20)"), "SELECT 1"}),
       "invalid args `statements` for command `execute`: invalid type: string, expected a map"},
      {"rows not a boolean",
       json::array({item("INSERT INTO t (id) VALUES (20)"), json{{"query", "SELECT 1"}, {"rows", 1}}}),
       "invalid args `rows` for command `execute`: invalid type: number, expected a boolean"},
      {"values not a list",
       json::array({item("INSERT INTO t (id) VALUES (20)"), json{{"query", "SELECT 1"}, {"values", "x"}}}),
       "invalid args `values` for command `execute`: invalid type: string, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error(group(c.statements)), c.text);
  }
  // The lists above start with a valid insert of id 20. Finding no such row shows that the whole
  // group is checked before its first statement runs.
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t WHERE id = 20"), json::parse(R"([{"n":0}])"));
  // An empty group does nothing and answers no result.
  EXPECT_EQ(*group(json::array()), json::parse(R"({"results":[]})"));
}

// Commits only append to the write-ahead log; the log still reaches the file, copied by the
// bridge's own checkpoint thread, and the file reads back whole.
TEST_F(SqlBridgePageTest, TheLogReachesTheFileWithoutTheCommitsCopyingIt) {
  const auto size_before = fs::file_size(file());
  const std::string text(3000, 'x');
  // One transaction around the inserts makes the log grow through a single commit instead of 1500.
  ASSERT_TRUE(execute("BEGIN").ok());
  for (int i = 0; i < 1500; ++i) ASSERT_TRUE(execute("INSERT INTO t (nombre) VALUES ($1)", json{text}).ok()) << i;
  ASSERT_TRUE(execute("COMMIT").ok());
  // 1500 rows of 3000 characters are 4,500,000 bytes, well above these 3,145,728, so the file can
  // pass the mark even if the end of the log has not been copied yet.
  constexpr std::uintmax_t kWritten = 3 * 1024 * 1024;
  // The checkpoint thread gets there in its own time; a bridge that never copies the log is
  // ended by the run's own time limit.
  while (fs::file_size(file()) < size_before + kWritten) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(fs::file_size(file()), size_before + kWritten);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t WHERE length(nombre) = 3000"), json::parse(R"([{"n":1500}])"));
  bridge_->close_all();
  EXPECT_FALSE(fs::exists(file().string() + "-wal"));  // the page's connection, closing last, took it
  Inspector inspector(file());
  EXPECT_EQ(inspector.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The window answers a short read on its own thread; anything that writes, takes long or is not
// a plain read goes through `handle`, and a read stopped half-way leaves the page's transaction
// as it was.
TEST_F(SqlBridgePageTest, OnlyShortReadsAreAnsweredHere) {
  // An empty optional means the read was not answered here and has to go through handle. A present
  // one holds the full answer, rows or error, reached within the 2 ms allowed.
  auto here = [&](const std::string& query, json values = json::array()) {
    return bridge_->try_select_here(json{{"db", kDb}, {"query", query}, {"values", std::move(values)}},
                                    std::chrono::milliseconds(2));
  };
  ASSERT_TRUE(execute("INSERT INTO t (id, nombre) VALUES (1, 'uno')").ok());
  auto read = here("SELECT nombre FROM t WHERE id = $1", json{1});
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->ok()) << read->message();
  // Two steps: the first star opens the optional, the second the result inside it.
  EXPECT_EQ(**read, json::parse(R"([{"nombre":"uno"}])"));
  auto bad = here("SELECT nada FROM t");
  ASSERT_TRUE(bad.has_value());
  // A faulty query counts as answered, with the same text that the normal path gives.
  EXPECT_EQ(bad->message(), error(select("SELECT nada FROM t")));

  // RETURNING makes this look like a read because it gives rows. It must be turned down before it
  // runs; the row checked below still says 'uno'.
  EXPECT_FALSE(here("UPDATE t SET nombre = 'dos' RETURNING id").has_value());
  EXPECT_FALSE(bridge_->try_select_here(json{{"db", "sqlite:otra.db"}, {"query", "SELECT 1"}},
                                        std::chrono::milliseconds(2))
                   .has_value());
  EXPECT_EQ(rows("SELECT nombre FROM t"), json::parse(R"([{"nombre":"uno"}])"));

  ASSERT_TRUE(execute("BEGIN").ok());
  ASSERT_TRUE(execute("INSERT INTO t (id, nombre) VALUES (2, 'en curso')").ok());
  // The recursion has no end, so only the time limit can stop it. It runs inside an open
  // transaction to show that stopping it does not undo the insert before it.
  EXPECT_FALSE(here("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c")
                   .has_value());
  ASSERT_TRUE(execute("COMMIT").ok());
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t"), json::parse(R"([{"n":2}])"));
}

TEST_F(SqlBridgePageTest, CallsFromManyThreadsAreSerialised) {
  constexpr int kThreads = 8;
  constexpr int kInserts = 40;
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed. The
  // checks themselves stay on the main thread.
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kInserts; ++i) {
        const std::string name = fmt::format("{}-{}", t, i);
        auto inserted = execute("INSERT INTO t (nombre) VALUES ($1)", json{name});
        // The id answered must be this thread's own row, not one inserted meanwhile by another.
        auto back = inserted ? select("SELECT nombre FROM t WHERE id = $1", json{(*inserted)[1]}) : inserted;
        // If the insert and the reading of its id were not one step under the bridge's lock, the
        // id could belong to another thread's row and the name would differ.
        if (!back || back->size() != 1 || (*back)[0]["nombre"] != name)
          ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  // 8 threads with 40 inserts give 320 for both counts: no row was lost and no name was stored
  // twice. The doubled braces are literal ones for fmt.
  EXPECT_EQ(rows("SELECT count(*) AS n, count(DISTINCT nombre) AS d FROM t"),
            json::parse(fmt::format(R"([{{"n":{0},"d":{0}}}])", kThreads * kInserts)));
}

}  // namespace
}  // namespace qelo::host
