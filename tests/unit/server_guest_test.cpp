// The per-address rate of the guest routes, on a clock the test moves.
#include <gtest/gtest.h>

#include <regex>

#include "commands/command.h"
#include "server/guest_routes.h"

namespace qelo::server {
namespace {

TEST(GuestRateLimit, ABurstThenTheRefillRateForEachAddressApart) {
  auto now = std::chrono::steady_clock::time_point{};
  RateLimit rate(3, 6, [&] { return now; });  // 3 at once, then one every 10 s
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.allow("192.168.1.20")) << i;
  EXPECT_FALSE(rate.allow("192.168.1.20"));
  EXPECT_TRUE(rate.allow("192.168.1.21"));  // another phone has its own bucket
  now += std::chrono::seconds(9);
  EXPECT_FALSE(rate.allow("192.168.1.20"));
  now += std::chrono::seconds(1);
  EXPECT_TRUE(rate.allow("192.168.1.20"));
  EXPECT_FALSE(rate.allow("192.168.1.20"));
  now += std::chrono::hours(1);  // a long pause refills to the burst, no further
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.allow("192.168.1.20")) << i;
  EXPECT_FALSE(rate.allow("192.168.1.20"));
}

// The page asks the desktop window where phones reach this computer: a dotted IPv4 or null.
TEST(GuestRateLimit, TheWindowTellsTheLanAddressForTheMenusQr) {
  const auto* command = commands::find_spawned_command("red_direccion_lan");
  ASSERT_NE(command, nullptr);
  auto answer = command->run(nlohmann::json::object());
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(*answer == "null" || std::regex_match(*answer, std::regex(R"re("\d+\.\d+\.\d+\.\d+")re"))) << *answer;
}

}  // namespace
}  // namespace qelo::server
