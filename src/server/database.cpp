#include "server/database.h"

namespace qelo::server {

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path) {
  auto db = sqlite::Connection::open(path, {.uri = true, .own_mutex = false, .guard = sqlite::Guard::lan_client});
  if (!db) return db.error();
  return std::shared_ptr<Database>(new Database(std::move(*db)));
}

}  // namespace qelo::server
