#pragma once

// A small HTTP/1.1 server for tests: listens on 127.0.0.1 on a port the system picks, answers
// each request through a handler, and records what it received.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qelo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Close the connection without answering (a peer that drops the exchange).
  bool drop = false;
  // Hold the answer until `release()` (a peer that stalls).
  bool stall = false;
};

class TestHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  explicit TestHttpServer(Handler handler);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Connections taken so far, a request sent on them or not.
  std::size_t connection_count() const;
  // Lets every stalled answer go (they are dropped, as the client has given up by then).
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace qelo::testing
