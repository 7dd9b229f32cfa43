#pragma once

// HTTP/1.x over TCP for the LAN API: keep-alive, TCP_NODELAY, HEAD on GET routes, open CORS on
// every reply, database work on its own pool, and a graceful drain on shutdown.

#include <utility>

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "server/routes.h"

namespace qelo::server {

class HttpServer {
 public:
  // Connections are served on `io` (run by the caller on one thread per processor).
  HttpServer(boost::asio::io_context& io, Router router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `address`:`port` and starts accepting; gives the bound port (the system's choice for
  // port 0). The error text is the operating system's.
  Result<std::uint16_t> listen(const std::string& address, std::uint16_t port);

  // Stops accepting. Idle connections close at once; a request in progress is answered first.
  // Once every connection has closed, `io` runs out of work. Safe from any thread.
  void shutdown();

  struct Impl;  // defined and used only in http_server.cpp

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qelo::server
