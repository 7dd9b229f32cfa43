/*
 * Table tests for the choices made at start-up: server or desktop, and which port. Arguments and
 * the value of QELO_SERVE are passed in as plain data, so the process environment is not touched.
 * The port is checked through two entries: parse_port gives the number alone, while choose_port
 * also keeps the rejected text, from which port_fallback_notice makes the line for the operator.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "main/mode.h"

namespace qelo {
namespace {

// In qelo_serve, nullopt stands for a variable that is not set, which is kept apart from one set
// to an empty text; both lead to the desktop.
struct ModeCase {
  std::vector<std::string> args;
  std::optional<std::string> qelo_serve;
  Mode expected;
};

TEST(ModeSwitch, ChoosesServerOnlyForExactSwitchOrExactOne) {
  // Matching is by exact text: another letter case, "=1" after the switch, a blank beside the 1 or
  // a zero before it all leave the desktop mode.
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
    // The second argument is read only when there is one, since a case may hold nothing but the
    // program name.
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
  // One leading plus and leading zeros are accepted; a minus, a second sign, blanks or letters
  // give 8787. Too large a number must not wrap: 65536 cut to 16 bits would be 0, which is itself
  // a port that can be asked for.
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
      {{"qelo", "--port=84", "--serve"}, 84},  // the joined form reads the same
      {{"qelo", "--port=", "--serve"}, 8787},
      {{"qelo", "--port=x", "--port", "85"}, 8787},   // the joined form counts as the first
      {{"qelo", "--port", "86", "--port=87"}, 86},
      {{"qelo", "--portal", "88"}, 8787},
  };
  for (const auto& c : cases) {
    // The brackets make empty arguments and stray blanks visible in the failure message.
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(parse_port(c.args), c.expected) << joined;
  }
}

// A port that cannot be read still gives the default, but the operator is told on one line what
// was not used; a port read, or none given, says nothing.
TEST(ModeSwitch, AnUnreadablePortIsNamedInTheFallbackNotice) {
  struct Case {
    std::vector<std::string> args;
    // nullopt when nothing was rejected; an empty text when the switch came without a number,
    // which gets a notice of its own.
    std::optional<std::string> rejected;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {{"qelo", "--serve"}, std::nullopt, ""},
      {{"qelo", "--serve", "--port", "9000"}, std::nullopt, ""},
      {{"qelo", "--serve", "--port=0"}, std::nullopt, ""},
      {{"qelo", "--serve", "--port", "abc"},
       "abc",
       "aviso: el puerto \"abc\" no es válido (tiene que ser un número de 0 a 65535); se usa el 8787."},
      {{"qelo", "--serve", "--port", "70000"},
       "70000",
       "aviso: el puerto \"70000\" no es válido (tiene que ser un número de 0 a 65535); se usa el 8787."},
      {{"qelo", "--serve", "--port=abc"},
       "abc",
       "aviso: el puerto \"abc\" no es válido (tiene que ser un número de 0 a 65535); se usa el 8787."},
      {{"qelo", "--serve", "--port"}, "", "aviso: --port vino sin número; se usa el puerto 8787."},
      {{"qelo", "--serve", "--port="}, "", "aviso: --port vino sin número; se usa el puerto 8787."},
  };
  for (const auto& c : cases) {
    const PortChoice choice = choose_port(c.args);
    EXPECT_EQ(choice.rejected, c.rejected) << c.args.back();
    EXPECT_EQ(port_fallback_notice(choice), c.notice) << c.args.back();
    // Without a rejected text the port may be any that was read, such as 9000, so only the
    // fallback cases are held to the default.
    if (c.rejected) {
      EXPECT_EQ(choice.port, kDefaultPort);
    }
  }
}

}  // namespace
}  // namespace qelo
