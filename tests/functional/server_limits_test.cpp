// The LAN server under the abuse a device on the shop's network can send it: each case against the
// real process, bounded by counts (never by elapsed time).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <regex>

#include "json/json.h"
#include "server_support.h"

namespace qelo::test {
namespace {

constexpr const char* kToken = "clave-de-prueba";
constexpr const char* kEndlessSelect =
    R"(["SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c) AS m"])";

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string post_text(const std::string& route, const std::string& body, const std::string& key = kToken) {
  return "POST " + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nx-api-key: " + key +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A bare socket to 127.0.0.1:port: many of them without an event loop each.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  // The first bytes the server sends ("" when it closed the connection instead).
  std::string receive() {
    char bytes[64];
    ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : "";
  }
  // Blocks until the server closes its side (true) or sends something (false).
  bool closed_by_peer() {
    char byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

void raise_descriptor_limit(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) GTEST_SKIP() << "descriptor limit too low";
  limit.rlim_cur = wanted;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// A migrated database and the real server, started by each test with its own limits.
class ServerLimits : public ::testing::Test {
 protected:
  void SetUp() override { make_migrated_db(db_file()); }

  void start(const std::string& limits = "", std::optional<rlim_t> descriptors = std::nullopt) {
    std::map<std::string, std::optional<std::string>> env{{"APPDATA", (dir_.path() / "data").string()},
                                                          {"QELO_SERVER_TOKEN", kToken},
                                                          {"QELO_FRONTEND_DIST", std::nullopt},
                                                          {"QELO_LOG", std::nullopt}};
    if (!limits.empty()) env["QELO_SERVER_LIMITS"] = limits;
    server_ = std::make_unique<ServerProcess>(
        ServerProcess::Options{.args = {"--serve", "--port", "0"},
                               .env = std::move(env),
                               .cwd = dir_.path(),
                               .descriptors = descriptors});
    const auto port = server_->serving_port();
    ASSERT_TRUE(port) << server_->out() << server_->err();
    port_ = *port;
  }

  fs::path db_file() const { return dir_.path() / "data" / "app.qelo" / "qelo.db"; }

  Response post(const std::string& route, const std::string& body) {
    return http_request(port_, http::verb::post, route, body,
                        {{"x-api-key", kToken}, {"Content-Type", "application/json"}});
  }
  Response post(HttpConnection& c, const std::string& route, const std::string& body) {
    return c.request(http::verb::post, route, body, {{"x-api-key", kToken}, {"Content-Type", "application/json"}});
  }

  TempDir dir_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerLimits, CrashCorruptionAndLastingSettingsAreRefusedAndTheFileStillOpens) {
  start();
  struct Case {
    const char* route;
    const char* sql;
    std::string refusal;
  };
  const Case cases[] = {
      // A tokenizer given by pointer: the step before a crash, and a leak of the process's addresses.
      {"/api/query", "SELECT fts3_tokenizer('evil', x'4141414141414141')", "no se permite la función fts3_tokenizer"},
      {"/api/query", "SELECT hex(fts3_tokenizer('simple')) AS p", "no se permite la función fts3_tokenizer"},
      {"/api/execute", "CREATE VIRTUAL TABLE v USING fts3(tokenize=simple)", "no se permiten tablas virtuales"},
      // The schema rewritten by hand would leave a file no program can open.
      {"/api/execute", "PRAGMA writable_schema = ON", "no se permite PRAGMA writable_schema = ON"},
      {"/api/execute", "PRAGMA journal_mode = OFF", "no se permite PRAGMA journal_mode = OFF"},
      {"/api/execute", "PRAGMA locking_mode = EXCLUSIVE", "no se permite PRAGMA locking_mode = EXCLUSIVE"},
      {"/api/execute", "PRAGMA query_only = 1", "no se permite PRAGMA query_only = 1"},
      {"/api/execute", "PRAGMA temp_store_directory = '/tmp'", "no se permite PRAGMA temp_store_directory = /tmp"},
      {"/api/execute", "PRAGMA foreign_keys = OFF", "no se permite PRAGMA foreign_keys = OFF"},
      {"/api/execute", "CREATE TEMP TRIGGER borra AFTER INSERT ON cliente BEGIN DELETE FROM cliente; END",
       "no se permiten tablas, vistas, índices ni disparadores temporales"},
  };
  for (const auto& c : cases) {
    auto r = post(c.route, json::write(std::vector<std::string>{c.sql}));
    // The server's own refusal: a 4xx in its words, no engine text to match.
    EXPECT_EQ(r.result_int(), 400) << c.sql;
    EXPECT_EQ(detail_of(r), "<absent>") << c.sql;
    EXPECT_EQ(error_of(r), char(c.refusal[0] - 'a' + 'A') + c.refusal.substr(1) + ".") << c.sql;
  }
  auto schema = post("/api/execute", R"(["UPDATE sqlite_master SET sql = 'x' WHERE name = 'cliente'"])");
  EXPECT_EQ(schema.result_int(), 500);
  EXPECT_EQ(detail_of(schema), "table sqlite_master may not be modified");
  EXPECT_EQ(error_of(schema), "La base de datos no pudo ejecutar la sentencia.");

  // The server goes on, with its settings as they were.
  EXPECT_EQ(post("/api/execute", R"j(["INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Ana')"])j")
                .result_int(),
            200);
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM cliente"])").body(), R"([{"n":1}])");

  // Another program opens the file as before, in WAL, and finds it sound.
  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait_exit(), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
  auto one = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string out = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    sqlite3_finalize(s);
    return out;
  };
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one("SELECT nombre FROM cliente"), "Ana");
  EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'v%'"), "0");
  sqlite3_close(db);
}

TEST_F(ServerLimits, AnEndlessQueryStopsAtTheDeadlineWhileOthersAreServed) {
  start("statement_ms=3000");
  HttpConnection endless(port_);
  endless.send_raw(post_text("/api/query", kEndlessSelect));

  // Until the endless query is answered, other clients read and write as usual.
  HttpConnection other(port_);
  int served = 0;
  int wrong = 0;
  while (endless.socket().available() == 0 && served < 10000) {
    if (other.request(http::verb::get, "/api/health").result_int() != 200) ++wrong;
    auto write = post(other, "/api/execute",
                      R"j(["INSERT INTO configuracion (clave, valor) VALUES (?, 'x')", ["k)j" +
                          std::to_string(served) + R"("]])");
    if (write.result_int() != 200) ++wrong;
    if (post(other, "/api/query", R"(["SELECT count(*) AS n FROM configuracion"])").result_int() != 200) ++wrong;
    ++served;
  }
  EXPECT_GE(served, 1);
  EXPECT_EQ(wrong, 0);

  auto r = endless.read_response();
  EXPECT_EQ(r.result_int(), 500);
  EXPECT_EQ(error_of(r), "La consulta superó el tiempo máximo de 3 s y se detuvo.");
  EXPECT_EQ(detail_of(r), "la consulta superó el tiempo máximo de 3 s y se detuvo");
  EXPECT_EQ(post(endless, "/api/query", R"(["SELECT 1 AS uno"])").body(), R"([{"uno":1}])");
}

TEST_F(ServerLimits, AFullQueueAnswers503AndClientsThatLeaveFreeTheirConnection) {
  // One reader, one place in its queue, and no deadline to speak of.
  start("readers=1,queue=1,statement_ms=3600000");
  // Three endless statements: one runs, one waits, and whichever came last is refused at once.
  std::vector<std::unique_ptr<HttpConnection>> endless;
  for (int i = 0; i < 3; ++i) {
    endless.push_back(std::make_unique<HttpConnection>(port_));
    endless.back()->send_raw(post_text("/api/query", kEndlessSelect));
  }
  std::vector<pollfd> fds;
  for (auto& c : endless) fds.push_back(pollfd{c->socket().native_handle(), POLLIN, 0});
  ASSERT_EQ(::poll(fds.data(), fds.size(), -1), 1);
  std::size_t refused = 0;
  while (!(fds[refused].revents & POLLIN)) ++refused;
  auto r = endless[refused]->read_response();
  EXPECT_EQ(r.result_int(), 503);
  EXPECT_EQ(error_of(r), "El servidor está ocupado; intentá de nuevo en un momento.");
  EXPECT_EQ(header(r, http::field::retry_after), "1");
  // The health route needs no database connection.
  EXPECT_EQ(http_get(port_, "/api/health").result_int(), 200);

  // The two other clients hang up: their statements stop, and the reader serves again.
  for (std::size_t i = 0; i < endless.size(); ++i) {
    if (i != refused) endless[i]->socket().close();
  }
  const std::string counting =
      R"(["SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300000) )"
      R"(SELECT max(x) FROM c) AS m"])";
  // Their hang-ups reach the server a moment later: until then the queue may still be full.
  auto counted = post(*endless[refused], "/api/query", counting);
  for (int attempt = 0; attempt < 100000 && counted.result_int() == 503; ++attempt) {
    counted = post(*endless[refused], "/api/query", counting);
  }
  EXPECT_EQ(counted.result_int(), 200);
  EXPECT_EQ(counted.body(), R"([{"m":300000}])");
}

TEST_F(ServerLimits, ManySlowConnectionsLeaveHealthAnswering) {
  raise_descriptor_limit(4096);
  start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 1100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->connected()) << i;
    slow.back()->send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // never finished
  }
  for (int i = 0; i < 20; ++i) {
    auto r = http_get(port_, "/api/health");
    EXPECT_EQ(r.result_int(), 200);
  }
}

TEST_F(ServerLimits, AtTheConnectionCapTheLongestWaitingConnectionMakesRoom) {
  start("connections=32");
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    slow.back()->send("GET /api/health HTTP/1.1\r\n");
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(http_get(port_, "/api/health").result_int(), 200);
  EXPECT_TRUE(slow.front()->closed_by_peer());
}

// The cap full of connections that each sent part of a header, and a client that keeps opening
// more of them: a new client with a whole request is still served each time, without waiting for
// the header limit. With 512 descriptors the cap is 256: were the cap passed, the descriptors
// would run out and nothing new would be accepted.
TEST_F(ServerLimits, AtACapFullOfHalfSentHeadersANewClientIsServed) {
  raise_descriptor_limit(4096);
  start("header_ms=3600000", 512);
  std::vector<std::unique_ptr<RawConnection>> slow;
  auto open_half_sent = [&](int count) {
    for (int i = 0; i < count; ++i) {
      slow.push_back(std::make_unique<RawConnection>(port_));
      slow.back()->send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
  };
  open_half_sent(600);
  for (int round = 0; round < 6; ++round) {
    RawConnection client(port_);
    client.send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(client.receive().substr(0, 12), "HTTP/1.1 200") << round;
    open_half_sent(100);
  }
  // Those that made room were closed, oldest first.
  EXPECT_TRUE(slow.front()->closed_by_peer());
}

// The same with bodies: whole headers of key-free guest orders whose bodies then trickle in. Here
// the minimum rate is set so low that it cuts none of them during the test: only making room at
// the cap lets a new client in.
TEST_F(ServerLimits, AtACapFullOfSlowBodiesANewClientIsServed) {
  raise_descriptor_limit(4096);
  start("header_ms=3600000,body_ms=3600000,body_rate=1,body_bytes=1073741824", 512);
  const std::string part_of_a_body = "{\"tipo\":\"mesa\",\"nota\":\"" + std::string(4000, 'x');
  std::vector<std::unique_ptr<RawConnection>> slow;
  auto open_slow_bodies = [&](int count) {
    for (int i = 0; i < count; ++i) {
      slow.push_back(std::make_unique<RawConnection>(port_));
      slow.back()->send(
          "POST /api/carta/pedido HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
          "Content-Length: 60000\r\n\r\n" +
          part_of_a_body);
    }
  };
  open_slow_bodies(300);
  for (int round = 0; round < 6; ++round) {
    // The slow ones go on sending, a byte each.
    for (auto& c : slow) c->send("x");
    RawConnection client(port_);
    client.send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(client.receive().substr(0, 12), "HTTP/1.1 200") << round;
    open_slow_bodies(100);
  }
  EXPECT_TRUE(slow.front()->closed_by_peer());
}

// A body that stops coming is cut long before the body limit: after a short grace it must keep
// arriving at the minimum rate. The body limit here is an hour; the test's own limit is far less.
TEST_F(ServerLimits, ABodyThatStopsComingIsCutAtTheMinimumRate) {
  start("body_ms=3600000");
  RawConnection trickle(port_);
  trickle.send(
      "POST /api/carta/pedido HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n{");
  EXPECT_TRUE(trickle.closed_by_peer());
  // A whole body, however it is split, is read as ever.
  HttpConnection c(port_);
  c.send_raw("POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nx-api-key: " +
             std::string(kToken) + "\r\nContent-Length: 17\r\n\r\n[\"SELECT ");
  c.send_raw("1 AS a\"]");
  auto r = c.read_response();
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r.body(), R"([{"a":1}])");
}

TEST_F(ServerLimits, SlowHeadersBodiesAndIdleConnectionsAreClosed) {
  start("header_ms=200,body_ms=200,idle_ms=200");
  RawConnection header(port_);
  header.send("GET /api/health HTTP/1.1\r\nHo");
  RawConnection body(port_);
  body.send(
      "POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nx-api-key: " +
      std::string(kToken) + "\r\nContent-Length: 100\r\n\r\n[\"SELECT 1");
  HttpConnection idle(port_);
  EXPECT_EQ(idle.request(http::verb::get, "/api/health").result_int(), 200);

  EXPECT_TRUE(header.closed_by_peer());
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(body.closed_by_peer());
  EXPECT_EQ(http_get(port_, "/api/health").result_int(), 200);
}

TEST_F(ServerLimits, AReadIsAnsweredWhileAnotherProcessHoldsTheWriteLock) {
  start();
  run_sql(db_file(), "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Ana')");
  sqlite3* desktop = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &desktop), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(desktop,
                         "BEGIN IMMEDIATE; INSERT INTO cliente (tipo_documento, numero_documento, nombre) "
                         "VALUES ('CC', '2', 'Escritorio')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  // A write from the network now waits for the desktop's lock...
  HttpConnection writer(port_);
  writer.send_raw(post_text(
      "/api/execute", R"j(["INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '3', 'Red')"])j"));
  // ...and reads go on, seeing what was committed.
  auto clientes = http_get(port_, "/api/clientes");
  EXPECT_EQ(clientes.result_int(), 200);
  EXPECT_NE(clientes.body().find("Ana"), std::string::npos);
  EXPECT_EQ(clientes.body().find("Escritorio"), std::string::npos);
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM cliente"])").body(), R"([{"n":1}])");

  ASSERT_EQ(sqlite3_exec(desktop, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(desktop);
  EXPECT_EQ(writer.read_response().result_int(), 200);
  EXPECT_EQ(post("/api/query", R"(["SELECT count(*) AS n FROM cliente"])").body(), R"([{"n":3}])");
}

// Repeated reads of an unchanged table are served from a kept reply; every commit, from the
// server or from another process, is seen by the next read.
TEST_F(ServerLimits, RepeatedReadsFollowEveryCommit) {
  start();
  HttpConnection reader(port_);
  auto names = [&] {
    auto r = reader.request(http::verb::get, "/api/clientes");
    EXPECT_EQ(r.result_int(), 200);
    std::string out;
    std::regex name(R"j("nombre":"([^"]*)")j");
    for (std::sregex_iterator it(r.body().begin(), r.body().end(), name), end; it != end; ++it) {
      out += (*it)[1].str() + ";";
    }
    return out;
  };
  EXPECT_EQ(names(), "");
  EXPECT_EQ(names(), "");
  for (int i = 0; i < 5; ++i) {
    const std::string a = "A" + std::to_string(i);
    const std::string b = "B" + std::to_string(i);
    run_sql(db_file(), "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '" + a +
                           "', '" + a + "')");
    EXPECT_NE(names().find(a + ";"), std::string::npos);
    EXPECT_NE(names().find(a + ";"), std::string::npos);
    EXPECT_EQ(post("/api/execute", R"j(["INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', ?, ?)", [")j" +
                                       b + R"(",")" + b + R"("]])")
                  .result_int(),
              200);
    EXPECT_NE(names().find(b + ";"), std::string::npos);
  }
  run_sql(db_file(), "DELETE FROM cliente");
  EXPECT_EQ(names(), "");
}

// A write stopped half-way (its client hung up) leaves a large write-ahead log behind: it is cut
// back once the server goes quiet and no reader holds it, and at shutdown.
TEST_F(ServerLimits, AStoppedWriteGivesItsLogSpaceBack) {
  // No deadline in the way; a drain deadline bounds what a server that misses the hang-up writes.
  start("statement_ms=600000,drain_ms=3000");
  const fs::path wal = db_file().string() + "-wal";
  auto wal_bytes = [&]() -> std::uintmax_t {
    std::error_code ec;
    auto size = fs::file_size(wal, ec);
    return ec ? 0 : size;
  };
  // Asks until the log is as wanted; a server that never gets there is ended by the run's limit.
  auto wait_for_wal = [&](auto done) {
    while (!done(wal_bytes())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  };
  constexpr std::uintmax_t kLarge = 24 * 1024 * 1024;
  constexpr std::uintmax_t kLimit = 8 * 1024 * 1024;
  const std::string endless_insert =
      R"j(["INSERT INTO configuracion (clave, valor) SELECT 'k' || x, hex(zeroblob(1000)) )j"
      R"j(FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c)"])j";
  auto stopped_write = [&] {
    RawConnection writer(port_);
    writer.send(post_text("/api/execute", endless_insert));
    EXPECT_TRUE(wait_for_wal([&](std::uintmax_t size) { return size > kLarge; })) << wal_bytes();
  };  // the client hangs up: the statement stops and is undone

  // A reader of another process (the desktop window) holds a snapshot that uses the log.
  ASSERT_EQ(post("/api/execute", R"j(["INSERT INTO configuracion (clave, valor) VALUES ('antes', '1')"])j").result_int(), 200);
  sqlite3* desktop = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &desktop), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(desktop, "BEGIN; SELECT count(*) FROM configuracion;", nullptr, nullptr, nullptr), SQLITE_OK);
  stopped_write();
  // The next write waits for the stopped one to end; nothing of it stayed.
  ASSERT_EQ(post("/api/execute", R"j(["INSERT INTO configuracion (clave, valor) VALUES ('despues', '1')"])j").result_int(), 200);
  EXPECT_EQ(post("/api/query", R"j(["SELECT count(*) AS n FROM configuracion WHERE clave GLOB 'k[0-9]*'"])j").body(), R"([{"n":0}])");
  EXPECT_GT(wal_bytes(), kLimit);  // the reader still needs it
  ASSERT_EQ(sqlite3_exec(desktop, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(desktop);
  EXPECT_TRUE(wait_for_wal([&](std::uintmax_t size) { return size <= kLimit; })) << wal_bytes();

  // Stopped again, and the server shut down straight after: the log is gone or empty.
  stopped_write();
  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait_exit(), 0);
  EXPECT_EQ(wal_bytes(), 0u);
  run_sql(db_file(), "SELECT 1");  // the file opens and reads as before
}

// /api/query builds no reply past its size limit: it says so instead.
TEST_F(ServerLimits, AQueryReplyPastTheSizeLimitIsRefusedInWords) {
  start("reply_bytes=65536");
  const std::string rows =
      R"j(["SELECT x, hex(zeroblob(100)) AS t FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) SELECT x FROM c)", )j";
  auto small = post("/api/query", rows + "[100]]");
  EXPECT_EQ(small.result_int(), 200);
  EXPECT_LT(small.body().size(), 65536u);
  for (const char* count : {"1000", "100000000"}) {
    auto large = post("/api/query", rows + "[" + count + "]]");
    EXPECT_EQ(large.result_int(), 500) << count;
    EXPECT_EQ(detail_of(large),
              "el resultado pasa del tamaño máximo de una respuesta (65536 bytes); pedí menos filas o columnas "
              "(por ejemplo con LIMIT)")
        << count;
    EXPECT_EQ(error_of(large),
              "El resultado pasa del tamaño máximo de una respuesta (65536 bytes); pedí menos filas o columnas "
              "(por ejemplo con LIMIT).")
        << count;
  }
  EXPECT_EQ(post("/api/query", R"(["SELECT 1 AS uno"])").body(), R"([{"uno":1}])");
}

TEST_F(ServerLimits, ABodyFloodWithoutAKeyLeavesHealthResponsive) {
  start();
  // Bodies of just under 2 MiB, each made of arrays nested 120 deep.
  std::string nested = std::string(120, '[') + std::string(120, ']');
  std::string body = R"({"sql":"SELECT 1","args":[)";
  while (body.size() + nested.size() + 8 < 2 * 1024 * 1024) body += nested + ",";
  body += "1]}";

  // More of them than bodies are read at once.
  std::vector<std::unique_ptr<HttpConnection>> flood;
  for (int i = 0; i < 6; ++i) {
    flood.push_back(std::make_unique<HttpConnection>(port_));
    flood.back()->send_raw(post_text("/api/query", body, "otra-clave"));
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(http_get(port_, "/api/health").result_int(), 200);
  for (auto& c : flood) {
    const int status = c->read_response().result_int();
    EXPECT_TRUE(status == 401 || status == 503) << status;
  }
}

TEST_F(ServerLimits, ShutdownCompletesWithAHalfSentRequestOpen) {
  start();
  RawConnection half(port_);
  half.send("GET /api/heal");
  HttpConnection idle(port_);
  EXPECT_EQ(idle.request(http::verb::get, "/api/health").result_int(), 200);
  server_->signal(SIGTERM);
  EXPECT_TRUE(half.closed_by_peer());
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_EQ(server_->wait_exit(), 0);
}

TEST_F(ServerLimits, TheDrainDeadlineEndsAnEndlessStatement) {
  start("statement_ms=3600000,drain_ms=300");
  HttpConnection endless(port_);
  endless.send_raw(post_text("/api/query", kEndlessSelect));
  EXPECT_EQ(http_get(port_, "/api/health").result_int(), 200);
  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait_exit(), 0);
  EXPECT_NE(server_->final_out().find("Apagando servidor…"), std::string::npos);
}

}  // namespace
}  // namespace qelo::test
