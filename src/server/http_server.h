#pragma once

// HTTP/1.x over TCP for the LAN API: keep-alive, TCP_NODELAY, HEAD on GET routes, a cross-origin
// grant on the keyed routes' replies only. One network thread per processor, each serving the connections it accepted from
// start to end (no hand-off between network threads). Every phase of an exchange has a time
// limit, open connections are capped, deferred work runs on its pool (cancelled when its client
// leaves, answered 503 when the pool's queue is full), and the drain on shutdown has a deadline.

#include <utility>

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "server/limits.h"
#include "server/routes.h"

namespace qelo::server {

class HttpServer {
 public:
  HttpServer(Router router, const Limits& limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `address`:`port` and starts accepting; gives the bound port (the system's choice for
  // port 0). `bound`, when given, is told the port before any connection is taken. The error text
  // is a Spanish sentence with the operating system's text as its detail.
  Result<std::uint16_t> listen(const std::string& address, std::uint16_t port,
                               const std::function<void(std::uint16_t)>& bound = {});

  // Runs the network threads, the caller's among them, until every connection has closed after
  // `shutdown`. False when the drain deadline cut requests short.
  bool run();

  // Stops accepting. Idle connections, and those that have not sent a whole request header, close
  // at once; a request in progress is answered first, within the drain deadline. Safe from any
  // thread, and from a handler of `main_context`.
  void shutdown();

  // The network context the caller's thread runs in `run` (signals, timers of the caller).
  boost::asio::io_context& main_context();

  struct Impl;  // defined and used only in http_server.cpp

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qelo::server
