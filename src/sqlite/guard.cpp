#include "sqlite/sqlite.h"

namespace qelo::sqlite {

namespace {

// Clients of the LAN API send their own SQL. Nothing they send may reach another file by path:
// attaching (also what VACUUM INTO does underneath) is refused.
int lan_client(void*, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

}  // namespace

void install_guard(sqlite3* db, Guard guard) {
  switch (guard) {
    case Guard::window_page:
      sqlite3_set_authorizer(db, nullptr, nullptr);
      break;
    case Guard::lan_client:
      sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
      sqlite3_set_authorizer(db, lan_client, nullptr);
      break;
  }
}

}  // namespace qelo::sqlite
