#include "server/http_server.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/log.h"
#include "server/compression.h"
#include "server/workers.h"

namespace qelo::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
// Replies up to this size are compressed on the network thread (gzip's quick level: a fifth of a
// millisecond); larger ones on the parse pool.
constexpr std::size_t kCompressHereBytes = 64 * 1024;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A body dropped unread is read in pieces of this size into the connection's buffer, which is as
// large as a header may be.
static_assert(kChunkBytes <= kHeaderLimit);
constexpr std::string_view kLogTarget = "http";
constexpr auto kLingerTime = std::chrono::seconds(5);
// A body may start slowly for this long before it must keep up with the minimum rate.
constexpr auto kBodyGrace = std::chrono::seconds(5);
constexpr std::uint64_t kLingerBytes = 64 * 1024 * 1024;
// Bodies and replies above this leave freed memory behind in the allocator; it is given back to
// the system once the server goes quiet.
constexpr std::size_t kLargeBytes = 256 * 1024;
constexpr auto kTrimEvery = std::chrono::seconds(1);
constexpr std::size_t kFileReaders = 4;
// Database work is first tried on the network thread for this long: most statements take far
// less, and then the answer leaves without any hand-off between threads. Work that takes longer
// is stopped (and undone), remembered, and run on its pool.
constexpr auto kHereBudget = std::chrono::milliseconds(2);
constexpr std::size_t kSlowStatements = 256;
constexpr std::uint32_t kRetryHere = 64;
// A client that sends its requests one after another in a single read gets this many answered in
// one turn of its network thread's loop; the rest wait for the thread's next turn.
constexpr unsigned kInlineDepth = 8;
// After a turn of work a network thread keeps looking for more, this long, before it sleeps: a
// client that sends its next request as soon as it has read a reply (one connection of a till, a
// page asking for its data) finds the thread awake, without the wake-up of a sleeping thread in
// between (the better part of a round trip on this network). The look-out only follows work: an
// idle server sleeps.
constexpr auto kLookOut = std::chrono::microseconds(50);
constexpr auto kLookOutCheck = std::chrono::milliseconds(100);

class Session;

// Whether a network thread may look out for more work after a turn (kLookOut). Not while other
// processes want its processor: the system has had to take the processor from the thread lately
// (checked every kLookOutCheck), so looking out would take time from them, and its own wake-ups
// would come later for what it has used.
class LookOut {
 public:
  bool worth() {
    const auto now = Clock::now();
    if (now - checked_ >= kLookOutCheck) {
      rusage usage{};
      if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
        allowed_ = usage.ru_nivcsw == switches_;
        switches_ = usage.ru_nivcsw;
      }
      checked_ = now;
    }
    return allowed_;
  }

 private:
  Clock::time_point checked_{};
  long switches_ = 0;
  bool allowed_ = true;
};

std::int64_t now_ticks() {
  return Clock::now().time_since_epoch().count();
}

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(Router r, const Limits& l);

  asio::io_context& next_context() {
    return *contexts[next.fetch_add(1, std::memory_order_relaxed) % contexts.size()];
  }

  void accept();
  void on_accept(beast::error_code ec, tcp::socket socket);
  bool enrol(const std::shared_ptr<Session>& session);
  void leave(Session* session);
  void shutdown();
  void drained_or_forced();
  void force();
  void schedule_trim();
  void schedule_sweep();

  // Deferred work: runs `deferred` on its pool for `session`, then delivers the outcome (or runs
  // its next step). Callable from any thread.
  // `callers_connection`: a read on the calling network thread's own connection (see
  // Deferred::kept_here).
  void run(Deferred deferred, const std::shared_ptr<Session>& session, bool callers_connection = false);
  // Database work tried on the calling network thread first; its outcome when it was done here.
  // `too_long` tells that it ran here but needed more than the moment it was given.
  std::optional<Outcome> run_here(Deferred& deferred, bool& too_long);
  void complete(const std::shared_ptr<Session>& session, Outcome outcome);

  // Request bodies held at once, in bytes: a flood of large bodies is refused, not buffered.
  bool reserve_body(std::size_t bytes) {
    std::size_t used = body_bytes.load(std::memory_order_relaxed);
    do {
      if (used + bytes > limits.body_bytes) return false;
    } while (!body_bytes.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }
  void release_body(std::size_t bytes) { body_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

  Router router;
  Limits limits;
  Database* db;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::atomic<std::size_t> next{0};
  tcp::acceptor acceptor;
  tcp::endpoint accepted_peer;  // the client of the connection being accepted (one at a time)
  asio::steady_timer drain_timer;
  asio::steady_timer trim_timer;
  asio::steady_timer sweep_timer;
  Clock::duration sweep_every;

  Workers parsers;  // large bodies read into records; large replies compressed
  Workers emitters;
  Workers files;

  std::atomic<std::size_t> body_bytes{0};
  std::atomic<std::uint64_t> activity{0};
  std::uint64_t activity_seen = 0;
  std::atomic<bool> trim_wanted{false};
  std::atomic<bool> forced{false};
  std::atomic<bool> shutdown_asked{false};
  // Statements known to need more than kHereBudget, by the hash of their text; every
  // kRetryHere-th time one is tried here again (a cold cache or a busy moment may have made it slow).
  std::array<std::atomic<std::size_t>, kSlowStatements> slow{};
  std::array<std::atomic<std::uint32_t>, kSlowStatements> slow_seen{};

  std::mutex sessions_lock;
  bool stopping = false;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::size_t leaving = 0;  // sessions claimed to make room that have not closed yet
};

namespace {

bool connection_gone(const beast::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == asio::error::not_connected ||
         ec == asio::error::connection_aborted || ec == asio::error::bad_descriptor ||
         ec == beast::http::error::partial_message;
}

// A request the parser could not read (as opposed to a client that went away): the client is
// told why before the connection closes. A header past the limit has a status of its own, and so
// have the fields after a chunked body's last chunk (or a chunk's own line) that do not fit in the
// read buffer, which holds no more than a header may be.
std::optional<Reply> unreadable_request(const beast::error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    return error_json(http::status::request_header_fields_too_large,
                      fmt::format("Los encabezados de la petición pasan de {} KB, lo más que acepta el servidor.",
                                  kHeaderLimit / 1024));
  }
  if (ec.category() != http::make_error_code(http::error::bad_method).category()) return std::nullopt;
  switch (static_cast<http::error>(ec.value())) {
    case http::error::bad_version:
      return error_json(http::status::bad_request,
                        "La petición no es HTTP/1.1 ni HTTP/1.0, las versiones que atiende el servidor.");
    case http::error::bad_line_ending:
    case http::error::bad_method:
    case http::error::bad_target:
    case http::error::bad_field:
    case http::error::bad_value:
    case http::error::bad_content_length:
    case http::error::bad_transfer_encoding:
    case http::error::bad_chunk:
    case http::error::bad_chunk_extension:
    case http::error::bad_obs_fold:
      return error_json(http::status::bad_request, "La petición HTTP está mal formada y el servidor no pudo leerla.");
    default:
      return std::nullopt;
  }
}

// Whether a request's body is framed as this server reads it: by Content-Length (checked by the
// parser), or by a Transfer-Encoding whose one coding is chunked. Any other coding list ("gzip",
// "xchunked", "chunked, identity", chunked twice, an empty element) leaves the parser taking the
// body as empty while a peer in front of the server may read it otherwise; the rest of the
// connection would then be read as requests the client never made. HTTP/1.0 has no transfer
// codings at all.
bool framed_as_read(const http::request_parser<http::string_body>::value_type& header) {
  const auto [first, last] = header.equal_range(http::field::transfer_encoding);
  if (first == last) return true;
  if (header.version() != 11) return false;
  std::size_t codings = 0;
  bool chunked = false;
  for (auto field = first; field != last; ++field) {
    std::string_view list = to_std(field->value());
    for (;;) {
      const std::size_t comma = list.find(',');
      std::string_view coding = list.substr(0, comma);
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
      if (coding.empty()) return false;
      ++codings;
      chunked = beast::iequals(beast::string_view(coding.data(), coding.size()), "chunked");
      if (comma == std::string_view::npos) break;
      list = list.substr(comma + 1);
    }
  }
  return codings == 1 && chunked;
}

// HTTP/2's connection preface begins as a request line "PRI * HTTP/2.0": a client that speaks
// only HTTP/2 learns nothing from an HTTP/1.1 reply, and is left to find the connection closed.
bool http2_preface(const beast::flat_buffer& received) {
  constexpr std::string_view kPreface = "PRI * HTTP/2.0";
  const auto data = received.data();
  const std::string_view start(static_cast<const char*>(data.data()), std::min(data.size(), kPreface.size()));
  return start == kPreface;
}

// A body sent where none is taken (a web file, a read route): refused before any of it is read.
Reply no_body_taken() {
  return error_json(http::status::payload_too_large, "Esta ruta no recibe cuerpo; mandá la petición sin él.");
}

Reply internal_fault(const std::exception& e) {
  qelo::log::error(kLogTarget, "fallo interno atendiendo una petición: {}", e.what());
  return error_json(http::status::internal_server_error, "Error interno del servidor; intentá de nuevo en un momento.");
}

// One connection, served from start to end on the network thread that accepted it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // `peer`: the client's address, as the accept gave it.
  Session(tcp::socket socket, const tcp::endpoint& peer, std::shared_ptr<HttpServer::Impl> server)
      : socket_(std::move(socket)), server_(std::move(server)), peer_(peer.address().to_string()) {
    beast::error_code ec;
    auto local = socket_.local_endpoint(ec);
    if (!ec) local_ = local.address();
  }

  ~Session() {
    release_body();
    server_->leave(this);
  }

  asio::any_io_executor executor() { return socket_.get_executor(); }
  const std::shared_ptr<std::atomic<bool>>& gone() const { return gone_; }

  void start() {
    asio::dispatch(executor(), [self = shared_from_this()] { self->read_header(); });
  }

  // Shutdown: a connection without a whole request header closes now; one with a request under
  // way closes once it is answered.
  void finish() {
    asio::dispatch(executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (self->phase_ == Phase::waiting) self->close();
    });
  }

  // The connection cap was reached and this connection, waiting for a request or for the rest of
  // its header or body, makes room. Should its request have come whole meanwhile, it is answered
  // first.
  void evict() {
    asio::dispatch(executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (self->phase_ == Phase::waiting || self->phase_ == Phase::reading) self->close();
    });
  }

  // Chosen to make room (once only, by whoever claims it first): no later choice counts it.
  bool claim() {
    if (claimed_.exchange(true)) return false;
    evictable_.store(false, std::memory_order_relaxed);
    return true;
  }
  bool claimed() const { return claimed_.load(); }

  // The end of the drain: whatever is under way is cut.
  void cut() {
    asio::dispatch(executor(), [self = shared_from_this()] {
      self->gone_->store(true);
      self->close();
    });
  }

  // Called by the sweep when the deadline has passed (it is checked again here).
  void expire() {
    asio::dispatch(executor(), [self = shared_from_this()] {
      const std::int64_t deadline = self->deadline_.load(std::memory_order_relaxed);
      if (deadline != 0 && now_ticks() >= deadline) self->close();
    });
  }
  std::int64_t deadline() const { return deadline_.load(std::memory_order_relaxed); }

  // Eviction order: connections whose request is not all here (between requests, in the middle of
  // a header or of a body), those waiting longest for it first.
  bool evictable() const { return evictable_.load(std::memory_order_relaxed); }
  std::int64_t waiting_since() const { return waiting_since_.load(std::memory_order_relaxed); }

  // The outcome of deferred work, back on this connection's thread.
  void deliver(Reply reply) {
    stop_watching();
    if (closed_) return;
    send(std::move(reply));
  }

 private:
  enum class Phase {
    waiting,  // for a request, or for the rest of its header
    reading,  // the body of a request whose header is here
    working,  // deferred work under way
    writing,
  };

  template <class Duration>
  void expires_after(Duration d) {
    deadline_.store((Clock::now() + d).time_since_epoch().count(), std::memory_order_relaxed);
  }
  void expires_at(Clock::time_point when) {
    deadline_.store(when.time_since_epoch().count(), std::memory_order_relaxed);
  }
  void expires_never() { deadline_.store(0, std::memory_order_relaxed); }

  // A connection is waiting from the moment it waits for a request until the request is all here,
  // its body included: a body sent a byte at a time holds the connection as a header sent so does.
  void set_phase(Phase phase) {
    phase_ = phase;
    if (phase == Phase::waiting) waiting_since_.store(now_ticks(), std::memory_order_relaxed);
    const bool incomplete = phase == Phase::waiting || phase == Phase::reading;
    evictable_.store(incomplete && !claimed_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

  // The next request of a kept-alive connection: the idle limit until its first byte comes.
  void next_request() {
    set_phase(Phase::waiting);
    if (closing_) return close();
    if (buffer_.size() > 0) return read_header();
    expires_after(server_->limits.idle);
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    set_phase(Phase::waiting);
    if (closing_ && buffer_.size() == 0) return close();
    parser_.emplace();
    sent_header_.reset();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kMaxBodyBytes);
    expires_after(server_->limits.header);
    if (beast::error_code ec; parse_buffered(ec, false)) return on_header(ec);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  // A request usually comes whole in one read: what is buffered is parsed here, and when that is
  // enough (the header, or the whole request with `body`), true, with the parser's verdict in `ec`.
  // The request is then answered in this same turn of the event loop, with no hand-off to a later
  // one. False when more must be read.
  bool parse_buffered(beast::error_code& ec, bool body) {
    if (inline_depth_ >= kInlineDepth) return false;
    while (buffer_.size() > 0) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (body) body_received_ += used;
      if (ec == http::error::need_more) break;
      if (ec || (body ? parser_->is_done() : parser_->is_header_done())) return true;
      if (used == 0) break;
    }
    ec = {};
    return false;
  }

  void on_header(beast::error_code ec) {
    cross_origin_ = parser_->is_header_done() || ec == http::error::body_limit
                        ? keyed_route(to_std(parser_->get().target()))
                        : false;
    if (ec && ec != http::error::body_limit) return on_read(ec);
    // Nothing after such a header is read as a request: it is refused, and its connection closed.
    if (!framed_as_read(parser_->get())) {
      return refuse_unread(
          error_json(http::status::bad_request,
                     "El servidor no lee el Transfer-Encoding de la petición: mandá el cuerpo con "
                     "Content-Length o con Transfer-Encoding: chunked, sin otra codificación."),
          true);
    }
    set_phase(Phase::reading);
    server_->activity.fetch_add(1, std::memory_order_relaxed);
    if (ec || !parser_->is_done()) {
      // A body is neither waited for nor given room until the header has been heard out: a client
      // without the key, or one that sends a body where none is taken, is answered at once and
      // holds nothing.
      auto admission = server_->router.admit(parser_->get(), local_);
      if (admission.reply) return refuse_before_body(std::move(*admission.reply), ec);
      if (admission.body_bytes == 0) return refuse_before_body(no_body_taken(), ec);
      const auto length = parser_->content_length();
      if (ec || (length && *length > admission.body_bytes)) return on_read(http::error::body_limit);
      // Room among the bodies held at once, no more than the route takes.
      const std::size_t want = length ? static_cast<std::size_t>(*length) : admission.body_bytes;
      parser_->body_limit(admission.body_bytes);
      if (!server_->reserve_body(want)) return refuse_unread(busy_reply(), true);
      reserved_ = want;
      if (want > kLargeBytes) server_->trim_wanted.store(true, std::memory_order_relaxed);
      // The parser adds the fields after a chunked body's last chunk to the header's. They are no
      // part of it: the key, the Host and what the request is are the header's alone.
      if (parser_->chunked()) sent_header_.emplace(parser_->get().base());
    }
    // Clients such as curl hold a larger body back until told to go on (or until they tire of
    // waiting, a second later).
    auto expect = parser_->get().find(http::field::expect);
    if (expect != parser_->get().end() && beast::iequals(expect->value(), "100-continue") &&
        parser_->get().version() == 11 && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      expires_after(server_->limits.write);
      return asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 if (error) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    if (parser_->is_done()) return on_read({});
    body_started_ = Clock::now();
    body_received_ = 0;
    if (beast::error_code ec; parse_buffered(ec, true)) return on_read(ec);
    read_body_piece();
  }

  // The body is read piece by piece, each piece moving its deadline: after a short grace it must
  // keep arriving at the minimum rate, and it must be whole within the body limit. A client that
  // trickles it lets go of the connection much sooner than the body limit.
  void expires_as_body_comes() {
    const auto& limits = server_->limits;
    const auto by_rate = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(body_received_) / static_cast<double>(limits.body_rate)));
    const auto allowed = by_rate < limits.body ? std::min<Clock::duration>(limits.body, kBodyGrace + by_rate)
                                               : Clock::duration(limits.body);
    expires_at(body_started_ + allowed);
  }

  void read_body_piece() {
    expires_as_body_comes();
    http::async_read_some(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->body_received_ += n;
                            if (ec || self->parser_->is_done()) return self->on_read(ec);
                            self->read_body_piece();
                          });
  }

  // Answers from its header a request whose body is not wanted. A body of known length within the
  // limit is then dropped as it comes, held nowhere, and the connection goes on to the client's next
  // request; any other (chunked, over the limit, or held back until the client is told to go on) is
  // not waited for: the connection closes after the reply.
  void refuse_before_body(Reply reply, beast::error_code ec) {
    const auto& header = parser_->get();
    const auto length = parser_->content_length();
    const auto expect = header.find(http::field::expect);
    if (ec || !length || parser_->chunked() || expect != header.end()) return refuse_unread(std::move(reply), true);
    skipped_ = *length;
    body_started_ = Clock::now();
    body_received_ = 0;
    keep_alive_ = header.keep_alive();
    version_ = header.version();
    head_ = header.method() == http::verb::head;
    parser_.reset();
    send(std::move(reply));
  }

  // The body of a request answered from its header, read and dropped.
  void skip_body() {
    const auto here = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), skipped_));
    buffer_.consume(here);
    skipped_ -= here;
    body_received_ += here;
    if (skipped_ == 0) return next_request();
    set_phase(Phase::reading);
    expires_as_body_comes();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(skipped_, kChunkBytes));
    socket_.async_read_some(buffer_.prepare(want), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->skip_body();
    });
  }

  // Answers the request being read without reading any more of the connection: the reply goes,
  // then the connection closes, and nothing the client sends meanwhile is taken for a request. A
  // request whose header was read is answered in its own version (1.0 or 1.1), any other in 1.1.
  void refuse_unread(Reply reply, bool header_read) {
    keep_alive_ = false;
    discard_rest_ = true;
    version_ = header_read && parser_->get().version() == 10 ? 10 : 11;
    head_ = false;
    parser_.reset();
    send(std::move(reply));
  }

  void on_read(beast::error_code ec) {
    request_ = Request{};
    keep_alive_ = true;
    if (ec) {
      // Without a whole header there is nothing to answer; a broken body is answered on the
      // routes that read one, then the connection closes (the rest of the body is unread).
      // A declared length over the limit stops the parser right after the header fields, before
      // it counts the header as done; the fields are there all the same.
      bool header = parser_->is_header_done() || ec == http::error::body_limit;
      if (connection_gone(ec) || closing_) return close();
      if (!header) {
        // A request line of another HTTP version than 1.0 and 1.1 is refused by the parser as a
        // bad version, the preface of HTTP/2 among them.
        auto refusal = unreadable_request(ec);
        if (!refusal || http2_preface(buffer_)) return close();
        return refuse_unread(std::move(*refusal), false);
      }
      // The parser takes in a chunked body's trailer only once it is all here, with no limit of
      // its own: one that outgrows the buffer is refused as a header past the limit is, and nothing
      // of the request runs.
      if (ec == http::error::buffer_overflow) return refuse_unread(*unreadable_request(ec), true);
      keep_alive_ = false;
      discard_rest_ = true;
      if (ec == http::error::body_limit) {
        request_.body = Request::Body::too_large;
      } else {
        request_.body = Request::Body::failed;
        request_.body_error = ec.message();
      }
    }
    request_.message = parser_->release();
    if (sent_header_) {
      request_.message.base() = std::move(*sent_header_);
      sent_header_.reset();
    }
    request_.peer = peer_;
    request_.local = local_;
    parser_.reset();
    // The parser takes no other version than HTTP/1.0 and HTTP/1.1.
    if (request_.message.version() != 10 && request_.message.version() != 11) return close();
    version_ = request_.message.version();
    keep_alive_ = keep_alive_ && request_.message.keep_alive();
    head_ = request_.message.method() == http::verb::head;

    Outcome outcome = [&]() -> Outcome {
      try {
        return server_->router.route(request_);
      } catch (const std::exception& e) {
        return internal_fault(e);
      }
    }();
    if (auto* reply = std::get_if<Reply>(&outcome)) return send(std::move(*reply));
    bool too_long = false;
    if (auto here = server_->run_here(std::get<Deferred>(outcome), too_long)) outcome = std::move(*here);
    if (auto* reply = std::get_if<Reply>(&outcome)) return send(std::move(*reply));
    set_phase(Phase::working);
    gone_ = std::make_shared<std::atomic<bool>>(false);
    const bool callers_connection = too_long && std::get<Deferred>(outcome).kept_here;
    server_->run(std::get<Deferred>(std::move(outcome)), shared_from_this(), callers_connection);
    watch();
  }

  // While deferred work runs, a client that hangs up stops it: its statement ends at once.
  void watch() {
    if (closed_) return;
    // The time limit of the body read must not close the connection while the work runs.
    expires_never();
    watching_ = true;
    const std::uint64_t generation = ++watch_generation_;
    socket_.async_wait(tcp::socket::wait_read,
                                [self = shared_from_this(), generation](beast::error_code ec) {
                                  if (generation != self->watch_generation_) return;  // stop_watching
                                  self->watching_ = false;
                                  if (self->phase_ != Phase::working) return;
                                  if (ec) {
                                    // The connection failed under the work: nobody can take its answer.
                                    self->gone_->store(true);
                                    return;
                                  }
                                  char byte = 0;
                                  const ssize_t n = ::recv(self->socket_.native_handle(), &byte, 1,
                                                           MSG_PEEK | MSG_DONTWAIT);
                                  const bool hung_up =
                                      n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                                  // n > 0: the client's next request is already here; nothing more to learn.
                                  if (hung_up) self->gone_->store(true);
                                });
  }

  void stop_watching() {
    if (!watching_) return;
    watching_ = false;
    ++watch_generation_;
    beast::error_code ignored;
    socket_.cancel(ignored);
  }

  // The status line and the header fields, written straight into one buffer that the connection
  // keeps from request to request: a reply's header costs no allocation and goes out in the same
  // system call as its body.
  void write_head(const Reply& reply, std::optional<std::uint64_t> length, Coding coding) {
    header_.clear();
    auto field = [this](std::string_view name, std::string_view value) {
      header_ += name;
      header_ += ": ";
      header_ += value;
      header_ += "\r\n";
    };
    header_ += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    fmt::format_to(std::back_inserter(header_), "{} ", static_cast<unsigned>(reply.status));
    header_ += to_std(http::obsolete_reason(reply.status));
    header_ += "\r\n";
    if (!reply.content_type.empty()) field("Content-Type", reply.content_type);
    // The keyed routes are open to pages of any origin (they need the key anyway); nothing else
    // is granted to another origin. A reply's own Vary names come after these.
    header_ += "Vary: origin, access-control-request-method, access-control-request-headers";
    for (const auto& [name, value] : reply.headers) {
      if (name != http::field::vary) continue;
      header_ += ", ";
      header_ += value;
    }
    if (vary_encoding_) header_ += ", accept-encoding";
    header_ += "\r\n";
    for (const auto& [name, value] : reply.headers) {
      if (name != http::field::vary) field(to_std(http::to_string(name)), value);
    }
    if (coding != Coding::identity) field("Content-Encoding", coding_name(coding));
    if (cross_origin_) field("Access-Control-Allow-Origin", "*");
    const bool keep_alive = keep_alive_ && !closing_;
    if (version_ == 10 && keep_alive) field("Connection", "keep-alive");
    if (version_ != 10 && !keep_alive) field("Connection", "close");
    if (length) {
      header_ += "Content-Length: ";
      fmt::format_to(std::back_inserter(header_), "{}", *length);
      header_ += "\r\n";
    }
    header_ += "\r\n";
    reply_keep_alive_ = keep_alive;
  }

  void send(Reply reply) {
    set_phase(Phase::writing);
    vary_encoding_ = false;
    if (reply.file) return send_file(std::move(reply));
    // Any reply may have left kept replies or page caches behind; large ones left freed memory.
    server_->trim_wanted.store(true, std::memory_order_relaxed);
    const std::size_t size = reply.kept_body ? reply.kept_body->text().size() : reply.body.size();
    // JSON worth compressing goes compressed to a client that takes it; its header says so, and
    // says the reply depends on what the client takes.
    Coding coding = Coding::identity;
    const Effort effort = reply.kept_body ? Effort::kept : Effort::once;
    if (reply.content_type == "application/json" && size >= kCompressFromBytes &&
        reply.status != http::status::not_modified) {
      vary_encoding_ = true;
      const auto accept = request_.message.find(http::field::accept_encoding);
      if (accept != request_.message.end()) coding = choose_coding(to_std(accept->value()), effort);
    }
    if (reply.kept_body && reply.status == http::status::ok && already_held(*reply.kept_body, coding)) {
      return write_reply(not_modified(*reply.kept_body, coding), coding, nullptr);
    }
    if (coding != Coding::identity) return send_compressed(std::move(reply), coding, effort);
    write_reply(std::move(reply), Coding::identity, nullptr);
  }

  // Whether the client holds the kept body as it would be sent now: its If-None-Match names the
  // tag of those bytes. A copy still to be made (or that could not be made) is not compared: the
  // client gets the whole reply, with the tag of what it is sent.
  bool already_held(const KeptBody& kept, Coding coding) const {
    const auto [first, last] = request_.message.equal_range(http::field::if_none_match);
    if (first == last) return false;
    if (coding != Coding::identity && !kept.copy(coding)) return false;
    const std::string tag = kept.tag(coding);
    return std::any_of(first, last, [&](const auto& field) { return none_match_names(to_std(field.value()), tag); });
  }

  // 304: the client's copy stands. It carries what the whole reply would say of its own
  // freshness; the Content-Encoding and Vary the copy was sent with come from write_head.
  static Reply not_modified(const KeptBody& kept, Coding coding) {
    Reply r;
    r.status = http::status::not_modified;
    validated(r, kept, coding);
    return r;
  }

  // A kept reply may be held by the client, but must be asked about again before each use: the
  // data can change at any moment.
  static void validated(Reply& reply, const KeptBody& kept, Coding coding) {
    reply.headers.emplace_back(http::field::etag, kept.tag(coding));
    reply.headers.emplace_back(http::field::cache_control, "no-cache");
  }

  // A kept reply's copy is made once and sent to every client that takes it (those that ask while
  // it is being made wait for it); small bodies are compressed here (a fraction of a millisecond),
  // larger ones off the network thread.
  void send_compressed(Reply reply, Coding coding, Effort effort) {
    const std::size_t size = reply.kept_body ? reply.kept_body->text().size() : reply.body.size();
    if (reply.kept_body) {
      if (auto copy = reply.kept_body->copy(coding)) return write_reply(std::move(reply), coding, std::move(copy));
      auto kept = reply.kept_body;
      auto shared = std::make_shared<Reply>(std::move(reply));
      wait_for_copy();
      auto guard = asio::make_work_guard(executor());
      kept->with_copy(
          coding,
          [self = shared_from_this(), shared, coding, guard](std::shared_ptr<const std::string> copy) {
            asio::post(self->executor(), [self, shared, coding, copy = std::move(copy)]() mutable {
              self->copy_ready(std::move(*shared), coding, std::move(copy));
            });
          },
          [this, kept, coding, effort, size] {
            auto make = [kept, coding, effort] { kept->done(coding, compress(kept->text(), coding, effort)); };
            if (size <= kCompressHereBytes) return make();
            if (!server_->parsers.post([make](std::size_t) { make(); })) kept->done(coding, {});
          });
      return;
    }
    if (size <= kCompressHereBytes) {
      std::string made = compress(reply.body, coding, effort);
      if (made.empty()) return write_reply(std::move(reply), Coding::identity, nullptr);
      return write_reply(std::move(reply), coding, std::make_shared<const std::string>(std::move(made)));
    }
    auto shared = std::make_shared<Reply>(std::move(reply));
    wait_for_copy();
    auto guard = asio::make_work_guard(executor());
    const bool queued = server_->parsers.post([self = shared_from_this(), shared, coding, effort, guard](std::size_t) {
      std::string made = compress(shared->body, coding, effort);
      auto copy = made.empty() ? nullptr : std::make_shared<const std::string>(std::move(made));
      asio::post(self->executor(), [self, shared, coding, copy = std::move(copy)]() mutable {
        self->copy_ready(std::move(*shared), coding, std::move(copy));
      });
    });
    if (!queued) copy_ready(std::move(*shared), coding, nullptr);
  }

  // While a compressed copy is made elsewhere, the connection waits with no deadline of its own.
  void wait_for_copy() {
    set_phase(Phase::working);
    expires_never();
  }

  // The compressed copy is made (null: it could not be; the body goes as it is).
  void copy_ready(Reply reply, Coding coding, std::shared_ptr<const std::string> copy) {
    if (closed_) return;
    set_phase(Phase::writing);
    const Coding sent = copy ? coding : Coding::identity;
    write_reply(std::move(reply), sent, std::move(copy));
  }

  // The header and the body in one write. `encoded`, when given, is the body in `coding`.
  void write_reply(Reply reply, Coding coding, std::shared_ptr<const std::string> encoded) {
    if (reply.kept_body && reply.status == http::status::ok) validated(reply, *reply.kept_body, coding);
    body_ = std::move(reply.body);
    kept_ = std::move(reply.kept_body);
    encoded_ = std::move(encoded);
    const std::string_view body = encoded_ ? std::string_view(*encoded_)
                                  : kept_  ? std::string_view(kept_->text())
                                           : std::string_view(body_);
    // 304 carries no length (the copy the client has keeps its own).
    write_head(reply, reply.status == http::status::not_modified ? std::nullopt : std::optional<std::uint64_t>(body.size()),
               coding);
    expires_after(server_->limits.write);
    std::array<asio::const_buffer, 2> out{asio::buffer(header_), asio::buffer(body.data(), head_only() ? 0 : body.size())};
    // Most replies fit in the socket's buffer: sent at once, and the connection goes on to its next
    // request in this same turn of the event loop. The rest goes out as the client takes it.
    const std::size_t sent = send_now(out);
    if (sent == asio::buffer_size(out)) {
      ++inline_depth_;
      written({});
      --inline_depth_;
      return;
    }
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(out);
    rest.consume(sent);
    asio::async_write(socket_, rest, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); });
  }

  void written(beast::error_code ec) {
    body_.clear();
    kept_.reset();
    encoded_.reset();
    after_write(ec, reply_keep_alive_);
  }

  // What of `out` the socket takes now, without waiting (0 on any failure: the asynchronous write
  // that follows meets it again and closes the connection). Not when the connection has answered
  // many requests in a row on this turn already: the others of this thread get their turn.
  std::size_t send_now(const std::array<asio::const_buffer, 2>& out) {
    if (inline_depth_ >= kInlineDepth) return 0;
    std::array<iovec, 2> pieces{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      pieces[i] = {const_cast<void*>(out[i].data()), out[i].size()};
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = pieces.size();
    const ssize_t n = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // HEAD: the GET route's header, content length included, and no body.
  bool head_only() const { return head_; }

  void send_file(Reply reply) {
    file_ = std::move(*reply.file);
    write_head(reply, file_.length, Coding::identity);
    head_pending_ = true;
    if (head_only() || file_.length == 0) {
      file_.length = 0;
      return write_chunk(0);
    }
    read_chunk();
  }

  // A piece of the file is read here when the system has it in memory already (as it has for the
  // web app's files once read); otherwise on the file pool, so that a disk read never holds up a
  // network thread.
  void read_chunk() {
    if (chunk_.empty()) chunk_.resize(kChunkBytes);
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, file_.length));
    iovec piece{chunk_.data(), want};
    const ssize_t got = ::preadv2(file_.file->fd(), &piece, 1, static_cast<off_t>(file_.offset), RWF_NOWAIT);
    if (got > 0 || (got < 0 && errno != EAGAIN && errno != EOPNOTSUPP)) return write_chunk(got);
    auto guard = asio::make_work_guard(executor());
    bool queued = server_->files.post([self = shared_from_this(), want, guard](std::size_t) {
      ssize_t read =
          ::pread(self->file_.file->fd(), self->chunk_.data(), want, static_cast<off_t>(self->file_.offset));
      asio::post(self->executor(), [self, read] { self->write_chunk(read); });
    });
    if (!queued) close();
  }

  // Sends the header (the first time) and the piece just read; `got` 0 with nothing left to send
  // sends the header alone.
  void write_chunk(ssize_t got) {
    if (closed_) return;
    if (got < 0 || (got == 0 && file_.length > 0)) {
      return close();  // the file shrank or failed under us: the length sent is a lie now
    }
    auto n = static_cast<std::uint64_t>(got);
    file_.offset += n;
    file_.length -= n;
    std::array<asio::const_buffer, 2> out{asio::buffer(header_.data(), head_pending_ ? header_.size() : 0),
                                          asio::buffer(chunk_.data(), static_cast<std::size_t>(n))};
    head_pending_ = false;
    expires_after(server_->limits.write);
    // As with other replies: what the socket takes at once leaves now, and the connection goes on
    // (to the next piece, or its next request) in this same turn.
    const std::size_t sent = send_now(out);
    if (sent == asio::buffer_size(out)) {
      ++inline_depth_;
      chunk_written();
      --inline_depth_;
      return;
    }
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(out);
    rest.consume(sent);
    asio::async_write(socket_, rest, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->chunk_written();
    });
  }

  void chunk_written() {
    if (file_.length > 0) return read_chunk();
    file_ = {};
    after_write({}, reply_keep_alive_);
  }

  void after_write(beast::error_code ec, bool keep_alive) {
    request_ = Request{};
    release_body();
    if (ec) return close();
    if (discard_rest_) {
      beast::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
      expires_after(kLingerTime);
      return linger();
    }
    if (skipped_ > 0 && keep_alive && !closing_) return skip_body();
    if (skipped_ > 0) {
      // Not waited for after all: as a body refused unread.
      skipped_ = 0;
      discard_rest_ = true;
      return after_write(ec, keep_alive);
    }
    if (!keep_alive || closing_) return close();
    next_request();
  }

  // The client may still be sending the body we refused. Closing now would reset the connection
  // and could destroy the reply before the client reads it, so read and drop what comes for a
  // while (bounded in bytes and time) after saying we are done.
  void linger() {
    if (chunk_.empty()) chunk_.resize(kChunkBytes);
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->lingered_ += n;
                              if (ec || self->lingered_ > kLingerBytes) return self->close();
                              self->linger();
                            });
  }

  void release_body() {
    if (reserved_ == 0) return;
    server_->release_body(reserved_);
    reserved_ = 0;
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    evictable_.store(false, std::memory_order_relaxed);
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  std::shared_ptr<HttpServer::Impl> server_;
  std::string peer_;         // the client's address, for the limits kept per address
  asio::ip::address local_;  // the address of this machine the client connected to
  // When the operation under way must be over (0: no limit). The server's sweep closes a
  // connection past it; an operation has no timer of its own, so that none costs a system call.
  std::atomic<std::int64_t> deadline_{0};
  // What is read and not yet parsed: never more than a header may be (a body's bytes are taken by
  // the parser as they come), so that no line or fields the parser waits to see whole can grow
  // past that.
  beast::flat_buffer buffer_{kHeaderLimit};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::request_header<>> sent_header_;  // a chunked request's header, as it came
  Request request_;  // kept until the reply is sent: deferred work reads it
  Phase phase_ = Phase::waiting;
  std::atomic<bool> evictable_{true};
  std::atomic<bool> claimed_{false};
  std::atomic<std::int64_t> waiting_since_{now_ticks()};
  std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
  bool watching_ = false;
  std::uint64_t watch_generation_ = 0;
  bool closing_ = false;
  bool closed_ = false;
  bool keep_alive_ = true;
  bool head_ = false;
  bool cross_origin_ = false;  // the request's route grants its reply to pages of any origin
  bool discard_rest_ = false;  // the request's body was not read whole
  std::size_t reserved_ = 0;   // bytes of the body budget this request holds
  std::uint64_t lingered_ = 0;
  Clock::time_point body_started_;
  std::uint64_t body_received_ = 0;  // bytes of the request (header excepted) read so far
  std::uint64_t skipped_ = 0;        // bytes still to drop of the body of a request answered early
  unsigned version_ = 11;

  FileBody file_;
  std::vector<char> chunk_;
  bool head_pending_ = false;  // the file reply's header goes out with its first piece
  // Requests answered one after another within this turn of the event loop (see send_now).
  unsigned inline_depth_ = 0;

  // The reply being written: its header, and its body (one of these).
  std::string header_;
  std::string body_;
  std::shared_ptr<const KeptBody> kept_;
  std::shared_ptr<const std::string> encoded_;
  bool vary_encoding_ = false;    // the reply depends on the request's Accept-Encoding
  bool reply_keep_alive_ = true;  // the connection stays open after this reply
};

std::vector<std::unique_ptr<asio::io_context>> make_contexts() {
  std::vector<std::unique_ptr<asio::io_context>> out;
  const unsigned count = processors();
  for (unsigned i = 0; i < count; ++i) out.push_back(std::make_unique<asio::io_context>(1));
  return out;
}

}  // namespace

HttpServer::Impl::Impl(Router r, const Limits& l)
    : router(std::move(r)),
      limits(l),
      db(router.state().db.get()),
      contexts(make_contexts()),
      acceptor(*contexts.front()),
      drain_timer(*contexts.front()),
      trim_timer(*contexts.front()),
      sweep_timer(*contexts.front()),
      sweep_every(std::clamp<Clock::duration>(
          std::min({limits.header, limits.idle, limits.body, limits.write}) / 4,
          std::chrono::milliseconds(10), std::chrono::seconds(1))),
      parsers(limits.parsers, limits.queue),
      emitters(limits.emitters, limits.queue),
      files(kFileReaders, 4096) {
  for (auto& c : contexts) guards.push_back(asio::make_work_guard(*c));
}

void HttpServer::Impl::run(Deferred deferred, const std::shared_ptr<Session>& session, bool callers_connection) {
  auto self = shared_from_this();
  // The session's network thread must keep running until the outcome is back.
  auto guard = asio::make_work_guard(session->executor());
  auto step = [self, session, work = std::move(deferred.work), guard](const sqlite::Connection* connection) {
    Outcome outcome = [&]() -> Outcome {
      try {
        return work(connection);
      } catch (const std::exception& e) {
        return internal_fault(e);
      }
    }();
    self->complete(session, std::move(outcome));
  };
  bool queued = false;
  switch (deferred.pool) {
    case Deferred::Pool::parse:
      queued = parsers.post([step](std::size_t) { step(nullptr); });
      break;
    case Deferred::Pool::emission:
      queued = emitters.post([step](std::size_t) { step(nullptr); });
      break;
    case Deferred::Pool::read:
      if (callers_connection) {
        queued = db->run_on_callers_connection([step](const sqlite::Connection& c) { step(&c); }, session->gone());
        break;
      }
      [[fallthrough]];
    case Deferred::Pool::write:
      queued = db->run(deferred.pool == Deferred::Pool::read ? Database::Access::read : Database::Access::write,
                       [step](const sqlite::Connection& c) { step(&c); }, session->gone());
      break;
  }
  if (!queued) complete(session, busy_reply());
}

std::optional<Outcome> HttpServer::Impl::run_here(Deferred& deferred, bool& too_long) {
  too_long = false;
  if (deferred.statement.empty() ||
      (deferred.pool != Deferred::Pool::read && deferred.pool != Deferred::Pool::write)) {
    return std::nullopt;
  }
  const std::size_t hash = std::hash<std::string_view>{}(deferred.statement) | 1;
  auto& remembered = slow[hash % kSlowStatements];
  if (!deferred.kept_here && remembered.load(std::memory_order_relaxed) == hash &&
      slow_seen[hash % kSlowStatements].fetch_add(1, std::memory_order_relaxed) % kRetryHere != 0) {
    return std::nullopt;
  }

  std::optional<Outcome> outcome;
  const auto access = deferred.pool == Deferred::Pool::read ? Database::Access::read : Database::Access::write;
  const bool done = db->try_here(access, kHereBudget, [&](const sqlite::Connection& c) {
    try {
      outcome = deferred.work(&c);
    } catch (const std::exception& e) {
      outcome = internal_fault(e);
    }
  });
  if (!done) {
    too_long = outcome.has_value();  // it ran, and needed longer
    if (too_long && !deferred.kept_here) remembered.store(hash, std::memory_order_relaxed);
    return std::nullopt;
  }
  if (remembered.load(std::memory_order_relaxed) == hash) remembered.store(0, std::memory_order_relaxed);
  return outcome;
}

void HttpServer::Impl::complete(const std::shared_ptr<Session>& session, Outcome outcome) {
  if (auto* next_step = std::get_if<Deferred>(&outcome)) return run(std::move(*next_step), session);
  asio::post(session->executor(), [session, reply = std::get<Reply>(std::move(outcome))]() mutable {
    session->deliver(std::move(reply));
  });
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(next_context(), accepted_peer,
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
  auto session = std::make_shared<Session>(std::move(socket), accepted_peer, shared_from_this());
  if (enrol(session)) session->start();
  accept();
}

bool HttpServer::Impl::enrol(const std::shared_ptr<Session>& session) {
  std::shared_ptr<Session> evicted;
  {
    std::lock_guard<std::mutex> hold(sessions_lock);
    if (sessions.size() - leaving >= limits.connections) {
      // At the cap: the connection that has waited longest, between requests or on a header it
      // has not finished sending, makes room. Each new connection claims a different one, so that
      // a flood of new connections cannot all pick the same one and pass the cap. When every
      // connection has a request under way, the new one is turned away.
      while (!evicted) {
        std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
        Session* chosen = nullptr;
        for (auto& [raw, weak] : sessions) {
          if (raw->evictable() && !raw->claimed() && raw->waiting_since() < oldest) {
            oldest = raw->waiting_since();
            chosen = raw;
          }
        }
        if (chosen == nullptr) return false;  // the new socket closes with its session
        auto s = sessions[chosen].lock();
        if (!s) {
          sessions.erase(chosen);  // already on its way out
        } else if (s->claim()) {
          evicted = std::move(s);
          ++leaving;
        }
      }
    }
    sessions.emplace(session.get(), session);
    if (stopping) session->finish();
  }
  if (evicted) evicted->evict();
  return true;
}

void HttpServer::Impl::leave(Session* session) {
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(sessions_lock);
    if (sessions.erase(session) > 0 && session->claimed()) --leaving;
    last = stopping && sessions.empty();
  }
  if (last) {
    asio::post(*contexts.front(), [self = shared_from_this()] { self->drained_or_forced(); });
  }
}

void HttpServer::Impl::shutdown() {
  shutdown_asked.store(true);
  asio::dispatch(*contexts.front(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor.close(ignored);
    self->trim_timer.cancel();
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard<std::mutex> hold(self->sessions_lock);
      if (self->stopping) return;
      self->stopping = true;
      for (auto& [raw, weak] : self->sessions) {
        if (auto s = weak.lock()) live.push_back(std::move(s));
      }
    }
    if (live.empty()) return self->drained_or_forced();
    for (auto& s : live) s->finish();
    self->drain_timer.expires_after(self->limits.drain);
    self->drain_timer.async_wait([self](beast::error_code ec) {
      if (!ec) self->force();
    });
  });
}

// Every connection has closed: the network threads may end.
void HttpServer::Impl::drained_or_forced() {
  drain_timer.cancel();
  sweep_timer.cancel();
  for (auto& g : guards) g.reset();
}

// The drain deadline: statements stop, connections are cut, the network threads end.
void HttpServer::Impl::force() {
  forced.store(true);
  qelo::log::warn(kLogTarget, "el cierre no terminó a tiempo; se cortan las peticiones en curso");
  db->abort();
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> hold(sessions_lock);
    for (auto& [raw, weak] : sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) s->cut();
  for (auto& g : guards) g.reset();
  for (auto& c : contexts) c->stop();
}

// Once the server goes quiet, memory that bodies, replies and page caches took is given back and
// a write-ahead log that writes left large is cut back. Kept replies stay: they hold while the
// data stands, and a till that asks every few seconds is served from them.
void HttpServer::Impl::schedule_trim() {
  trim_timer.expires_after(kTrimEvery);
  trim_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->shutdown_asked.load()) return;
    const std::uint64_t seen = self->activity.load(std::memory_order_relaxed);
    if (seen == self->activity_seen) {
      self->db->settle();
      if (self->trim_wanted.exchange(false)) {
        self->db->release_memory();
        ::malloc_trim(0);
      }
    }
    self->activity_seen = seen;
    self->schedule_trim();
  });
}

// Connections past the deadline of what they are doing are closed: one timer for all of them.
void HttpServer::Impl::schedule_sweep() {
  sweep_timer.expires_after(sweep_every);
  sweep_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    const std::int64_t now = now_ticks();
    std::vector<std::shared_ptr<Session>> late;
    {
      std::lock_guard<std::mutex> hold(self->sessions_lock);
      for (auto& [raw, weak] : self->sessions) {
        const std::int64_t deadline = raw->deadline();
        if (deadline != 0 && now >= deadline) {
          if (auto s = weak.lock()) late.push_back(std::move(s));
        }
      }
    }
    for (auto& s : late) s->expire();
    // The sweep goes on through the drain: a request still being read must end too.
    {
      std::lock_guard<std::mutex> hold(self->sessions_lock);
      if (self->stopping && self->sessions.empty()) return;
    }
    self->schedule_sweep();
  });
}

HttpServer::HttpServer(Router router, const Limits& limits)
    : impl_(std::make_shared<Impl>(std::move(router), limits)) {}

HttpServer::~HttpServer() {
  if (!impl_->shutdown_asked.load()) impl_->shutdown();
  // A pool job holds the server (and its session) until the job is destroyed, which may be after
  // the network threads have ended: were that the last reference, the server would be destroyed
  // on the pool's own thread, which cannot join itself. The pools end here, on this thread.
  impl_->parsers.stop();
  impl_->emitters.stop();
  impl_->files.stop();
  if (impl_->db != nullptr) impl_->db->stop();
}

asio::io_context& HttpServer::main_context() {
  return *impl_->contexts.front();
}

namespace {

// What the operator reads when the port cannot be had, with the system's own text as the detail.
std::string listen_failure(std::uint16_t port, const beast::error_code& ec) {
  if (ec == asio::error::address_in_use) {
    return fmt::format("El puerto {} ya está en uso: otro programa (quizás otro servidor de QELO App) lo tiene "
                       "abierto. Cerralo o elegí otro puerto con --port. Detalle: {}",
                       port, ec.message());
  }
  if (ec == asio::error::access_denied) {
    return fmt::format("No hay permiso para usar el puerto {}: elegí otro con --port (de 1024 en adelante). "
                       "Detalle: {}",
                       port, ec.message());
  }
  return fmt::format("No se pudo abrir el puerto {} para recibir conexiones. Detalle: {}", port, ec.message());
}

}  // namespace

Result<std::uint16_t> HttpServer::listen(const std::string& address, std::uint16_t port,
                                         const std::function<void(std::uint16_t)>& bound) {
  beast::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return make_error(ec.message());
  tcp::endpoint endpoint(ip, port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec && bound) bound(acceptor.local_endpoint(ec).port());
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    return make_error(listen_failure(port, ec));
  }
  const std::uint16_t bound_port = acceptor.local_endpoint().port();
  impl_->accept();
  impl_->schedule_trim();
  impl_->schedule_sweep();
  return bound_port;
}

bool HttpServer::run() {
  auto work = [](asio::io_context& io) {
    for (;;) {
      try {
        LookOut look_out;
        while (io.run_one() > 0) {
          if (!look_out.worth()) continue;
          for (auto until = Clock::now() + kLookOut; Clock::now() < until;) {
            if (io.poll() > 0) until = Clock::now() + kLookOut;
          }
        }
        return;
      } catch (const std::exception& e) {
        qelo::log::error(kLogTarget, "fallo interno: {}", e.what());
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl_->contexts.size(); ++i) {
    threads.emplace_back([&work, &io = *impl_->contexts[i]] { work(io); });
  }
  work(*impl_->contexts.front());
  for (auto& t : threads) t.join();
  return !impl_->forced.load();
}

void HttpServer::shutdown() {
  impl_->shutdown();
}

}  // namespace qelo::server
