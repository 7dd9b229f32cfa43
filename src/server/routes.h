#pragma once

// The LAN API's route table and what each route answers. Transport-free: the HTTP layer turns
// replies into bytes, adds the cross-origin grant of the keyed routes and runs deferred work on
// the right pool.
// Nothing that can take long (database work, large bodies, calls to other hosts) runs on a
// network thread.

#include <utility>

#include <boost/beast/http.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/allowed_hosts.h"
#include "server/compression.h"
#include "server/database.h"
#include "sqlite/sqlite.h"

namespace qelo::server {

namespace http = boost::beast::http;

class GuestService;

// Shared by every handler: the API token (fixed at start-up) and the database connections.
struct AppState {
  std::string token;
  std::shared_ptr<Database> db;
  // Replies of the read routes up to this size are kept while the data stands (0: none).
  std::size_t kept_reply_bytes = 0;
  // The public menu's routes for guests' phones (guest_routes.h); none: they answer 404.
  std::shared_ptr<GuestService> guest;
  // The largest reply /api/query builds.
  std::size_t reply_bytes = 64u * 1024 * 1024;
  // The names requests may be sent to.
  std::shared_ptr<const AllowedHosts> hosts = std::make_shared<const AllowedHosts>();
};

// An open file of the web folder, read in chunks off the network threads.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct FileBody {
  std::shared_ptr<OpenFile> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The body of a read route's reply kept while the data stands, shared by every client it goes to,
// with the compressed copies made of it on first demand (they hold as long as the body).
class KeptBody {
 public:
  explicit KeptBody(std::string text);
  const std::string& text() const { return text_; }

  // The strong entity tag of these bytes sent in `coding` (quoted, as it goes in ETag): no other
  // kept body of this process, nor of an earlier run of the server, gives the same tag. A client
  // that shows it back in If-None-Match holds exactly the bytes it would be sent.
  std::string tag(Coding coding) const;

  // Hands `ready` the copy in `coding` (null when it cannot be made). It is made once, by the
  // first caller (through `make`, which runs the work somewhere and then calls `done`); callers
  // that come while it is being made are handed it when it is done, on whatever thread finishes
  // it. True when `ready` was called at once.
  using Ready = std::function<void(std::shared_ptr<const std::string>)>;
  bool with_copy(Coding coding, Ready ready, const std::function<void()>& make) const;
  // Called once the copy in `coding` is made (`made` empty: it could not be).
  void done(Coding coding, std::string made) const;
  // The copy when it is made already.
  std::shared_ptr<const std::string> copy(Coding coding) const;

 private:
  struct Copy {
    std::shared_ptr<const std::string> text;
    bool making = false;
    bool failed = false;
    std::vector<Ready> waiting;
  };
  Copy& slot(Coding coding) const { return coding == Coding::br ? br_ : gzip_; }

  const std::string text_;
  const std::uint64_t serial_;
  mutable std::mutex lock_;
  mutable Copy gzip_;
  mutable Copy br_;
};

struct Reply {
  http::status status = http::status::ok;
  std::string content_type;  // empty: no content-type header
  std::string body;
  std::vector<std::pair<http::field, std::string>> headers;
  std::optional<FileBody> file;  // when set, the body is these bytes of the file
  std::shared_ptr<const KeptBody> kept_body;  // when set, the body: a kept reply, not copied
};

struct Outcome;

// Work that must not run on a network thread, and the pool it runs on. Database work is given a
// connection of the pool's kind (null elsewhere). Its outcome is the reply or the next step.
struct Deferred {
  enum class Pool {
    parse,     // large request bodies read into their record, a few at a time
    read,      // a read-only database connection
    write,     // the one writer connection
    emission,  // calls to the e-invoicing service
  };
  Pool pool;
  std::function<Outcome(const sqlite::Connection* db)> work;
  // Database work that names what it runs (its statement's text) may first be tried on the
  // network thread, for a moment, and is then remembered when it needed longer.
  std::string_view statement;
  // A read route whose reply is kept on the connection that made it: always tried on the network
  // thread first (a kept reply is served in microseconds), and when it must be made anew and that
  // takes longer, made on the pool but on the network thread's own connection, so that the next
  // request on that thread finds it there.
  bool kept_here = false;
};

struct Outcome : std::variant<Reply, Deferred> {
  using std::variant<Reply, Deferred>::variant;
};

struct Request {
  http::request<http::string_body> message;
  // How reading the body ended: whole, cut at the 2 MiB limit, or failed with `body_error`.
  enum class Body { complete, too_large, failed };
  Body body = Body::complete;
  std::string body_error;
  std::string peer;  // the client's IP address, as text
  boost::asio::ip::address local;  // the address of this machine the client connected to
};

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

class Router {
 public:
  // `web_root`, when given, is the canonical folder of the web application's files.
  Router(AppState state, std::optional<std::filesystem::path> web_root);

  // The request outlives every step of the work this gives.
  Outcome route(const Request& request) const;

  // What a request's header settles before any of its body is read: the answer it gets whatever
  // the body holds (a refusal: another host or origin, no such path, a method the route does not
  // take, a missing or wrong key; or a preflight's approval), or else how many bytes of body its
  // route takes (0: none).
  struct Admission {
    std::optional<Reply> reply;
    std::size_t body_bytes = 0;
  };
  Admission admit(const http::request_header<>& header, const boost::asio::ip::address& local) const;

  const AppState& state() const { return state_; }

  const std::optional<std::filesystem::path>& web_root() const { return web_root_; }

 private:
  struct Decision;
  Decision decide(const http::request_header<>& header, const boost::asio::ip::address& local) const;
  Reply static_file(const Request& request) const;

  AppState state_;
  std::optional<std::filesystem::path> web_root_;
};

inline std::string_view to_std(boost::beast::string_view s) {
  return {s.data(), s.size()};
}

// Whether the request target names a route that asks for the API key. Only their replies carry a
// cross-origin grant; every other reply is for the pages this server serves itself.
bool keyed_route(std::string_view target);

// Drops the replies the read routes keep (they passed their share of memory).
void forget_kept_replies();

// Whether an If-None-Match value names `tag` (a quoted strong tag): "*", or a list holding it,
// weak or not (the weak comparison, which revalidating a cached copy uses). A value that does not
// parse names nothing.
bool none_match_names(std::string_view if_none_match, std::string_view tag);

Reply text_reply(http::status status, std::string body);
Reply json_reply(std::string body);
// A refusal or failure: {"error": a Spanish sentence for a person, "detalle": the text of the
// engine or service it came from, unchanged, when there is one}.
Reply error_json(http::status status, std::string_view sentence, std::optional<std::string_view> detail = {});
// 503 with a short wait to retry: a queue of the server is full.
Reply busy_reply();

// The fixed statements of the read routes.
namespace sql {
extern const std::string empresa;
extern const std::string facturas;
extern const std::string productos;
extern const std::string clientes;
extern const std::string gastos;
}  // namespace sql

inline constexpr std::string_view kHealthBody = R"({"name":"QELO App","status":"ok","version":"0.1.0"})";

}  // namespace qelo::server
