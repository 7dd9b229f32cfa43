/*
 * Answers HTTP over loopback with blocking sockets, so a test can script a peer and look at what
 * it was sent. One thread accepts connections and starts a thread for each; that thread reads a
 * request, records it, asks the handler for the answer and writes it, again and again while the
 * connection is kept alive. The test's thread and the server's threads share one state block,
 * whose mutex guards the records, the sockets, the connection count and the release flag. Shutdown
 * depends on its order: accepting ends first, then the connections are shut down, joined and
 * closed.
 */
#include <utility>

#include "test_http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>

namespace qelo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// The sockets and the acceptor refer to `io`, so it is declared before them and destroyed after
// them. The io_context is never run, since every call here blocks. The handler is called from the
// connection threads with no lock held, so two connections can be in it at once.
struct TestHttpServer::Impl {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::vector<std::thread> connection_threads;
  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::vector<RecordedRequest> recorded;
  std::size_t connections = 0;
  std::atomic<bool> stopping{false};
  std::vector<std::shared_ptr<tcp::socket>> sockets;

  void serve(std::shared_ptr<tcp::socket> socket) {
    // Kept across rounds: a read may take in bytes of the next request, and they must still be
    // there for the next turn.
    beast::flat_buffer buffer;
    for (;;) {
      bhttp::request<bhttp::string_body> req;
      beast::error_code ec;
      bhttp::read(*socket, buffer, req, ec);
      if (ec) return;
      RecordedRequest rec;
      rec.method = std::string(req.method_string());
      rec.target = std::string(req.target());
      for (const auto& field : req) {
        std::string name(field.name_string());
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
        // A header sent twice keeps its last value: "X-A: 1" then "x-a: 2" leaves "x-a" as "2".
        rec.headers[name] = std::string(field.value());
      }
      rec.body = req.body();
      {
        // Recorded before the handler runs, so a stalled or dropped request is counted too. The
        // lock ends here, which lets a handler call `requests()` without a deadlock.
        std::lock_guard lock(mutex);
        recorded.push_back(rec);
      }
      CannedResponse canned = handler(rec);
      if (canned.stall) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released || stopping.load(); });
        return;
      }
      if (canned.drop) {
        beast::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(canned.status), req.version()};
      res.set(bhttp::field::content_type, canned.content_type);
      res.keep_alive(req.keep_alive());
      res.body() = canned.body;
      // Sets the length header from the body, so it has to come after the body is assigned.
      res.prepare_payload();
      bhttp::write(*socket, res, ec);
      if (ec || !req.keep_alive()) return;
    }
  }
};

TestHttpServer::TestHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Binding to port 0 makes the system choose, so the real number is known only after the bind.
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([impl = impl_.get()] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl->io);
      beast::error_code ec;
      impl->acceptor.accept(*socket, ec);
      // The destructor's wake-up connection ends here, before it is counted.
      if (ec || impl->stopping) return;
      std::lock_guard lock(impl->mutex);
      ++impl->connections;
      impl->sockets.push_back(socket);
      impl->connection_threads.emplace_back([impl, socket] { impl->serve(socket); });
    }
  });
}

TestHttpServer::~TestHttpServer() {
  impl_->stopping = true;
  {
    // A waiter tests its condition under this mutex. Taking it here keeps the notice from falling
    // between that test and the sleep, where it would be lost.
    std::lock_guard lock(impl_->mutex);
    impl_->released_cv.notify_all();
  }
  beast::error_code ec;
  {
    // A blocking accept() is not woken by closing the acceptor from another thread; a connection is.
    tcp::socket wake(impl_->io);
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    // From here on no socket or thread can be added, so the lists used below are complete.
    impl_->accept_thread.join();
  }
  impl_->acceptor.close(ec);
  // A shutdown wakes a thread blocked reading or writing its connection; the socket is closed only
  // once that thread has ended. Closed under it, the thread's next call could land on whatever file
  // took the freed descriptor.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& s : impl_->sockets) s->shutdown(tcp::socket::shutdown_both, ec);
    // Moved out so that the joins run without the mutex, which a connection thread may need in
    // order to finish.
    threads = std::move(impl_->connection_threads);
  }
  for (auto& t : threads) t.join();
  for (auto& s : impl_->sockets) s->close(ec);
}

std::string TestHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

std::size_t TestHttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded.size();
}

std::size_t TestHttpServer::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

void TestHttpServer::release() {
  std::lock_guard lock(impl_->mutex);
  // Stays set, so a request that stalls after this does not wait.
  impl_->released = true;
  impl_->released_cv.notify_all();
}

}  // namespace qelo::testing
