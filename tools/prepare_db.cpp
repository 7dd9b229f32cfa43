// Creates and migrates qelo.db in a folder the way the desktop window does at start-up, so the
// LAN server (which never migrates) can be run from a fresh checkout: `make serve`.
//
//   qelo_prepare_db [<folder>]    the window's own folder when none is given, e.g. .data/app.qelo

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/app_paths.h"
#include "lib/migrations.h"
#include "sqlite/migrate.h"
#include "sqlite/sqlite.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "uso: %s [<carpeta de qelo.db>]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argc == 2 ? std::filesystem::path(argv[1]) : qelo::app_config_dir();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "no se pudo crear la carpeta %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  auto db = qelo::sqlite::Connection::open(folder / "qelo.db", {.guard = qelo::sqlite::Guard::window_page});
  auto ready = db ? qelo::sqlite::migrate(*db, qelo::build_migrations()) : qelo::Result<void>(db.error());
  if (!ready) {
    std::fprintf(stderr, "no se pudo preparar la base de datos: %s\n", ready.message().c_str());
    return 1;
  }
  return 0;
}
