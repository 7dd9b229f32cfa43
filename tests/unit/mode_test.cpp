#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/mode.h"

namespace qelo {
namespace {

struct ModeCase {
  std::vector<std::string> args;
  std::optional<std::string> qelo_serve;
  Mode expected;
};

TEST(ModeSwitch, ChoosesServerOnlyForExactSwitchOrExactOne) {
  const std::vector<ModeCase> cases = {
      {{"qelo"}, std::nullopt, Mode::desktop},
      {{"qelo", "--serve"}, std::nullopt, Mode::server},
      {{"--serve"}, std::nullopt, Mode::server},  // the program path counts too
      {{"qelo", "--port", "9000", "--serve", "x"}, std::nullopt, Mode::server},
      {{"qelo", "--serve", "--port", "9000"}, "0", Mode::server},  // switch wins, env not read
      {{"qelo", "--Serve"}, std::nullopt, Mode::desktop},
      {{"qelo", "--serve=1"}, std::nullopt, Mode::desktop},
      {{"qelo", "--port", "9000"}, std::nullopt, Mode::desktop},
      {{"qelo"}, "1", Mode::server},
      {{"qelo"}, " 1", Mode::desktop},
      {{"qelo"}, "1 ", Mode::desktop},
      {{"qelo"}, "true", Mode::desktop},
      {{"qelo"}, "01", Mode::desktop},
      {{"qelo"}, "", Mode::desktop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_mode(c.args, c.qelo_serve), c.expected)
        << "args[1..]=" << (c.args.size() > 1 ? c.args[1] : "")
        << " QELO_SERVE=" << c.qelo_serve.value_or("<unset>");
  }
}

struct PortCase {
  std::vector<std::string> args;
  std::uint16_t expected;
};

TEST(ModeSwitch, ReadsThePortAfterTheFirstPortSwitchOnly) {
  const std::vector<PortCase> cases = {
      {{"qelo", "--serve"}, 8787},
      {{"qelo", "--serve", "--port", "80"}, 80},
      {{"qelo", "--serve", "--port", "+80"}, 80},
      {{"qelo", "--serve", "--port", "-80"}, 8787},
      {{"qelo", "--serve", "--port", "+"}, 8787},
      {{"qelo", "--serve", "--port", "-"}, 8787},
      {{"qelo", "--serve", "--port", "++80"}, 8787},
      {{"qelo", "--serve", "--port", "65535"}, 65535},
      {{"qelo", "--serve", "--port", "65536"}, 8787},
      {{"qelo", "--serve", "--port", "99999999999999999999"}, 8787},
      {{"qelo", "--serve", "--port", "0080"}, 80},
      {{"qelo", "--serve", "--port", "0"}, 0},
      {{"qelo", "--serve", "--port", "80 "}, 8787},
      {{"qelo", "--serve", "--port", " 80"}, 8787},
      {{"qelo", "--serve", "--port", "80a"}, 8787},
      {{"qelo", "--serve", "--port", ""}, 8787},
      {{"qelo", "--serve", "--port"}, 8787},                       // --port last
      {{"qelo", "--port", "x", "--port", "81", "--serve"}, 8787},  // first rejected, second ignored
      {{"qelo", "--port", "82", "--port", "81", "--serve"}, 82},
      {{"--port", "83"}, 83},  // the first position counts
      {{"qelo", "--port=84", "--serve"}, 8787},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(parse_port(c.args), c.expected) << joined;
  }
}

}  // namespace
}  // namespace qelo
