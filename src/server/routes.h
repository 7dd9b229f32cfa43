#pragma once

// The LAN API's route table and what each route answers. Transport-free: the HTTP layer turns
// replies into bytes, adds the cross-origin headers and runs deferred work on the right pool.

#include <utility>

#include <boost/beast/http.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/database.h"

namespace qelo::server {

namespace http = boost::beast::http;

// Shared by every handler: the API token (fixed at start-up) and the one locked connection.
struct AppState {
  std::string token;
  std::shared_ptr<Database> db;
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

struct Reply {
  http::status status = http::status::ok;
  std::string content_type;  // empty: no content-type header
  std::string body;
  std::vector<std::pair<http::field, std::string>> headers;
  std::optional<FileBody> file;  // when set, the body is these bytes of the file
};

// Work that must not run on a network thread: database work (it waits for the one lock) and
// blocking calls to other hosts.
struct Deferred {
  enum class Pool { database, blocking };
  Pool pool;
  std::function<Reply()> work;
};

using Outcome = std::variant<Reply, Deferred>;

struct Request {
  http::request<http::string_body> message;
  // How reading the body ended: whole, cut at the 2 MiB limit, or failed with `body_error`.
  enum class Body { complete, too_large, failed };
  Body body = Body::complete;
  std::string body_error;
};

inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

class Router {
 public:
  // `web_root`, when given, is the canonical folder of the web application's files.
  Router(AppState state, std::optional<std::filesystem::path> web_root);

  Outcome route(const Request& request) const;

  const std::optional<std::filesystem::path>& web_root() const { return web_root_; }

 private:
  Reply static_file(const Request& request) const;

  AppState state_;
  std::optional<std::filesystem::path> web_root_;
};

inline std::string_view to_std(boost::beast::string_view s) {
  return {s.data(), s.size()};
}

Reply text_reply(http::status status, std::string body);
Reply json_reply(std::string body);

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
