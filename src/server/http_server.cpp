#include "server/http_server.h"

#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/log.h"

namespace qelo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::string_view kLogTarget = "http";
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr std::uint64_t kLingerBytes = 64 * 1024 * 1024;

class Session;

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(asio::io_context& context, Router r)
      : io(context),
        router(std::move(r)),
        acceptor(asio::make_strand(context)),
        database_pool(std::max(2u, std::thread::hardware_concurrency())),
        blocking_pool(32) {}

  void accept();
  void on_accept(beast::error_code ec, tcp::socket socket);
  bool enrol(const std::shared_ptr<Session>& session);
  void leave(Session* session);
  void shutdown();

  asio::io_context& io;
  Router router;
  tcp::acceptor acceptor;
  asio::thread_pool database_pool;  // every thread waits for the one database lock in turn
  asio::thread_pool blocking_pool;  // file reads and calls to other hosts

  std::mutex sessions_lock;
  bool stopping = false;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
};

namespace {

bool connection_gone(const beast::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == asio::error::not_connected ||
         ec == asio::error::connection_aborted || ec == beast::http::error::partial_message;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  ~Session() { server_->leave(this); }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // Shutdown: an idle connection closes now; one with a request under way closes after it.
  void finish() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (self->reading_ && self->buffer_.size() == 0 && !self->parser_->got_some()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        self->stream_.socket().close(ignored);
      }
    });
  }

 private:
  void read() {
    if (closing_) return close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kMaxBodyBytes);
    reading_ = true;
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read(ec);
    // Clients such as curl hold a larger body back until told to go on (or until they tire of
    // waiting, a second later).
    auto expect = parser_->get().find(http::field::expect);
    if (expect != parser_->get().end() && beast::iequals(expect->value(), "100-continue") &&
        parser_->get().version() == 11 && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (error) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    reading_ = false;
    Request request;
    keep_alive_ = true;
    if (ec) {
      // Without a whole header there is nothing to answer; a broken body is answered on the
      // routes that read one, then the connection closes (the rest of the body is unread).
      // A declared length over the limit stops the parser right after the header fields, before
      // it counts the header as done; the fields are there all the same.
      bool header = parser_->is_header_done() || ec == http::error::body_limit;
      if (!header || connection_gone(ec) || closing_) return close();
      keep_alive_ = false;
      discard_rest_ = true;
      if (ec == http::error::body_limit) {
        request.body = Request::Body::too_large;
      } else {
        request.body = Request::Body::failed;
        request.body_error = ec.message();
      }
    }
    request.message = parser_->release();
    // HTTP/2 (its connection preface reads as "PRI * HTTP/2.0") and other versions are not served.
    if (request.message.version() != 10 && request.message.version() != 11) return close();
    version_ = request.message.version();
    keep_alive_ = keep_alive_ && request.message.keep_alive();
    head_ = request.message.method() == http::verb::head;

    Outcome outcome = [&]() -> Outcome {
      try {
        return server_->router.route(request);
      } catch (const std::exception& e) {
        return internal_fault(e);
      }
    }();
    if (auto* reply = std::get_if<Reply>(&outcome)) return send(std::move(*reply));

    auto& deferred = std::get<Deferred>(outcome);
    auto& pool = deferred.pool == Deferred::Pool::database ? server_->database_pool : server_->blocking_pool;
    // The guard keeps the network runtime alive while the work runs elsewhere.
    asio::post(pool, [self = shared_from_this(), work = std::move(deferred.work),
                      guard = asio::make_work_guard(server_->io)]() mutable {
      Reply reply;
      try {
        reply = work();
      } catch (const std::exception& e) {
        reply = internal_fault(e);
      }
      asio::post(self->stream_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
      guard.reset();
    });
  }

  static Reply internal_fault(const std::exception& e) {
    qelo::log::error(kLogTarget, "fallo interno atendiendo una petición: {}", e.what());
    return text_reply(http::status::internal_server_error, "error interno del servidor");
  }

  template <class Message>
  void fill_header(Message& m, Reply& reply) {
    m.result(reply.status);
    m.version(version_);
    if (!reply.content_type.empty()) m.set(http::field::content_type, reply.content_type);
    for (auto& [name, value] : reply.headers) m.insert(name, value);
    // Open cross-origin rules, on every reply.
    m.set(http::field::access_control_allow_origin, "*");
    m.set(http::field::vary, "origin, access-control-request-method, access-control-request-headers");
    m.keep_alive(keep_alive_ && !closing_);
  }

  void send(Reply reply) {
    if (reply.file) return send_file(std::move(reply));
    auto response = std::make_shared<http::response<http::string_body>>();
    fill_header(*response, reply);
    response->body() = std::move(reply.body);
    if (reply.status != http::status::not_modified) response->prepare_payload();
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
    auto done = [self = shared_from_this(), response, serializer](beast::error_code ec, std::size_t) {
      self->after_write(ec, response->keep_alive());
    };
    // HEAD: the GET route's header, content length included, and no body.
    if (head_) {
      http::async_write_header(stream_, *serializer, std::move(done));
    } else {
      http::async_write(stream_, *serializer, std::move(done));
    }
  }

  void send_file(Reply reply) {
    file_ = std::move(*reply.file);
    file_response_.emplace();
    fill_header(*file_response_, reply);
    file_response_->content_length(file_.length);
    file_response_->body().data = nullptr;
    file_response_->body().more = !head_ && file_.length > 0;
    file_serializer_.emplace(*file_response_);
    http::async_write_header(stream_, *file_serializer_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) return self->close();
                               if (!self->file_response_->body().more) return self->end_file();
                               self->read_chunk();
                             });
  }

  void read_chunk() {
    if (chunk_.empty()) chunk_.resize(kChunkBytes);
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, file_.length));
    asio::post(server_->blocking_pool,
               [self = shared_from_this(), want, guard = asio::make_work_guard(server_->io)] {
                 ssize_t got = ::pread(self->file_.file->fd(), self->chunk_.data(), want,
                                       static_cast<off_t>(self->file_.offset));
                 asio::post(self->stream_.get_executor(), [self, got] { self->write_chunk(got); });
               });
  }

  void write_chunk(ssize_t got) {
    if (got <= 0) return close();  // the file shrank or failed under us: the length sent is a lie now
    auto n = static_cast<std::uint64_t>(got);
    file_.offset += n;
    file_.length -= n;
    auto& body = file_response_->body();
    body.data = chunk_.data();
    body.size = static_cast<std::size_t>(n);
    body.more = file_.length > 0;
    http::async_write(stream_, *file_serializer_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec == http::error::need_buffer) ec = {};
                        if (ec) return self->close();
                        if (self->file_.length > 0) return self->read_chunk();
                        self->end_file();
                      });
  }

  void end_file() {
    bool keep = file_response_->keep_alive();
    file_serializer_.reset();
    file_response_.reset();
    file_ = {};
    after_write({}, keep);
  }

  void after_write(beast::error_code ec, bool keep_alive) {
    if (ec) return close();
    if (discard_rest_) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      stream_.expires_after(kLingerTime);
      return linger();
    }
    if (!keep_alive || closing_) return close();
    read();
  }

  // The client may still be sending the body we refused. Closing now would reset the connection
  // and could destroy the reply before the client reads it, so read and drop what comes for a
  // while (bounded in bytes and time) after saying we are done.
  void linger() {
    if (chunk_.empty()) chunk_.resize(kChunkBytes);
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->lingered_ += n;
                              if (ec || self->lingered_ > kLingerBytes) return self->close();
                              self->linger();
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<HttpServer::Impl> server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool reading_ = false;
  bool closing_ = false;
  bool keep_alive_ = true;
  bool head_ = false;
  bool discard_rest_ = false;  // the request's body was not read whole
  std::uint64_t lingered_ = 0;
  unsigned version_ = 11;

  FileBody file_;
  std::vector<char> chunk_;
  std::optional<http::response<http::buffer_body>> file_response_;
  std::optional<http::response_serializer<http::buffer_body>> file_serializer_;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io),
                        [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
                          self->on_accept(ec, std::move(s));
                        });
}

void HttpServer::Impl::on_accept(beast::error_code ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) {
    // Failures of one connection are skipped; running out of descriptors or memory is not
    // that connection's fault, so wait a moment before accepting again.
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory || ec.value() == ENFILE) {
      qelo::log::error(kLogTarget, "accept error: {}", ec.message());
      auto timer = std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::seconds(1));
      timer->async_wait([self = shared_from_this(), timer](beast::error_code) {
        if (self->acceptor.is_open()) self->accept();
      });
      return;
    }
    return accept();
  }
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto session = std::make_shared<Session>(std::move(socket), shared_from_this());
  if (enrol(session)) session->start();
  accept();
}

bool HttpServer::Impl::enrol(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::mutex> hold(sessions_lock);
  sessions.emplace(session.get(), session);
  if (stopping) session->finish();
  return true;
}

void HttpServer::Impl::leave(Session* session) {
  std::lock_guard<std::mutex> hold(sessions_lock);
  sessions.erase(session);
}

void HttpServer::Impl::shutdown() {
  asio::dispatch(acceptor.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor.close(ignored);
  });
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> hold(sessions_lock);
    stopping = true;
    for (auto& [raw, weak] : sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) s->finish();
}

HttpServer::HttpServer(asio::io_context& io, Router router)
    : impl_(std::make_shared<Impl>(io, std::move(router))) {}

HttpServer::~HttpServer() {
  impl_->shutdown();
  impl_->database_pool.join();
  impl_->blocking_pool.join();
}

Result<std::uint16_t> HttpServer::listen(const std::string& address, std::uint16_t port) {
  beast::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return make_error(ec.message());
  tcp::endpoint endpoint(ip, port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return make_error(ec.message());
  }
  std::uint16_t bound = acceptor.local_endpoint().port();
  impl_->accept();
  return bound;
}

void HttpServer::shutdown() {
  impl_->shutdown();
}

}  // namespace qelo::server
