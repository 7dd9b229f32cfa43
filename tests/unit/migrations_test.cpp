/*
 * Checks that the migration list built into the program matches the files in the source tree, and
 * that the single SQL text made for all migrations has the expected layout. build_migrations()
 * gives the list and migrations_sql_text() the joined text; both are compared with bytes read from
 * disk. A changed migration, description or separator therefore fails here.
 */
#include "lib/migrations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>

namespace qelo {
namespace {

// Binary mode keeps CR LF as it is stored. A file that cannot be opened is reported with its path
// and read as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Migrations, ListHoldsEveryFileByteForByte) {
  const auto migrations = build_migrations();
  // Fatal on purpose, because entries up to index 28 are read by position below.
  ASSERT_EQ(migrations.size(), 29u);
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const auto& migration = migrations[i];
    SCOPED_TRACE(migration.version);
    EXPECT_EQ(migration.version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(migration.kind, MigrationKind::forward);
    EXPECT_FALSE(migration.description.empty());
    // The description is printed on a one-line "--" header in the SQL text; after a line feed the
    // rest of it would be read as SQL.
    EXPECT_EQ(migration.description.find('\n'), std::string::npos);
    // Compiled in without any conversion: CR LF stays CR LF, accents stay UTF-8.
    EXPECT_EQ(migration.sql,
              read_file(fmt::format("{}/migrations/{:03}.sql", QELO_SOURCE_DIR, migration.version)));
  }
  EXPECT_EQ(migrations[0].description, "schema inicial: empresa, clientes, productos, impuestos, facturas");
  EXPECT_EQ(migrations[6].description, "cola DIAN: contador de intentos de emisión");
  EXPECT_EQ(migrations[23].description, "gasto.cloud_synced + sync_uid: sync a la nube");
  EXPECT_EQ(migrations[24].description, "producto_vendido: unidades vendidas por producto, al día por disparadores");
  EXPECT_EQ(migrations[25].description, "usuario_sesion: sesiones recordadas por token (hash) al lado del usuario");
  EXPECT_EQ(migrations[26].description, "índices: cifras de la lista de facturas y orden de cada factura");
  EXPECT_EQ(migrations[27].description, "índices: cifras de la lista de clientes");
  EXPECT_EQ(migrations[28].description, "nube_base: copia compartida con la nube de clientes, productos y gastos, por disparadores");
}

TEST(Migrations, EveryCallBuildsAFreshList) {
  // Changes and shortens the first list, so a list shared between calls would show up in the
  // second.
  auto first = build_migrations();
  first[0].sql = "changed";
  first.pop_back();
  const auto second = build_migrations();
  ASSERT_EQ(second.size(), 29u);
  EXPECT_NE(second[0].sql, "changed");
}

TEST(Migrations, SqlTextEqualsTheGoldenFile) {
  EXPECT_EQ(migrations_sql_text(), read_file(std::string(QELO_FIXTURES_DIR) + "/migrations_sql_text.golden"));
}

TEST(Migrations, SqlTextHasOneHeaderPerMigrationFollowedByItsFirstLine) {
  const std::string text = migrations_sql_text();
  const auto migrations = build_migrations();
  ASSERT_TRUE(text.starts_with(
      "-- migration 1: schema inicial: empresa, clientes, productos, impuestos, facturas\n"));
  ASSERT_TRUE(text.ends_with(migrations.back().sql + "\n\n"));

  // Walks the text piece by piece: header, SQL, two line feeds. Ending exactly at the text's size
  // proves that nothing else stands between or after the migrations.
  std::size_t at = 0;
  for (const auto& migration : migrations) {
    SCOPED_TRACE(migration.version);
    const std::string header = fmt::format("-- migration {}: {}\n", migration.version, migration.description);
    ASSERT_EQ(text.compare(at, header.size(), header), 0);
    at += header.size();
    ASSERT_EQ(text.compare(at, migration.sql.size(), migration.sql), 0);
    at += migration.sql.size();
    ASSERT_EQ(text.compare(at, 2, "\n\n"), 0);
    at += 2;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(migrations_sql_text(), text);
}

}  // namespace
}  // namespace qelo
