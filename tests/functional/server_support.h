#pragma once

// Test support for the LAN server: a small HTTP client over 127.0.0.1, the real executable run
// as a child process with its output captured, and database files with the real schema.

#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "lib/migrations.h"

namespace qelo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Response = http::response<http::string_body>;

// One keep-alive connection to 127.0.0.1:port, from `from` when given (another loopback address,
// such as 127.0.0.2, so that the server sees another client).
class HttpConnection {
 public:
  explicit HttpConnection(std::uint16_t port, const std::string& from = "") : socket_(io_) {
    if (!from.empty()) {
      socket_.open(tcp::v4());
      socket_.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    }
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

  Response request(http::verb method, const std::string& target, const std::string& body = "",
                   const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) {
      if (beast::iequals(name, "host")) {
        req.set(http::field::host, value);
      } else {
        req.insert(name, value);
      }
    }
    if (!body.empty() || method == http::verb::post) {
      req.body() = body;
      req.prepare_payload();
    }
    http::write(socket_, req);
    return read_response(method == http::verb::head);
  }

  // Sends bytes as they are, for requests a well-behaved client would never build.
  void send_raw(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }

  Response read_response(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(1024 * 1024 * 1024);
    parser.skip(head);
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

  tcp::socket& socket() { return socket_; }
  beast::flat_buffer& buffer() { return buffer_; }

  // True once the server has closed its side (a read finds the end of the stream).
  bool closed_by_peer() {
    char byte;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

inline Response http_request(std::uint16_t port, http::verb method, const std::string& target,
                             const std::string& body = "",
                             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  HttpConnection c(port);
  return c.request(method, target, body, headers);
}

inline Response http_get(std::uint16_t port, const std::string& target) {
  return http_request(port, http::verb::get, target);
}

inline std::string header(const Response& r, http::field f) {
  auto it = r.find(f);
  return it == r.end() ? std::string("<absent>") : std::string(it->value());
}

// The sentence of an error body ({"error": sentence, "detalle"?: text}, as JSON), or what was
// there instead.
inline std::string error_of(const Response& r) {
  auto body = qelo::json::parse(r.body());
  if (header(r, http::field::content_type) != "application/json" || !body || !body->is_object() ||
      !body->contains("error") || !(*body)["error"].is_string()) {
    return "<no es un error en JSON: " + r.body() + ">";
  }
  return (*body)["error"].get<std::string>();
}

// The engine's or service's own text of an error body; "<absent>" when it has none.
inline std::string detail_of(const Response& r) {
  auto body = qelo::json::parse(r.body());
  if (!body || !body->is_object() || !body->contains("detalle")) return "<absent>";
  return (*body)["detalle"].is_string() ? (*body)["detalle"].get<std::string>() : "<no es texto>";
}

inline bool can_connect(std::uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/qelo-server-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Runs SQL on a database file from outside the server (as the desktop window would).
inline void run_sql(const fs::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// A database file with the schema the desktop app's migrations leave.
inline void make_migrated_db(const fs::path& db_file) {
  fs::create_directories(db_file.parent_path());
  std::string all = "PRAGMA synchronous = OFF; BEGIN;";
  for (const auto& m : qelo::build_migrations()) all += m.sql + "\n;";
  run_sql(db_file, all + "COMMIT;");
}

// The real executable as a child process. Output is captured; the process is killed if a test
// ends without stopping it.
class ServerProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;  // nullopt: unset
    fs::path cwd;
    fs::path binary = QELO_BINARY;
    bool stdout_reader_gone = false;  // standard output is a pipe nobody reads any more
    std::optional<rlim_t> descriptors;  // the child's descriptor limit (soft and hard)
  };

  explicit ServerProcess(Options options) {
    // Everything the child needs is built before fork: other threads of the test may hold the
    // allocator's lock at that moment.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["NO_COLOR"] = "1";
    for (const auto& [name, value] : options.env) {
      if (value) {
        env[name] = *value;
      } else {
        env.erase(name);
      }
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{options.binary.string()};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::optional<rlimit> descriptors =
        options.descriptors ? std::optional<rlimit>(rlimit{*options.descriptors, *options.descriptors}) : std::nullopt;
    pid_ = fork();
    if (pid_ == 0) {
      if (descriptors && setrlimit(RLIMIT_NOFILE, &*descriptors) != 0) _exit(127);
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (cwd && chdir(cwd) != 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (options.stdout_reader_gone) {
      close(out[0]);
      std::lock_guard<std::mutex> hold(lock_);
      ++eof_count_;
    } else {
      readers_.emplace_back([this, fd = out[0]] { pump(fd, stdout_); });
    }
    readers_.emplace_back([this, fd = err[0]] { pump(fd, stderr_); });
  }

  ~ServerProcess() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    for (auto& t : readers_) t.join();
  }

  // Waits until standard output holds `needle` (true) or the process has closed its output
  // (false: it ended, or will say nothing more). No time limit of its own: a loaded machine may
  // take long to start a server, and a server that hangs is ended by the run's own time limit.
  bool wait_for_stdout(const std::string& needle) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stdout_.find(needle) != std::string::npos || eof_count_ == 2; });
    return stdout_.find(needle) != std::string::npos;
  }

  // The port a server started with "--port 0" was given by the system, as its box shows it, once
  // that port takes connections; none when the process ended first. A port found free beforehand
  // could be taken by another test's server before this one binds it.
  std::optional<std::uint16_t> serving_port() {
    if (!wait_for_stdout("╰")) return std::nullopt;
    std::uint16_t port = 0;
    {
      // The match points into the output, which the reader may still be adding to.
      std::unique_lock<std::mutex> hold(lock_);
      std::smatch shown;
      if (!std::regex_search(stdout_, shown, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) return std::nullopt;
      port = static_cast<std::uint16_t>(std::stoi(shown[1]));
    }
    if (!wait_until_serving(port)) return std::nullopt;
    return port;
  }

  // Waits for the port to take connections; false when the process ended first.
  bool wait_until_serving(std::uint16_t port) {
    return wait_until([port] { return can_connect(port); });
  }

  // Waits until `done()` holds (true) or the process has closed its output first (false), asking
  // again every few milliseconds.
  template <typename Done>
  bool wait_until(Done done) {
    for (;;) {
      if (done()) return true;
      std::unique_lock<std::mutex> hold(lock_);
      if (changed_.wait_for(hold, std::chrono::milliseconds(20), [&] { return eof_count_ == 2; })) return false;
    }
  }

  void signal(int sig) { kill(pid_, sig); }

  // The exit code (or 128 + signal).
  int wait_exit() {
    if (!exited_) {
      int status = 0;
      waitpid(pid_, &status, 0);
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code_;
  }

  std::string out() {
    std::lock_guard<std::mutex> hold(lock_);
    return stdout_;
  }
  std::string err() {
    std::lock_guard<std::mutex> hold(lock_);
    return stderr_;
  }
  // Output once the process has ended and its pipes are drained.
  std::string final_out() {
    wait_exit();
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return eof_count_ == 2; });
    return stdout_;
  }
  std::string final_err() {
    final_out();
    return err();
  }

 private:
  void pump(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard<std::mutex> hold(lock_);
      into.append(buffer, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> hold(lock_);
    ++eof_count_;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string stdout_, stderr_;
  int eof_count_ = 0;
  std::vector<std::thread> readers_;
};

}  // namespace qelo::test
