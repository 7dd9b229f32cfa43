// The per-address rate of the guest routes, on a clock the test moves.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qelo::server
