#include <gtest/gtest.h>

#include <future>

#include "server/database.h"
#include "server/http_server.h"
#include "server_support.h"

namespace qelo::test {
namespace {

using namespace qelo::server;

// The server started in-process, so the test can hold the one database lock itself.
class ServerQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    make_migrated_db(dir_.path() / "qelo.db");
    write_file(dir_.path() / "dist" / "index.html", "app");
    auto opened = Database::open(dir_.path() / "qelo.db");
    ASSERT_TRUE(opened.ok()) << opened.message();
    db_ = *opened;
    server_.emplace(io_, Router(AppState{"k", db_}, fs::canonical(dir_.path() / "dist")));
    auto bound = server_->listen("127.0.0.1", 0);
    ASSERT_TRUE(bound.ok()) << bound.message();
    port_ = *bound;
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    if (server_) server_->shutdown();
    for (auto& t : threads_) t.join();
    server_.reset();
  }

  // Runs `call` on its own thread; a call that never returns fails the test instead of hanging it.
  template <class F>
  auto within_limit(F call) {
    auto result = std::async(std::launch::async, call);
    bool done = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the request did not complete while the database was busy";
    return result;
  }

  TempDir dir_;
  std::shared_ptr<Database> db_;
  asio::io_context io_;
  std::optional<HttpServer> server_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

TEST_F(ServerQueue, HealthStaticFilesAndPreflightsAnswerWhileDatabaseRequestsWait) {
  std::unique_lock<std::mutex> busy(db_->lock());  // as if a long statement were running

  std::vector<std::unique_ptr<HttpConnection>> waiting;
  for (int i = 0; i < 64; ++i) {
    waiting.push_back(std::make_unique<HttpConnection>(port_));
    waiting.back()->send_raw("GET /api/productos HTTP/1.1\r\nHost: x\r\n\r\n");
  }

  auto health = within_limit([this] { return http_get(port_, "/api/health"); });
  if (health.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    busy.unlock();
    return;
  }
  EXPECT_EQ(health.get().body(), R"({"name":"QELO App","status":"ok","version":"0.1.0"})");
  auto page = within_limit([this] { return http_get(port_, "/mesas"); });
  EXPECT_EQ(page.get().body(), "app");
  auto preflight = within_limit([this] { return http_request(port_, http::verb::options, "/api/query"); });
  EXPECT_EQ(preflight.get().result_int(), 200);

  // Not one database request could have been answered: the lock is still held.
  for (auto& c : waiting) EXPECT_EQ(c->socket().available(), 0u);

  busy.unlock();
  for (auto& c : waiting) {
    auto r = c->read_response();
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(r.body(), "[]");
  }
}

// A statement that waits inside SQLite until the test lets it go, and tells the test when it
// has started: `cliente` becomes a view over a function of the test's own.
struct Gate {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  static void call(sqlite3_context* context, int, sqlite3_value**) {
    auto* gate = static_cast<Gate*>(sqlite3_user_data(context));
    gate->entered.set_value();
    gate->released.wait();
    sqlite3_result_int(context, 1);
  }
};

TEST_F(ServerQueue, ShutdownAnswersARequestInProgressBeforeClosing) {
  Gate gate;
  {
    std::lock_guard<std::mutex> hold(db_->lock());
    ASSERT_EQ(sqlite3_create_function_v2(db_->handle(), "test_gate", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, &gate,
                                         Gate::call, nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db_->handle(),
                  "DROP TABLE cliente; CREATE VIEW cliente AS SELECT 1 AS id, 'CC' AS tipo_documento, "
                  "'1' AS numero_documento, 'Ana' AS nombre, NULL AS email, NULL AS telefono "
                  "WHERE test_gate()",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  HttpConnection idle(port_);
  EXPECT_EQ(idle.request(http::verb::get, "/api/health").result_int(), 200);
  HttpConnection running(port_);
  running.send_raw("GET /api/clientes HTTP/1.1\r\nHost: x\r\n\r\n");
  gate.entered.get_future().wait();  // the statement is running under the lock

  server_->shutdown();
  EXPECT_TRUE(idle.closed_by_peer());
  gate.release.set_value();
  auto r = running.read_response();
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(
      r.body(),
      R"([{"email":null,"id":1,"nombre":"Ana","numero_documento":"1","telefono":null,"tipo_documento":"CC"}])");
  EXPECT_TRUE(running.closed_by_peer());
}

}  // namespace
}  // namespace qelo::test
