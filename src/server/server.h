#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>

#include "common/result.h"

namespace qelo::server {

// Serves the LAN API on 0.0.0.0:`port` until SIGINT/SIGTERM, running `io` on one thread per
// processor. Fails with the failing step's own text (database, bind, serve).
Result<void> run_server(boost::asio::io_context& io, std::uint16_t port);

}  // namespace qelo::server
