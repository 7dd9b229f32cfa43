// Creates and migrates qelo.db in a folder the way the desktop window does at start-up, so the
// LAN server (which never migrates) can be run from a fresh checkout: `make serve`.
//
//   qelo_prepare_db <folder>      e.g. .data/app.qelo

#include <cstdio>

#include "host/sql_bridge.h"
#include "lib/migrations.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s <carpeta de qelo.db>\n", argv[0]);
    return 2;
  }
  qelo::host::SqlBridge bridge({{"sqlite:qelo.db", qelo::build_migrations()}}, argv[1]);
  auto ready = bridge.preload({"sqlite:qelo.db"});
  bridge.close_all();
  if (!ready) {
    std::fprintf(stderr, "no se pudo preparar la base de datos: %s\n", ready.message().c_str());
    return 1;
  }
  return 0;
}
