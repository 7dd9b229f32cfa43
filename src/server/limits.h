#pragma once

// How long and how much the LAN server gives each client before it lets go of it: the time-outs of
// the HTTP exchange, the statement deadline, the size of the queues and of the pools.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qelo::server {

struct Limits {
  using ms = std::chrono::milliseconds;
  ms header{10'000};     // from the first byte a connection may send to the end of its header
  ms idle{30'000};       // a keep-alive connection waiting for its next request
  ms body{30'000};       // from the end of the header to the end of the body
  // The slowest a body may arrive, in bytes per second, after a grace of a few seconds.
  std::size_t body_rate = 1024;
  ms write{30'000};      // a reply (or a piece of a file) the client does not take
  ms statement{15'000};  // one SQL statement, from the moment it starts
  ms drain{20'000};      // shutdown: requests in progress, before everything is cut
  std::size_t connections = 4096;  // open at once (lowered to what the descriptor limit allows)
  std::size_t readers = 0;         // read-only database connections; 0: one per processor, 2 to 8
  std::size_t queue = 256;         // requests waiting for each kind of database connection
  std::size_t parsers = 2;         // large bodies read into records, and large replies compressed, at once
  std::size_t emitters = 8;        // invoice emissions at once
  std::size_t body_bytes = 256u * 1024 * 1024;  // request bodies held in memory at once
  std::size_t kept_bytes = 4u * 1024 * 1024;    // largest read reply kept while the data stands; 0: none
  std::size_t reply_bytes = 64u * 1024 * 1024;  // largest reply /api/query builds
};

// The defaults, with the overrides of `text`: "name=value" pairs separated by commas, names as in
// Limits (times with an "_ms" suffix: "statement_ms=500,readers=2"). Fails on an unknown name or a
// value that is not a whole number above zero (kept_bytes may be 0).
Result<Limits> parse_limits(std::string_view text);

}  // namespace qelo::server
