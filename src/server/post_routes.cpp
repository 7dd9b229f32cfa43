#include "server/post_routes.h"

namespace qelo::server {

Outcome api_query(const AppState&, const Request&) {
  return text_reply(http::status::not_implemented, "");
}
Outcome api_execute(const AppState&, const Request&) {
  return text_reply(http::status::not_implemented, "");
}
Outcome api_factus_emitir(const AppState&, const Request&) {
  return text_reply(http::status::not_implemented, "");
}

}  // namespace qelo::server
