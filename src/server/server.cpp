#include <utility>

#include "server/server.h"

namespace qelo::server {

Result<void> run_server(boost::asio::io_context&, std::uint16_t) {
  return make_error("el modo servidor todavía no está disponible en esta versión");
}

}  // namespace qelo::server
