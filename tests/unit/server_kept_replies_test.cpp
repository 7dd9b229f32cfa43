#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "lib/migrations.h"
#include "server/routes.h"
#include "sqlite/sqlite.h"

namespace qelo::server {
namespace {

namespace fs = std::filesystem;

// How many times the products statement began on a connection.
int products_runs = 0;
int count_products(unsigned, void*, void* statement, void*) {
  const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (text != nullptr && sql::productos == text) ++products_runs;
  return 0;
}

class KeptReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qelo-kept-XXXXXX";
    dir_ = mkdtemp(pattern);
    const fs::path file = dir_ / "qelo.db";
    auto writer = sqlite::Connection::open(file);
    ASSERT_TRUE(writer.ok()) << writer.message();
    std::string all = "BEGIN;";
    for (const auto& m : build_migrations()) all += m.sql + "\n;";
    all += "INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, stock) "
           "VALUES ('P1', 'Arroz', 'producto', 1000, 600, 3); COMMIT;";
    ASSERT_TRUE(writer->exec(all).ok());
    auto reader = sqlite::Connection::open(
        file, {.access = sqlite::Options::Access::read_only, .create = false, .guard = sqlite::Guard::lan_client});
    ASSERT_TRUE(reader.ok()) << reader.message();
    reader_.emplace(std::move(*reader));
    sqlite3_trace_v2(reader_->handle(), SQLITE_TRACE_STMT, count_products, nullptr);
    products_runs = 0;
  }
  void TearDown() override {
    reader_.reset();
    fs::remove_all(dir_);
  }

  // The work GET /api/productos gives, taken on the calling thread as a network thread takes it.
  Deferred products_work() const {
    Request request;
    request.message = {http::verb::get, "/api/productos", 11};
    request.message.set(http::field::host, "127.0.0.1");
    request.local = boost::asio::ip::make_address("127.0.0.1");
    Outcome outcome = router_.route(request);
    EXPECT_TRUE(std::holds_alternative<Deferred>(outcome));
    return std::get<Deferred>(std::move(outcome));
  }

  fs::path dir_;
  std::optional<sqlite::Connection> reader_;
  Router router_{AppState{.token = "clave", .kept_reply_bytes = 1024 * 1024}, std::nullopt};
};

// A reply that took too long to make on the network thread is made on a pool thread, on the
// network thread's own connection: the thread's next request on that connection is served from
// it, not run again.
TEST_F(KeptReplies, AReplyMadeOnAPoolIsFoundByTheThreadThatAskedForIt) {
  Deferred first = products_work();
  Outcome made;
  std::thread pool([&] { made = first.work(&*reader_); });
  pool.join();
  ASSERT_TRUE(std::holds_alternative<Reply>(made));
  const auto kept = std::get<Reply>(made).kept_body;
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->text().find("Arroz"), std::string::npos);
  EXPECT_EQ(products_runs, 1);

  Outcome again = products_work().work(&*reader_);
  ASSERT_TRUE(std::holds_alternative<Reply>(again));
  EXPECT_EQ(std::get<Reply>(again).kept_body, kept);
  EXPECT_EQ(products_runs, 1);  // served from the kept reply

  // A commit in between: made anew, with the new row.
  auto writer = sqlite::Connection::open(dir_ / "qelo.db");
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->exec("INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, stock) "
                           "VALUES ('P2', 'Panela', 'producto', 2000, 900, 5)")
                  .ok());
  Outcome after = products_work().work(&*reader_);
  ASSERT_TRUE(std::holds_alternative<Reply>(after));
  ASSERT_NE(std::get<Reply>(after).kept_body, nullptr);
  EXPECT_NE(std::get<Reply>(after).kept_body->text().find("Panela"), std::string::npos);
  EXPECT_EQ(products_runs, 2);
}

}  // namespace
}  // namespace qelo::server
