/*
 * Checks that a text of name=value pairs overrides the limits it names, leaves the others at their
 * defaults, and is refused with a message when a pair is wrong.
 */
#include "server/limits.h"

#include <gtest/gtest.h>

namespace qelo::server {
namespace {

TEST(ServerLimitsText, OverridesTheNamedLimitsOnly) {
  // The empty item between the commas is skipped. Zero is accepted for kept_bytes, though
  // readers=0 is refused below.
  auto limits = parse_limits("statement_ms=500,readers=2,,kept_bytes=0");
  ASSERT_TRUE(limits.ok()) << limits.message();
  EXPECT_EQ(limits->statement, Limits::ms(500));
  EXPECT_EQ(limits->readers, 2u);
  EXPECT_EQ(limits->kept_bytes, 0u);
  EXPECT_EQ(limits->header, Limits{}.header);
  EXPECT_EQ(limits->connections, Limits{}.connections);

  for (const char* bad : {"nope=1", "readers=0", "statement_ms=-5", "header_ms", "queue=1x"}) {
    auto refused = parse_limits(bad);
    EXPECT_FALSE(refused.ok()) << bad;
  }
  EXPECT_EQ(parse_limits("nope=1").message(), "límite desconocido: nope");
  EXPECT_EQ(parse_limits("readers=0").message(), "límite inválido: readers=0");
}

}  // namespace
}  // namespace qelo::server
