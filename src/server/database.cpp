#include "server/database.h"

#include <fmt/format.h>

namespace qelo::server {

namespace {

// Clients of the LAN API send their own SQL. Nothing they send may reach another file by path:
// attaching (also what VACUUM INTO does underneath) and extension loading are refused.
int authorize(void*, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

}  // namespace

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return make_error(std::move(text));
  }
  std::shared_ptr<Database> out(new Database(db));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db, authorize, nullptr);

  char* message = nullptr;
  rc = sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return make_error(std::move(text));
  }
  return out;
}

Database::~Database() {
  sqlite3_close_v2(db_);
}

std::string db_error_text(sqlite3* db, int rc, std::string_view sql, bool preparing) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (preparing && (rc & 0xff) == SQLITE_ERROR) {
    int offset = sqlite3_error_offset(db);
    if (offset >= 0) return fmt::format("{} in {} at offset {}", message, sql, offset);
  }
  return message;
}

}  // namespace qelo::server
