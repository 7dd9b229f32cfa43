// The notice through which a running LAN server tells the desktop window its port: held while the
// server runs, refused to a second server on the same database, worthless once its holder is gone.
#include "server/port_notice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands/command.h"

namespace qelo::server {
namespace {

namespace fs = std::filesystem;

class PortNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qelo-port-notice-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ / "app.qelo");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path db() const { return dir_ / "app.qelo" / "qelo.db"; }

  fs::path dir_;
};

TEST_F(PortNoticeTest, HeldWhileTheServerRunsAndGoneWhenItEnds) {
  EXPECT_EQ(running_server_port(db()), std::nullopt);
  {
    auto notice = PortNotice::publish(db(), 9123);
    ASSERT_TRUE(notice);
    EXPECT_EQ(running_server_port(db()), 9123);
    // A second server on the same file leaves the first one's port in place.
    EXPECT_FALSE(PortNotice::publish(db(), 9200));
    EXPECT_EQ(running_server_port(db()), 9123);
    auto moved = std::move(*notice);
    EXPECT_EQ(running_server_port(db()), 9123);
  }
  EXPECT_FALSE(fs::exists(port_notice_file(db())));
  EXPECT_EQ(running_server_port(db()), std::nullopt);
  // The next server tells its own.
  auto next = PortNotice::publish(db(), 8788);
  ASSERT_TRUE(next);
  EXPECT_EQ(running_server_port(db()), 8788);
}

// What a killed server leaves behind is not locked: it tells nothing, and the next server takes
// the file over. Nor does a locked file that holds no port.
TEST_F(PortNoticeTest, AFileNobodyHoldsOrThatHoldsNoPortTellsNothing) {
  std::ofstream(port_notice_file(db())) << "8787\n";
  EXPECT_EQ(running_server_port(db()), std::nullopt);
  auto notice = PortNotice::publish(db(), 8790);
  ASSERT_TRUE(notice);
  EXPECT_EQ(running_server_port(db()), 8790);

  for (const char* text : {"", "0\n", "70000\n", "12ab\n", "-5\n"}) {
    std::ofstream(port_notice_file(db()), std::ios::trunc) << text;
    EXPECT_EQ(running_server_port(db()), std::nullopt) << text;
  }
}

// The page asks the desktop window where phones reach the LAN server: this computer's address (a
// dotted IPv4 or null) and the port of the server running on the window's own database.
TEST_F(PortNoticeTest, TheWindowTellsTheAddressAndThePortOfTheServerOnItsDatabase) {
  const char* before = std::getenv("APPDATA");
  const std::string kept = before ? before : "";
  ::setenv("APPDATA", dir_.c_str(), 1);
  const auto* command = commands::find_spawned_command("red_direccion_lan");
  ASSERT_NE(command, nullptr);
  auto ask = [&] {
    auto answer = command->run(nlohmann::json::object());
    EXPECT_TRUE(answer.ok());
    return nlohmann::json::parse(*answer);
  };
  auto none = ask();
  EXPECT_TRUE(none["ip"].is_null() || none["ip"].get<std::string>().find('.') != std::string::npos) << none;
  EXPECT_EQ(none["puerto"], 8787);
  EXPECT_EQ(none["servidor"], false);
  {
    auto notice = PortNotice::publish(db(), 9321);
    ASSERT_TRUE(notice);
    auto running = ask();
    EXPECT_EQ(running["puerto"], 9321);
    EXPECT_EQ(running["servidor"], true);
  }
  if (before) {
    ::setenv("APPDATA", kept.c_str(), 1);
  } else {
    ::unsetenv("APPDATA");
  }
}

}  // namespace
}  // namespace qelo::server
