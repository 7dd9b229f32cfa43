#pragma once

// One outgoing HTTPS exchange over libcurl. Each call uses its own handle and connection, so calls
// from several tasks never share state. Certificate verification is always on.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qelo::http {

struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Connecting (0: the library's own limit, minutes).
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole exchange; a peer that stops answering fails as a transport error (0: no limit).
  std::chrono::milliseconds timeout{60'000};
};

struct Response {
  long status = 0;
  std::string body;
  // The reply's Content-Type as sent (empty when it sent none).
  std::string content_type;
};

// Fails only when no reply arrived (address, connection, TLS, time-out): the text is libcurl's
// description of the failure, without any prefix.
Result<Response> send(const Request& request);

}  // namespace qelo::http
