// Applies the migration texts to a fresh SQLite file, the way the desktop does (foreign keys
// on, one transaction per migration), and compares the result with the schema written by hand in
// tests/fixtures/schema.txt: every column, key, reference, CHECK list and named index, the seeded
// rows and settings, and which statements may be run a second time.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace {

// Upper end of the loops over versions, which start at 1. A new migration needs this number raised
// and a further entry in expected_statements(), which is read by version.
constexpr int kMigrationCount = 29;

using Text = std::optional<std::string>;  // a column value; nullopt is SQL NULL
using Row = std::vector<Text>;

// Reads in binary mode so that the engine gets the bytes as stored, CR LF included. A file that
// cannot be read records a failure and gives an empty text, which the engine would then run as no
// statements at all.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The version is padded to three digits, so version 7 reads 007.sql.
std::string migration_text(int version) {
  return read_bytes(std::filesystem::path(QELO_SOURCE_DIR) / "migrations" /
                    fmt::format("{:03d}.sql", version));
}

// Puts the separator only between parts: "a" and "b" with "," give "a,b", and an empty list gives
// an empty text.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Keeps empty parts in the middle but yields none after a final separator: "a,,b" gives three
// parts, "a,b," gives two, and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Owns a new directory and removes it with its contents at the end of its life. Copying is off
// because two owners would remove the same tree. Declare it before a Database that lives in it, so
// that the connection is closed before the file goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters in place, so it needs a writable string,
    // and the path is taken only after the call.
    auto pattern = (std::filesystem::temp_directory_path() / "qelo-schema-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code, remove_all reports a file system failure through it instead of throwing
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Owns one SQLite connection. exec() returns an error as text because several tests expect a
// statement to fail, while query() records a test failure because a read is expected to work.
// Copying is off, since two objects would close the same handle.
class Database {
 public:
  explicit Database(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file;
    }
    // Durability is not under test; without syncs the many small transactions stay fast.
    exec("PRAGMA synchronous = OFF");
  }
  // sqlite3_close_v2 takes a null handle as well as one left by a failed open, so the constructor
  // need not clean up when it reports an error.
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Empty on success, else the engine's message.
  std::string exec(const std::string& sql) {
    char* message = nullptr;
    // Runs all the statements in the text in turn and stops at the first that fails. Those before
    // it stay in force unless an enclosing transaction is rolled back, which is what apply() adds.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    // The message lives in memory of SQLite's allocator, so it is copied before it is freed.
    std::string error = message != nullptr ? message : "error";
    sqlite3_free(message);
    return error;
  }

  // One migration in its own transaction, as the desktop bookkeeping runs it.
  std::string apply(int version) {
    if (auto error = exec("BEGIN"); !error.empty()) return error;
    auto error = exec(migration_text(version));
    exec(error.empty() ? "COMMIT" : "ROLLBACK");
    return error;
  }

  // Returns all rows with each value in SQLite's text form, so an integer 1 is "1" and a real 19
  // is "19.0". Only the first statement of the text is run. If it cannot be prepared, the failure
  // is recorded and the result is empty.
  std::vector<Row> query(const std::string& sql) {
    std::vector<Row> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // A null pointer here means SQL NULL, which is kept as nullopt so that it stays distinct
        // from an empty text. The bytes are copied at once because the pointer does not outlast
        // the next step of the statement.
        const auto* value = sqlite3_column_text(statement, i);
        row.push_back(value == nullptr ? Text{} : Text{reinterpret_cast<const char*>(value)});
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
  }

  // Gives the first column of the first row. An SQL NULL, a result without rows and a failed query
  // all come back as the word "NULL".
  std::string scalar(const std::string& sql) {
    const auto rows = query(sql);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string("NULL") : *rows[0][0];
  }

  // Reflects the latest call on this connection, so it has to be read before another statement is
  // run.
  int extended_errcode() const { return sqlite3_extended_errcode(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// ---- the hand-written schema ----

struct Column {
  std::string name;
  std::string type;
  bool not_null = false;
  std::string default_value;  // as PRAGMA table_info reports it, "-" for none
  // 0 for a column outside the primary key, otherwise its place in the key counted from 1, so a
  // key of two columns has 1 and 2.
  int primary_key = 0;
  bool operator==(const Column&) const = default;
};

// googletest prints a mismatch through this operator; without it a failed comparison would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << c.name << ' ' << c.type << (c.not_null ? " NOT NULL" : "") << " default=" << c.default_value
             << " pk=" << c.primary_key;
}

// The index name is the key of the map that holds these, not a member. A WHERE clause or a sort
// direction is not recorded, so this comparison does not see them; whole_schema() keeps the full
// SQL.
struct Index {
  std::string table;
  bool unique = false;
  std::string columns;  // comma-separated, in key order
  bool operator==(const Index&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Index& i) {
  return out << i.table << (i.unique ? " unique " : " plain ") << i.columns;
}

// The expected schema as read from the fixture. Tables, indexes, keys and references sit in sorted
// containers, so their order in the file does not matter. The columns of a table are in a vector
// because their order is part of what is compared.
struct Schema {
  std::map<std::string, std::vector<Column>> tables;
  std::map<std::string, Index> indexes;
  std::set<std::tuple<std::string, std::string, std::string>> keys;  // table, pk|u, columns
  // Table, its column, the table referred to, the column there, and the action on delete with "_"
  // in place of blanks.
  std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>> references;
  // From (table, column) to the accepted values in declared order. The first value also serves
  // try_insert() as a filler for a required column.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> checks;
  // Pairs of table and column that must accept any text, so that a CHECK added to one of them is
  // noticed.
  std::vector<std::pair<std::string, std::string>> unchecked;
};

// Reads the fixture line by line. A line that starts with a blank is a column of the latest
// "table" line; the others are told apart by their first word together with their number of
// fields. A line that fits no form fails the test instead of being dropped, so a slip in the
// fixture cannot quietly weaken the comparison.
Schema load_schema_fixture() {
  Schema schema;
  std::ifstream in(std::filesystem::path(QELO_FIXTURES_DIR) / "schema.txt");
  EXPECT_TRUE(in) << "missing tests/fixtures/schema.txt";
  std::string line;
  std::string table;
  while (std::getline(in, line)) {
    // The comment goes before the line is split, so a line with nothing else on it has no fields
    // and is skipped. This also means that a line which gets past that check has at least one
    // character for line[0].
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.empty()) continue;
    if (line[0] == ' ') {
      EXPECT_EQ(f.size(), 5u) << line;
      // The expectation above only records the failure; leaving the line here keeps the code from
      // reading fields that are not there.
      if (f.size() != 5) continue;
      // A line such as "  id INTEGER nn - 1" gives a required column without default, first in the
      // primary key. A third field other than "nn" makes the column nullable, and the last field
      // must be a number because std::stoi throws on anything else.
      schema.tables[table].push_back({f[0], f[1], f[2] == "nn", f[3], std::stoi(f[4])});
    } else if (f[0] == "table" && f.size() == 2) {
      table = f[1];
      EXPECT_FALSE(schema.tables.contains(table)) << "table listed twice: " << table;
      // Indexing creates the entry, so a table is known even before its first column line. The
      // check for a repeated table has to come before this.
      schema.tables[table];
    } else if (f[0] == "index" && f.size() == 5) {
      schema.indexes[f[1]] = {f[2], f[3] == "unique", f[4]};
    } else if (f[0] == "key" && f.size() == 4) {
      schema.keys.emplace(f[1], f[2], f[3]);
    } else if (f[0] == "fk" && f.size() == 6) {
      schema.references.emplace(f[1], f[2], f[3], f[4], f[5]);
    } else if (f[0] == "check" && f.size() == 4) {
      // The values form one field with commas between them, so a value can hold neither a blank
      // nor a comma.
      schema.checks[{f[1], f[2]}] = split(f[3], ',');
    } else if (f[0] == "nocheck" && f.size() == 3) {
      schema.unchecked.emplace_back(f[1], f[2]);
    } else {
      ADD_FAILURE() << "unreadable fixture line: " << line;
    }
  }
  return schema;
}

// ---- reading the schema back from the database ----

std::vector<std::string> user_tables(Database& db) {
  // In LIKE an underscore matches any character, so it is escaped to leave out just the names that
  // begin with "sqlite_". Two bookkeeping tables are left out by name. The order by name is the
  // order of the keys in a std::map, which lets the result be compared with the fixture's tables
  // directly.
  std::vector<std::string> names;
  for (const auto& row :
       db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                "ESCAPE '\\' AND name NOT IN ('_schema_migrations', '_schema_version') ORDER BY name")) {
    names.push_back(*row[0]);
  }
  return names;
}

std::vector<Column> columns_of(Database& db, const std::string& table) {
  std::vector<Column> columns;
  for (const auto& r : db.query(fmt::format("PRAGMA table_info('{}')", table))) {
    columns.push_back({*r[1], r[2].value_or(""), *r[3] == "1", r[4].value_or("-"), std::stoi(*r[5])});
  }
  return columns;
}

std::string index_columns(Database& db, const std::string& index) {
  std::vector<std::string> names;
  for (const auto& r : db.query(fmt::format("PRAGMA index_info('{}')", index))) names.push_back(*r[2]);
  return join(names, ",");
}

// Named indexes (made by CREATE INDEX), by name.
std::map<std::string, Index> named_indexes(Database& db) {
  std::map<std::string, Index> indexes;
  for (const auto& table : user_tables(db)) {
    for (const auto& r : db.query(fmt::format("PRAGMA index_list('{}')", table))) {
      if (*r[3] == "c") indexes[*r[1]] = {table, *r[2] == "1", index_columns(db, *r[1])};
    }
  }
  return indexes;
}

// Gives a test the finished schema. googletest builds a new object for each test, so rows and
// settings changed by one test do not reach another. The members are built in the order of their
// declaration and destroyed in reverse: the file needs the directory first, and the connection
// closes before the directory is removed.
class MigratedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.exec("PRAGMA foreign_keys = ON"), "");
    for (int version = 1; version <= kMigrationCount; ++version) {
      // A fatal failure in SetUp keeps the test body from running on a half-built schema.
      ASSERT_EQ(db_.apply(version), "") << "migration " << version;
    }
  }

  TempDir dir_;
  Database db_{dir_.path() / "qelo.db"};
  Schema schema_ = load_schema_fixture();
};

TEST_F(MigratedDatabase, HasEveryTableWithEveryColumnInItsStoredOrder) {
  const auto tables = user_tables(db_);
  EXPECT_EQ(tables.size(), 43u);
  EXPECT_EQ(schema_.tables.size(), 43u);
  std::vector<std::string> expected_names;
  // The map hands out its names sorted, the same order in which user_tables() lists them.
  for (const auto& [name, columns] : schema_.tables) expected_names.push_back(name);
  EXPECT_EQ(tables, expected_names);

  for (const auto& [table, expected] : schema_.tables) {
    SCOPED_TRACE(table);
    const auto actual = columns_of(db_, table);
    EXPECT_EQ(actual.size(), expected.size());
    // Stops at the shorter of the two lists so that neither is read past its end; a difference in
    // length has already been reported above.
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
      EXPECT_EQ(actual[i], expected[i]) << "column " << i;
    }
  }
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'view'"), "0");
  // The only triggers keep the units sold per product in step with the invoice lines, and the copy
  // of each customer, product and expense as this device and the cloud last shared it.
  EXPECT_EQ(db_.query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<Row>{{"trg_nube_al_dia_cliente", "cliente"},
                              {"trg_nube_al_dia_gasto", "gasto"},
                              {"trg_nube_al_dia_producto", "producto"},
                              {"trg_nube_baja_cliente", "cliente"},
                              {"trg_nube_baja_gasto", "gasto"},
                              {"trg_nube_baja_producto", "producto"},
                              {"trg_nube_base_cliente", "cliente"},
                              {"trg_nube_base_gasto", "gasto"},
                              {"trg_nube_base_producto", "producto"},
                              {"trg_nube_cambio_cliente", "cliente"},
                              {"trg_nube_cambio_gasto", "gasto"},
                              {"trg_nube_cambio_producto", "producto"},
                              {"trg_producto_vendido_alta", "factura_item"},
                              {"trg_producto_vendido_baja", "factura_item"},
                              {"trg_producto_vendido_cambio", "factura_item"}}));
}

TEST_F(MigratedDatabase, HasTheSixtyFourNamedIndexesOnTheirColumns) {
  const auto actual = named_indexes(db_);
  EXPECT_EQ(actual.size(), 68u);
  EXPECT_EQ(schema_.indexes.size(), 68u);
  // The comparison runs both ways. This loop finds indexes that are missing or differ from the
  // fixture, and the loop after it finds indexes the fixture does not list.
  for (const auto& [name, expected] : schema_.indexes) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << "missing index " << name;
      continue;
    }
    EXPECT_EQ(found->second, expected) << name;
  }
  for (const auto& [name, index] : actual)
    EXPECT_TRUE(schema_.indexes.contains(name)) << "unexpected index " << name;
}

TEST_F(MigratedDatabase, KeysAndReferencesAreTheDesignedOnes) {
  std::set<std::tuple<std::string, std::string, std::string>> keys;
  std::set<std::tuple<std::string, std::string, std::string, std::string, std::string>> references;
  for (const auto& table : user_tables(db_)) {
    for (const auto& r : db_.query(fmt::format("PRAGMA index_list('{}')", table))) {
      // Takes the indexes that named_indexes() leaves out. A single INTEGER PRIMARY KEY column is
      // the rowid itself and has no index, so such a key does not appear here; it is covered by
      // the primary_key member of the column comparison.
      if (*r[3] != "c") keys.emplace(table, *r[3], index_columns(db_, *r[1]));
    }
    for (const auto& r : db_.query(fmt::format("PRAGMA foreign_key_list('{}')", table))) {
      auto on_delete = *r[6];
      for (auto& c : on_delete) c = c == ' ' ? '_' : c;
      references.emplace(table, *r[3], *r[2], r[4].value_or("(primary key)"), on_delete);
    }
  }
  EXPECT_EQ(keys, schema_.keys);
  EXPECT_EQ(references, schema_.references);
}

// Inserts one row into `table` whose `column` holds `value` and whose other required columns hold
// acceptable values; the row is rolled back. Returns the engine's extended result code.
int try_insert(Database& db, const Schema& schema, const std::string& table, const std::string& column,
               const std::string& value) {
  // The column under test comes first and is skipped in the loop, so it is named once. The value
  // is put between apostrophes unchanged and must not contain one itself.
  std::vector<std::string> names = {column};
  std::vector<std::string> values = {"'" + value + "'"};
  for (const auto& c : schema.tables.at(table)) {
    // Leaves out columns the engine can fill on its own, by NULL or by their default. What remains
    // is the smallest row that can be accepted, so a refusal points to the value under test.
    if (c.name == column || !c.not_null || c.default_value != "-") continue;
    names.push_back(c.name);
    // A required column with a list of its own gets the first value of that list; a plain 'x'
    // would be refused by that other CHECK and hide the result. Columns without a list get 'x' for
    // TEXT and 1 for other types.
    if (const auto check = schema.checks.find({table, c.name}); check != schema.checks.end()) {
      values.push_back("'" + check->second.front() + "'");
    } else {
      values.push_back(c.type == "TEXT" ? "'x'" : "1");
    }
  }
  // Undoing the row lets the many tries run on one database without meeting each other's unique
  // keys. ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE is needed to end
  // it.
  db.exec("SAVEPOINT intento");
  const auto error =
      db.exec(fmt::format("INSERT INTO {} ({}) VALUES ({})", table, join(names, ", "), join(values, ", ")));
  // Read before the rollback, which is a new call on the connection and would replace the code.
  const int code = error.empty() ? SQLITE_OK : db.extended_errcode();
  db.exec("ROLLBACK TO intento");
  db.exec("RELEASE intento");
  return code;
}

// Every "CHECK (column IN ('a', 'b'))" of the stored table definitions (which include the columns
// added later), as (table, column) -> values.
std::map<std::pair<std::string, std::string>, std::vector<std::string>> declared_checks(Database& db) {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> checks;
  // Group 1 is the column, group 2 everything up to the next closing parenthesis, so a listed
  // value cannot contain one. Blanks and line breaks are accepted between the words, and letter
  // case does not matter. A CHECK of another form, such as a range, is not matched.
  const std::regex check(R"(CHECK\s*\(\s*(\w+)\s+IN\s*\(([^)]*)\)\s*\))", std::regex::icase);
  for (const auto& table : user_tables(db)) {
    const auto sql =
        db.scalar(fmt::format("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '{}'", table));
    for (std::sregex_iterator it(sql.begin(), sql.end(), check), end; it != end; ++it) {
      std::vector<std::string> values;
      for (auto value : split((*it)[2].str(), ',')) {
        // Turns "'a', 'b'" into a and b by dropping blanks and apostrophes from each piece.
        value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '\''; }),
                    value.end());
        values.push_back(value);
      }
      checks[{table, (*it)[1].str()}] = values;
    }
  }
  return checks;
}

TEST_F(MigratedDatabase, DeclaresExactlyTheDesignedCheckLists) {
  // Comparing the whole maps catches a missing list, an extra one, and values that differ or come
  // in another order.
  EXPECT_EQ(declared_checks(db_), schema_.checks);
  // The fixed count guards against both sides losing the same list.
  EXPECT_EQ(schema_.checks.size(), 30u);
}

TEST_F(MigratedDatabase, CheckListsAcceptTheirValuesAndRefuseOthers) {
  // References are not what is tested here; rows of parent tables are not needed.
  ASSERT_EQ(db_.exec("PRAGMA foreign_keys = OFF"), "");
  for (const auto& [where, allowed] : schema_.checks) {
    const auto& [table, column] = where;
    SCOPED_TRACE(table + "." + column);
    for (const auto& value : allowed)
      EXPECT_EQ(try_insert(db_, schema_, table, column, value), SQLITE_OK) << value;
    // The extended code sets a refusal by CHECK apart from one by NOT NULL or UNIQUE, which would
    // also reject the row but say nothing about the list.
    EXPECT_EQ(try_insert(db_, schema_, table, column, "valor_fuera_de_lista"), SQLITE_CONSTRAINT_CHECK);
    // The lists are case-sensitive.
    EXPECT_EQ(try_insert(db_, schema_, table, column, allowed.front() + "X"), SQLITE_CONSTRAINT_CHECK);
  }
  for (const auto& [table, column] : schema_.unchecked) {
    EXPECT_EQ(try_insert(db_, schema_, table, column, "cualquier_texto"), SQLITE_OK)
        << table << "." << column;
  }
}

TEST_F(MigratedDatabase, SeedsTheEightTaxesInOrder) {
  // Rates are percentages, also where the name counts per thousand: 11.04 x1000 is stored as
  // 1.104. They read back with a decimal point because they are stored as real numbers.
  const std::vector<Row> expected = {
      {"1", "01", "IVA 19%", "iva", "19.0", "0", "1"},
      {"2", "01", "IVA 5%", "iva", "5.0", "0", "1"},
      {"3", "01", "IVA 0% (Exento)", "iva", "0.0", "0", "1"},
      {"4", "04", "INC 8% (consumo)", "inc", "8.0", "0", "1"},
      {"5", "06", "Retención en la fuente 2.5%", "retefuente", "2.5", "1", "1"},
      {"6", "06", "Retención en la fuente 4%", "retefuente", "4.0", "1", "1"},
      {"7", "07", "Retención IVA 15%", "reteiva", "15.0", "1", "1"},
      {"8", "05", "ICA Bogotá 11.04 x1000", "ica", "1.104", "1", "1"},
  };
  EXPECT_EQ(
      db_.query(
          "SELECT id, codigo_dian, nombre, tipo, tarifa, es_retencion, activo FROM impuesto ORDER BY id"),
      expected);
  // Uses the rate 0 to confirm the storage class: a whole number is the case in which an integer
  // could have been stored instead.
  EXPECT_EQ(db_.scalar("SELECT typeof(tarifa) FROM impuesto WHERE id = 3"), "real");
}

TEST_F(MigratedDatabase, SeedsTheNineNoteReasons) {
  const std::vector<Row> expected = {
      {"1", "Devolución parcial de los bienes o no aceptación parcial del servicio", "credito"},
      {"2", "Anulación de factura electrónica", "credito"},
      {"3", "Rebaja o descuento parcial o total", "credito"},
      {"4", "Ajuste de precio", "credito"},
      {"5", "Otros (crédito)", "credito"},
      {"6", "Intereses", "debito"},
      {"7", "Gastos por cobrar", "debito"},
      {"8", "Cambio de valor", "debito"},
      {"9", "Otros (débito)", "debito"},
  };
  EXPECT_EQ(db_.query("SELECT codigo, descripcion, tipo FROM nota_motivo ORDER BY codigo"), expected);
}

TEST_F(MigratedDatabase, SeedsTheDefaultLocalUserWithoutPin) {
  // The three nullopt values stand for the password hash, the last login and the PIN hash. They
  // have to be SQL NULL; an empty text would not compare equal.
  const std::vector<Row> expected = {{"1", "admin@qelo.local", "Administrador Local", std::nullopt, "admin",
                                      "1", std::nullopt, std::nullopt, "brand"}};
  EXPECT_EQ(db_.query("SELECT id, email, nombre, password_hash, rol, activo, last_login_at, pin_hash, color "
                      "FROM usuario"),
            expected);
  // The creation time depends on when the test runs, so only its presence is checked.
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM usuario WHERE created_at IS NOT NULL"), "1");
}

TEST_F(MigratedDatabase, SeedsTheTwentyThreeSettingsInOrder) {
  // The line breaks of this template are stored as CR LF. If the seed's line ends were turned into
  // LF, the stored setting would change and this comparison would fail.
  const std::string email_body =
      "Hola {cliente},\r\n\r\nAdjunto tu factura electrónica {numero} por un total de "
      "{total}.\r\n\r\n{qr_link}\r\n\r\n"
      "Gracias por tu compra.\r\n\r\n{empresa}";
  const std::vector<Row> expected = {
      {"factus_enabled", "0"},
      {"factus_base_url", "https://api-sandbox.factus.com.co"},
      {"factus_api_key", ""},
      {"factus_ambiente", "habilitacion"},
      {"factus_client_id", ""},
      {"factus_client_secret", ""},
      {"factus_email", ""},
      {"factus_password", ""},
      {"onboarding_completo", "0"},
      {"wa_template",
       "Hola {cliente}, te comparto tu factura {numero} por {total} de {empresa}. {qr_link} ¡Gracias por tu "
       "compra!"},
      {"email_subject_template", "Factura {numero} \u2014 {empresa}"},
      {"email_body_template", email_body},
      {"print_incluir_logo", "1"},
      {"print_incluir_qr", "1"},
      {"print_footer_personalizado", ""},
      {"ocr_idioma", "spa+eng"},
      {"ocr_confianza_min", "0.1"},
      {"empresa_activa_id", std::nullopt},  // no company exists yet
      {"propina_sugerida_pct", "10"},
      {"restaurante_estaciones", "cocina,barra,parrilla"},
      {"kelvora_enabled", "0"},
      {"kelvora_api_key", ""},
      {"kelvora_negocio_id", ""},
  };
  // Reading by rowid gives the rows in the order they were inserted, so the expected list also
  // pins the order of the seeds across the migrations.
  EXPECT_EQ(db_.query("SELECT clave, valor FROM configuracion ORDER BY rowid"), expected);
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM configuracion WHERE updated_at IS NULL"), "0");
}

TEST_F(MigratedDatabase, OtherTablesStartEmpty) {
  // The tables that migrations fill themselves. A migration that seeds another table has to add
  // its name here, or the loop below reports its rows.
  const std::set<std::string> seeded = {"impuesto", "nota_motivo", "usuario", "configuracion"};
  for (const auto& table : user_tables(db_)) {
    if (!seeded.contains(table)) {
      EXPECT_EQ(db_.scalar("SELECT count(*) FROM " + table), "0") << table;
    }
  }
}

TEST(SchemaMigrations, ActiveCompanySeedTakesTheLowestExistingCompany) {
  // On a database that already had companies before the multi-company migration.
  TempDir dir;
  Database db(dir.path() / "qelo.db");
  // Stops just short of migration 6, so that the companies are already there when it picks the
  // active one.
  for (int version = 1; version <= 5; ++version) ASSERT_EQ(db.apply(version), "");
  // Company 7 is inserted ahead of company 3, so the first one entered and the lowest id differ,
  // and the expected "3" shows which of them counts.
  ASSERT_EQ(db.exec("INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (7, '900', 'B', 'simple'), "
                    "(3, '800', 'A', 'comun')"),
            "");
  ASSERT_EQ(db.apply(6), "");
  EXPECT_EQ(db.scalar("SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id'"), "3");
}

TEST(SchemaMigrations, DocumentAndNumberIndexesBecomePerCompany) {
  TempDir dir;
  Database db(dir.path() / "qelo.db");
  // Stops before migration 21 to see the indexes in their earlier form first. Their names stay the
  // same, so only their columns can show the change.
  for (int version = 1; version <= 20; ++version) ASSERT_EQ(db.apply(version), "");
  const std::vector<std::pair<std::string, std::string>> remade = {
      {"idx_cliente_documento", "tipo_documento,numero_documento"},
      {"idx_proveedor_documento", "tipo_documento,numero_documento"},
      {"idx_factura_numero", "numero"},
      {"idx_empleado_documento", "tipo_documento,numero_documento"},
  };
  for (const auto& [name, columns] : remade) EXPECT_EQ(index_columns(db, name), columns) << name;
  ASSERT_EQ(db.apply(21), "");
  for (const auto& [name, columns] : remade) {
    // The company is put in front of the earlier columns: "numero" becomes "empresa_id,numero".
    // The position matters for lookups as well, since an index serves best a search on its leading
    // columns.
    EXPECT_EQ(index_columns(db, name), "empresa_id," + columns) << name;
    EXPECT_EQ(named_indexes(db)[name].unique, true) << name;
  }
  // The same customer document in two companies is accepted, twice in one company it is not.
  EXPECT_EQ(db.exec("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES "
                    "(1, 'CC', '123', 'Ana'), (2, 'CC', '123', 'Ana')"),
            "");
  EXPECT_NE(db.exec("INSERT INTO cliente (empresa_id, tipo_documento, numero_documento, nombre) VALUES "
                    "(1, 'CC', '123', 'Otra')"),
            "");
}

// ---- statements run a second time ----

// The statements of a migration text, cut where the engine would find each one complete. Every
// statement of these texts ends at the end of a line.
std::vector<std::string> statements_of(const std::string& text) {
  // Adds one line at a time until sqlite3_complete() accepts the collected text as ended. That
  // function knows strings, comments and trigger bodies, so a ";" inside a comment or between
  // BEGIN and END does not cut. Comment lines above a statement stay with it, because comments
  // alone do not count as complete.
  std::vector<std::string> statements;
  std::string current;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // Steps past the line feed so that each piece keeps its line ends; a last line without one
    // runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    current += text.substr(start, end - start);
    start = end;
    if (sqlite3_complete(current.c_str()) != 0) {
      statements.push_back(current);
      current.clear();
    }
  }
  // Anything but blanks left over means that the last statement was never found complete, for
  // example for want of its ";".
  EXPECT_EQ(current.find_first_not_of(" \r\n"), std::string::npos) << "text after the last statement";
  return statements;
}

// What a statement does, for comparing against the listed order: comments dropped, blanks
// collapsed, cut before the first "(" (an ALTER TABLE after its column name).
std::string signature(const std::string& statement) {
  std::string code;
  // Drops the part of each line after "--"; where there is none, substr keeps the whole line. The
  // added blank keeps the last word of one line from merging with the first of the next.
  for (const auto& line : split(statement, '\n')) code += line.substr(0, line.find("--")) + ' ';
  // Without a "(" the whole code is kept. That is why the expected text of some triggers runs on
  // into their body: it ends at the first parenthesis, wherever that comes, or at END. Reading
  // word by word also drops the CR of CR LF lines.
  std::istringstream in(code.substr(0, code.find('(')));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (!words.empty() && words.back().ends_with(';')) words.back().pop_back();
  // "ALTER TABLE gasto ADD COLUMN cufe TEXT" keeps its first six words, so the type and
  // constraints of the column are left to the column comparison.
  if (words.size() >= 6 && words[0] == "ALTER") words.resize(6);
  return join(words, " ");
}

// Each migration's statements in order; "+" marks those that succeed again on a database that
// already holds their effect (IF NOT EXISTS, INSERT OR IGNORE, DROP INDEX IF EXISTS, the PRAGMA).
const std::vector<std::vector<std::string>>& expected_statements() {
  // Built once on the first call and handed out by reference. The entry for a version is at index
  // version - 1, so the order of the lists matters as much as that within them. A plain CREATE
  // UNIQUE INDEX in migration 21 carries a "+" because the DROP INDEX just before it is run again
  // too and clears the name. ALTER TABLE ... ADD COLUMN has no such guard in SQLite and fails on a
  // column that exists.
  static const std::vector<std::vector<std::string>> statements = {
      // 1
      {"+PRAGMA foreign_keys = ON",
       "CREATE TABLE empresa",
       "CREATE TABLE resolucion_dian",
       "CREATE TABLE configuracion",
       "CREATE TABLE impuesto",
       "CREATE UNIQUE INDEX idx_impuesto_codigo ON impuesto",
       "CREATE TABLE cliente",
       "CREATE UNIQUE INDEX idx_cliente_documento ON cliente",
       "CREATE TABLE proveedor",
       "CREATE UNIQUE INDEX idx_proveedor_documento ON proveedor",
       "CREATE TABLE producto",
       "CREATE INDEX idx_producto_nombre ON producto",
       "CREATE TABLE factura",
       "CREATE UNIQUE INDEX idx_factura_numero ON factura",
       "CREATE INDEX idx_factura_fecha ON factura",
       "CREATE INDEX idx_factura_cliente ON factura",
       "CREATE INDEX idx_factura_estado ON factura",
       "CREATE TABLE factura_item",
       "CREATE INDEX idx_factura_item_factura ON factura_item",
       "CREATE TABLE pago",
       "CREATE INDEX idx_pago_factura ON pago",
       "CREATE TABLE gasto",
       "CREATE INDEX idx_gasto_fecha ON gasto",
       "CREATE INDEX idx_gasto_proveedor ON gasto",
       "CREATE TABLE movimiento_inventario",
       "CREATE INDEX idx_mov_inv_producto ON movimiento_inventario",
       "CREATE TABLE factus_log"},
      // 2
      {"INSERT INTO impuesto", "INSERT INTO configuracion"},
      // 3
      {"CREATE TABLE nota_fiscal", "CREATE UNIQUE INDEX idx_nota_fiscal_numero ON nota_fiscal",
       "CREATE INDEX idx_nota_fiscal_factura ON nota_fiscal",
       "CREATE INDEX idx_nota_fiscal_tipo ON nota_fiscal", "CREATE TABLE nota_fiscal_item",
       "CREATE INDEX idx_nota_fiscal_item_nota ON nota_fiscal_item",
       "ALTER TABLE gasto ADD COLUMN tipo_documento", "ALTER TABLE gasto ADD COLUMN estado_dian",
       "ALTER TABLE gasto ADD COLUMN cufe", "ALTER TABLE gasto ADD COLUMN factus_id",
       "ALTER TABLE gasto ADD COLUMN prefijo", "ALTER TABLE gasto ADD COLUMN consecutivo",
       "CREATE INDEX idx_gasto_tipo_documento ON gasto", "CREATE TABLE nota_motivo",
       "INSERT INTO nota_motivo"},
      // 4
      {"CREATE TABLE empleado", "CREATE UNIQUE INDEX idx_empleado_documento ON empleado",
       "CREATE INDEX idx_empleado_activo ON empleado", "CREATE TABLE nomina_periodo",
       "CREATE UNIQUE INDEX idx_nomina_periodo_rango ON nomina_periodo", "CREATE TABLE nomina_item",
       "CREATE INDEX idx_nomina_item_periodo ON nomina_item",
       "CREATE INDEX idx_nomina_item_empleado ON nomina_item", "CREATE TABLE usuario",
       "CREATE TABLE audit_log", "CREATE INDEX idx_audit_accion ON audit_log",
       "CREATE INDEX idx_audit_entidad ON audit_log", "INSERT INTO usuario"},
      // 5
      {"ALTER TABLE empresa ADD COLUMN logo_base64", "ALTER TABLE empresa ADD COLUMN departamento_codigo",
       "ALTER TABLE empresa ADD COLUMN responsabilidades_fiscales", "INSERT INTO configuracion"},
      // 6
      {"+INSERT OR IGNORE INTO configuracion", "ALTER TABLE cliente ADD COLUMN empresa_id",
       "ALTER TABLE proveedor ADD COLUMN empresa_id", "ALTER TABLE producto ADD COLUMN empresa_id",
       "ALTER TABLE factura ADD COLUMN empresa_id", "ALTER TABLE gasto ADD COLUMN empresa_id",
       "ALTER TABLE factus_log ADD COLUMN empresa_id", "ALTER TABLE empleado ADD COLUMN empresa_id",
       "ALTER TABLE nomina_periodo ADD COLUMN empresa_id", "CREATE INDEX idx_cliente_empresa ON cliente",
       "CREATE INDEX idx_proveedor_empresa ON proveedor", "CREATE INDEX idx_producto_empresa ON producto",
       "CREATE INDEX idx_factura_empresa ON factura", "CREATE INDEX idx_gasto_empresa ON gasto",
       "CREATE INDEX idx_factus_log_empresa ON factus_log", "CREATE INDEX idx_empleado_empresa ON empleado",
       "CREATE INDEX idx_nomina_periodo_empresa ON nomina_periodo",
       "+CREATE TABLE IF NOT EXISTS usuario_empresa"},
      // 7
      {"ALTER TABLE factura ADD COLUMN intentos_dian"},
      // 8
      {"CREATE TABLE cotizacion", "CREATE INDEX idx_cotizacion_empresa ON cotizacion",
       "CREATE INDEX idx_cotizacion_estado ON cotizacion", "CREATE INDEX idx_cotizacion_fecha ON cotizacion",
       "CREATE TABLE cotizacion_item", "CREATE INDEX idx_cotizacion_item_cot ON cotizacion_item"},
      // 9
      {"ALTER TABLE gasto ADD COLUMN forma_pago", "ALTER TABLE gasto ADD COLUMN fecha_vencimiento",
       "CREATE TABLE pago_proveedor", "CREATE INDEX idx_pago_proveedor_gasto ON pago_proveedor"},
      // 10
      {"CREATE TABLE turno_caja", "CREATE INDEX idx_turno_empresa ON turno_caja",
       "CREATE INDEX idx_turno_estado ON turno_caja", "CREATE TABLE comprobante_caja",
       "CREATE INDEX idx_comprobante_turno ON comprobante_caja",
       "CREATE INDEX idx_comprobante_empresa ON comprobante_caja"},
      // 11
      {"CREATE TABLE bodega", "CREATE INDEX idx_bodega_empresa ON bodega",
       "ALTER TABLE movimiento_inventario ADD COLUMN bodega_id",
       "ALTER TABLE movimiento_inventario ADD COLUMN motivo"},
      // 12
      {"ALTER TABLE usuario ADD COLUMN pin_hash", "ALTER TABLE usuario ADD COLUMN color"},
      // 13
      {"CREATE TABLE factura_recurrente", "CREATE INDEX idx_recurrente_empresa ON factura_recurrente",
       "CREATE INDEX idx_recurrente_proximo ON factura_recurrente", "CREATE TABLE factura_recurrente_item",
       "CREATE INDEX idx_recurrente_item ON factura_recurrente_item"},
      // 14
      {"CREATE TABLE presupuesto", "CREATE UNIQUE INDEX idx_presupuesto_cat ON presupuesto"},
      // 15
      {"CREATE TABLE pago_entrante", "CREATE UNIQUE INDEX idx_pago_entrante_tx ON pago_entrante",
       "CREATE INDEX idx_pago_entrante_ref ON pago_entrante",
       "CREATE INDEX idx_pago_entrante_pend ON pago_entrante"},
      // 16
      {"ALTER TABLE empresa ADD COLUMN tipo_negocio", "ALTER TABLE empresa ADD COLUMN modulos"},
      // 17
      {"+CREATE TABLE IF NOT EXISTS mesa", "+CREATE INDEX IF NOT EXISTS idx_mesa_empresa ON mesa",
       "+CREATE TABLE IF NOT EXISTS orden", "+CREATE INDEX IF NOT EXISTS idx_orden_empresa ON orden",
       "+CREATE INDEX IF NOT EXISTS idx_orden_mesa ON orden",
       "+CREATE INDEX IF NOT EXISTS idx_orden_estado ON orden", "+CREATE TABLE IF NOT EXISTS orden_item",
       "+CREATE INDEX IF NOT EXISTS idx_orden_item_orden ON orden_item",
       "+CREATE INDEX IF NOT EXISTS idx_orden_item_estado ON orden_item",
       "+CREATE TABLE IF NOT EXISTS modificador_grupo", "+CREATE TABLE IF NOT EXISTS modificador",
       "+CREATE INDEX IF NOT EXISTS idx_modificador_grupo ON modificador",
       "+CREATE TABLE IF NOT EXISTS producto_modificador_grupo",
       "ALTER TABLE producto ADD COLUMN categoria_menu", "ALTER TABLE producto ADD COLUMN es_plato",
       "ALTER TABLE producto ADD COLUMN tiempo_prep_min", "ALTER TABLE producto ADD COLUMN estacion_cocina",
       "+INSERT OR IGNORE INTO configuracion"},
      // 18
      {"ALTER TABLE empresa ADD COLUMN subtipo_negocio"},
      // 19
      {"+CREATE TABLE IF NOT EXISTS receta_item",
       "+CREATE INDEX IF NOT EXISTS idx_receta_producto ON receta_item",
       "ALTER TABLE producto ADD COLUMN es_insumo"},
      // 20
      {"ALTER TABLE empresa ADD COLUMN cloud_id",
       "+CREATE UNIQUE INDEX IF NOT EXISTS idx_empresa_cloud_id ON empresa"},
      // 21
      {"+DROP INDEX IF EXISTS idx_cliente_documento", "+CREATE UNIQUE INDEX idx_cliente_documento ON cliente",
       "+DROP INDEX IF EXISTS idx_proveedor_documento",
       "+CREATE UNIQUE INDEX idx_proveedor_documento ON proveedor",
       "+DROP INDEX IF EXISTS idx_factura_numero", "+CREATE UNIQUE INDEX idx_factura_numero ON factura",
       "+DROP INDEX IF EXISTS idx_empleado_documento",
       "+CREATE UNIQUE INDEX idx_empleado_documento ON empleado"},
      // 22
      {"ALTER TABLE factura ADD COLUMN cloud_synced",
       "+CREATE INDEX IF NOT EXISTS idx_factura_cloud_synced ON factura"},
      // 23
      {"ALTER TABLE producto ADD COLUMN cloud_synced", "ALTER TABLE cliente ADD COLUMN cloud_synced",
       "+CREATE INDEX IF NOT EXISTS idx_producto_cloud_synced ON producto",
       "+CREATE INDEX IF NOT EXISTS idx_cliente_cloud_synced ON cliente"},
      // 24
      {"ALTER TABLE gasto ADD COLUMN cloud_synced", "ALTER TABLE gasto ADD COLUMN sync_uid",
       "+CREATE INDEX IF NOT EXISTS idx_gasto_cloud_synced ON gasto",
       "+CREATE UNIQUE INDEX IF NOT EXISTS idx_gasto_sync_uid ON gasto"},
      // 25
      {"+CREATE TABLE IF NOT EXISTS producto_vendido", "+INSERT OR REPLACE INTO producto_vendido",
       "+CREATE TRIGGER IF NOT EXISTS trg_producto_vendido_alta AFTER INSERT ON factura_item WHEN NEW.producto_id "
       "IS NOT NULL BEGIN INSERT INTO producto_vendido",
       "+CREATE TRIGGER IF NOT EXISTS trg_producto_vendido_baja AFTER DELETE ON factura_item WHEN OLD.producto_id "
       "IS NOT NULL BEGIN UPDATE producto_vendido SET cantidad = cantidad - OLD.cantidad, lineas = lineas - 1 WHERE "
       "producto_id = OLD.producto_id; END",
       "+CREATE TRIGGER IF NOT EXISTS trg_producto_vendido_cambio AFTER UPDATE OF producto_id, cantidad ON "
       "factura_item BEGIN UPDATE producto_vendido SET cantidad = cantidad - OLD.cantidad, lineas = lineas - 1 "
       "WHERE producto_id = OLD.producto_id; INSERT INTO producto_vendido"},
      // 26
      {"+CREATE TABLE IF NOT EXISTS usuario_sesion",
       "+CREATE INDEX IF NOT EXISTS idx_usuario_sesion_usuario ON usuario_sesion"},
      // 27
      {"+CREATE INDEX IF NOT EXISTS idx_factura_cifras ON factura",
       "+CREATE INDEX IF NOT EXISTS idx_orden_factura ON orden"},
      // 28
      {"+CREATE INDEX IF NOT EXISTS idx_factura_cliente_cifras ON factura"},
      // 29
      {"+CREATE TABLE IF NOT EXISTS nube_base", "+CREATE TABLE IF NOT EXISTS nube_base_valor",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_base_cliente AFTER UPDATE OF cloud_synced ON cliente WHEN OLD.cloud_synced = 1 "
       "AND NEW.cloud_synced = 0 BEGIN INSERT OR REPLACE INTO nube_base",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_cambio_cliente AFTER UPDATE OF cloud_synced ON cliente WHEN OLD.cloud_synced <> 1 "
       "AND NEW.cloud_synced = 0 BEGIN UPDATE nube_base SET cambiado_en = strftime",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_al_dia_cliente AFTER UPDATE OF cloud_synced ON cliente WHEN NEW.cloud_synced = 1 "
       "AND OLD.cloud_synced <> 1 BEGIN DELETE FROM nube_base WHERE tabla = 'cliente' AND fila_id = NEW.id; DELETE FROM "
       "nube_base_valor WHERE tabla = 'cliente' AND fila_id = NEW.id; END",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_baja_cliente AFTER DELETE ON cliente BEGIN DELETE FROM nube_base WHERE tabla = "
       "'cliente' AND fila_id = OLD.id; DELETE FROM nube_base_valor WHERE tabla = 'cliente' AND fila_id = OLD.id; END",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_base_producto AFTER UPDATE OF cloud_synced ON producto WHEN OLD.cloud_synced = 1 "
       "AND NEW.cloud_synced = 0 BEGIN INSERT OR REPLACE INTO nube_base",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_cambio_producto AFTER UPDATE OF cloud_synced ON producto WHEN OLD.cloud_synced <> 1 "
       "AND NEW.cloud_synced = 0 BEGIN UPDATE nube_base SET cambiado_en = strftime",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_al_dia_producto AFTER UPDATE OF cloud_synced ON producto WHEN NEW.cloud_synced = 1 "
       "AND OLD.cloud_synced <> 1 BEGIN DELETE FROM nube_base WHERE tabla = 'producto' AND fila_id = NEW.id; DELETE FROM "
       "nube_base_valor WHERE tabla = 'producto' AND fila_id = NEW.id; END",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_baja_producto AFTER DELETE ON producto BEGIN DELETE FROM nube_base WHERE tabla = "
       "'producto' AND fila_id = OLD.id; DELETE FROM nube_base_valor WHERE tabla = 'producto' AND fila_id = OLD.id; END",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_base_gasto AFTER UPDATE OF cloud_synced ON gasto WHEN OLD.cloud_synced = 1 "
       "AND NEW.cloud_synced = 0 BEGIN INSERT OR REPLACE INTO nube_base",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_cambio_gasto AFTER UPDATE OF cloud_synced ON gasto WHEN OLD.cloud_synced <> 1 "
       "AND NEW.cloud_synced = 0 BEGIN UPDATE nube_base SET cambiado_en = strftime",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_al_dia_gasto AFTER UPDATE OF cloud_synced ON gasto WHEN NEW.cloud_synced = 1 "
       "AND OLD.cloud_synced <> 1 BEGIN DELETE FROM nube_base WHERE tabla = 'gasto' AND fila_id = NEW.id; DELETE FROM "
       "nube_base_valor WHERE tabla = 'gasto' AND fila_id = NEW.id; END",
       "+CREATE TRIGGER IF NOT EXISTS trg_nube_baja_gasto AFTER DELETE ON gasto BEGIN DELETE FROM nube_base WHERE tabla = "
       "'gasto' AND fila_id = OLD.id; DELETE FROM nube_base_valor WHERE tabla = 'gasto' AND fila_id = OLD.id; END"},
  };
  return statements;
}

// Runs every statement of `version` again, each on its own, and checks which succeed.
void expect_second_run(Database& db, int version) {
  const auto statements = statements_of(migration_text(version));
  // at() throws for a version without a list, so a migration added without its entry does not pass
  // unnoticed.
  const auto& expected = expected_statements().at(static_cast<std::size_t>(version - 1));
  // Fatal because both lists are read by the same index below; it leaves this function only, and
  // the caller goes on with its next version.
  ASSERT_EQ(statements.size(), expected.size()) << "migration " << version;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const bool survives = expected[i].starts_with('+');
    // No transaction is open, so each statement takes effect alone and a failure does not stop the
    // ones after it. In migration 20 the ALTER TABLE fails on the existing column and the guarded
    // index after it still succeeds.
    const auto error = db.exec(statements[i]);
    EXPECT_EQ(error.empty(), survives) << "migration " << version << ": " << expected[i] << " -> " << error;
  }
}

// Includes the stored SQL, so a changed definition shows up even when all names stay the same.
// Indexes made by the engine for keys have no SQL and appear with nullopt.
std::vector<Row> whole_schema(Database& db) {
  return db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
}

TEST(SchemaMigrations, StatementsComeInTheListedOrder) {
  for (int version = 1; version <= kMigrationCount; ++version) {
    std::vector<std::string> actual;
    for (const auto& statement : statements_of(migration_text(version)))
      actual.push_back(signature(statement));
    std::vector<std::string> expected;
    for (const auto& s : expected_statements().at(static_cast<std::size_t>(version - 1))) {
      // The "+" is only a mark for expect_second_run(); signature() does not produce it, so it is
      // taken off before comparing.
      expected.push_back(s.starts_with('+') ? s.substr(1) : s);
    }
    EXPECT_EQ(actual, expected) << "migration " << version;
  }
}

TEST(SchemaMigrations, OnlyTheGuardedStatementsSucceedRightAfterTheirMigration) {
  TempDir dir;
  Database db(dir.path() / "qelo.db");
  ASSERT_EQ(db.exec("PRAGMA foreign_keys = ON"), "");
  for (int version = 1; version <= kMigrationCount; ++version) {
    ASSERT_EQ(db.apply(version), "") << "migration " << version;
    // Runs while the later migrations are still to come, so each text meets the schema just as it
    // left it. The test after this one repeats the texts on the finished schema instead, where
    // later changes could alter the outcome.
    expect_second_run(db, version);
  }
}

TEST_F(MigratedDatabase, RunningTheWholeListAgainFailsOnlyWhereExpectedAndChangesNothing) {
  // What the remote preparation does to a database that already holds the schema.
  const auto schema_before = whole_schema(db_);
  const auto settings_before = db_.query("SELECT clave, valor FROM configuracion ORDER BY rowid");
  for (int version = 1; version <= kMigrationCount; ++version) expect_second_run(db_, version);
  EXPECT_EQ(whole_schema(db_), schema_before);
  EXPECT_EQ(db_.query("SELECT clave, valor FROM configuracion ORDER BY rowid"), settings_before);
  // The seeding statements of these tables carry no guard and must fail the second time. If one
  // got through, the rows would double, for example from 8 taxes to 16.
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM impuesto"), "8");
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM nota_motivo"), "9");
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM usuario"), "1");
}

TEST(SchemaMigrations, SettingsAlreadyStoredKeepTheirValueThroughTheGuardedInserts) {
  TempDir dir;
  Database db(dir.path() / "qelo.db");
  // Stops before migration 17, which seeds this setting with a guarded insert, so that the value
  // below is stored first.
  for (int version = 1; version <= 16; ++version) ASSERT_EQ(db.apply(version), "");
  ASSERT_EQ(db.exec("INSERT INTO configuracion (clave, valor) VALUES ('kelvora_enabled', '1')"), "");
  ASSERT_EQ(db.apply(17), "");
  EXPECT_EQ(db.scalar("SELECT valor FROM configuracion WHERE clave = 'kelvora_enabled'"), "1");
  // INSERT OR IGNORE skips only the row that is already there; the other settings of the same
  // statement are still added.
  EXPECT_EQ(db.scalar("SELECT valor FROM configuracion WHERE clave = 'propina_sugerida_pct'"), "10");
}

TEST(SchemaMigrations, BrowserStyleRunWithoutTransactionsBuildsTheSameSchema) {
  // The browser runs each whole text as one multi-statement execution with no enclosing transaction.
  TempDir dir;
  Database desktop(dir.path() / "desktop.db");
  Database browser(dir.path() / "browser.db");
  ASSERT_EQ(desktop.exec("PRAGMA foreign_keys = ON"), "");
  for (int version = 1; version <= kMigrationCount; ++version) {
    ASSERT_EQ(desktop.apply(version), "") << version;
    // exec() opens no transaction here, so each statement commits by itself, unlike the apply()
    // above.
    ASSERT_EQ(browser.exec(migration_text(version)), "") << version;
  }
  EXPECT_EQ(whole_schema(browser), whole_schema(desktop));
  // Migration 1's PRAGMA, run outside a transaction, leaves enforcement on for that connection.
  EXPECT_EQ(browser.scalar("PRAGMA foreign_keys"), "1");
}

TEST_F(MigratedDatabase, ReferencesActOnDeleteWhereForeignKeysAreEnforced) {
  // Enforcement is on, so the rows go in with the parent first: the company and the invoice come
  // before the rows that refer to them.
  ASSERT_EQ(
      db_.exec(
          "INSERT INTO empresa (id, nit, razon_social, regimen) VALUES (1, '900123', 'Tienda', 'simple');"
          "INSERT INTO factura (id, numero, consecutivo, fecha) VALUES (1, 'F1', 1, '2025-01-01');"
          "INSERT INTO factura_item (factura_id, descripcion, cantidad, precio_unitario, subtotal, total) "
          "VALUES (1, 'Café', 1, 100, 100, 100);"
          "INSERT INTO pago (factura_id, medio, monto) VALUES (1, 'efectivo', 100);"
          "INSERT INTO factus_log (factura_id) VALUES (1);"
          "INSERT INTO resolucion_dian (empresa_id, prefijo, numero_resolucion, fecha_resolucion, desde, "
          "hasta, "
          "consecutivo_actual) VALUES (1, 'SETP', '187', '2025-01-01', 1, 100, 0);"),
      "");
  // This one delete sets off two kinds of action: lines and payments go with their invoice, while
  // the log only loses its reference to it.
  ASSERT_EQ(db_.exec("DELETE FROM factura WHERE id = 1"), "");
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM factura_item"), "0");
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM pago"), "0");
  // scalar() writes an SQL NULL as the word "NULL".
  EXPECT_EQ(db_.scalar("SELECT factura_id FROM factus_log"), "NULL");
  ASSERT_EQ(db_.exec("DELETE FROM empresa WHERE id = 1"), "");
  EXPECT_EQ(db_.scalar("SELECT count(*) FROM resolucion_dian"), "0");
}

}  // namespace
