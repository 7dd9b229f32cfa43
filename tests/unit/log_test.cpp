/*
 * Pins how log lines are laid out and which lines a filter lets through, without starting any
 * logger. format_line is compared as a whole string for one fixed instant, plain and coloured. A
 * Filter comes from defaults() or from parse(), which passes the text of a directive it skips to a
 * callback, and enabled() is then asked about pairs of level and target. The tests share nothing
 * but the fixed instant, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/log.h"

namespace qelo::log {
namespace {

// Built from calendar parts in UTC, so the expected text depends neither on the clock nor on the
// machine's time zone. The 89 microseconds must print as .000089, which shows up a lost zero in
// the padding.
Clock::time_point at_known_instant() {
  using namespace std::chrono;
  return sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7} + microseconds{89};
}

TEST(LogLine, PlainFormatHasMicrosecondsZuluAndRightAlignedLevel) {
  // The level fills five characters from the right: INFO and WARN get a blank in front, ERROR gets
  // none.
  EXPECT_EQ(format_line(at_known_instant(), Level::info, "qelo::server", "escuchando", false),
            "2026-03-04T05:06:07.000089Z  INFO qelo::server: escuchando");
  EXPECT_EQ(format_line(at_known_instant(), Level::error, "http", "x", false),
            "2026-03-04T05:06:07.000089Z ERROR http: x");
  EXPECT_EQ(format_line(at_known_instant(), Level::warn, "qelo", "y", false),
            "2026-03-04T05:06:07.000089Z  WARN qelo: y");
}

TEST(LogLine, ColourDimsTimeAndTargetAndColoursLevel) {
  // The padding blank of the level lies inside the green sequence and the colon inside the dim
  // one. Each piece closes with its own reset, so the message itself prints plain.
  EXPECT_EQ(format_line(at_known_instant(), Level::info, "qelo::db", "listo", true),
            "\x1b[2m2026-03-04T05:06:07.000089Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mqelo::db:\x1b[0m listo");
}

TEST(LogFilter, DefaultsShowInfoOfOwnTargetsAndHttpOnly) {
  Filter f = Filter::defaults();
  EXPECT_TRUE(f.enabled(Level::info, "qelo"));
  EXPECT_TRUE(f.enabled(Level::warn, "qelo::server"));
  EXPECT_FALSE(f.enabled(Level::debug, "qelo::server"));
  EXPECT_TRUE(f.enabled(Level::info, "http"));
  // A high level does not help a target that no directive covers.
  EXPECT_FALSE(f.enabled(Level::error, "other"));
}

TEST(LogFilter, DirectiveForOneTargetRaisesOnlyThatTarget) {
  std::vector<std::string> warnings;
  Filter f = Filter::parse("qelo=info,qelo::x=debug", [&](std::string_view w) { warnings.emplace_back(w); });
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(f.enabled(Level::debug, "qelo::x"));
  // A directive also covers the targets nested under its name. This one falls under both qelo and
  // qelo::x, and the longer name decides.
  EXPECT_TRUE(f.enabled(Level::debug, "qelo::x::y"));
  EXPECT_FALSE(f.enabled(Level::debug, "qelo::server"));
  EXPECT_TRUE(f.enabled(Level::info, "qelo::server"));
  // Readable directives replace the defaults instead of adding to them, so http has to be named to
  // be shown.
  EXPECT_FALSE(f.enabled(Level::info, "http"));
}

TEST(LogFilter, SkipsUnparsableDirectivesWithAWarningEach) {
  std::vector<std::string> warnings;
  Filter f = Filter::parse("qelo=loud,=info,qelo::a=warn, bad target=info",
                           [&](std::string_view w) { warnings.emplace_back(w); });
  // Blanks around a directive are trimmed before it is reported; the blank inside "bad target"
  // stays.
  EXPECT_EQ(warnings, (std::vector<std::string>{"qelo=loud", "=info", "bad target=info"}));
  EXPECT_TRUE(f.enabled(Level::warn, "qelo::a"));
  EXPECT_FALSE(f.enabled(Level::info, "qelo::a"));
  EXPECT_FALSE(f.enabled(Level::error, "qelo::b"));
}

// A typo in the only directive leaves the server's own lines (its DB path) as without the variable.
TEST(LogFilter, NothingReadableLeavesTheDefaults) {
  for (const char* text : {"qelo=inof", "qelo=inof,=warn", " qelo = loud "}) {
    std::vector<std::string> warnings;
    Filter f = Filter::parse(text, [&](std::string_view w) { warnings.emplace_back(w); });
    EXPECT_FALSE(warnings.empty()) << text;
    EXPECT_TRUE(f.enabled(Level::info, "qelo::server")) << text;
    EXPECT_TRUE(f.enabled(Level::info, "http")) << text;
    EXPECT_FALSE(f.enabled(Level::debug, "qelo::server")) << text;
    EXPECT_FALSE(f.enabled(Level::error, "other")) << text;
  }
}

// A word that names none of the program's targets (a misspelt level, a made-up name) would match
// no line and hide them all: it is named and skipped like any unreadable directive.
TEST(LogFilter, TargetsThatAreNoneOfTheProgramsAreSkipped) {
  struct Case {
    const char* text;
    std::vector<std::string> warnings;
    bool server_info;   // qelo::server at info
    bool server_debug;  // qelo::server at debug
    bool http_info;
  };
  // In "inof,qelo::server=debug" the first word is skipped and the second still counts, so the
  // defaults go and http is hidden. A bare target such as "qelo" lets debug through.
  const Case cases[] = {
      {"inof", {"inof"}, true, false, true},
      {"servidor=debug", {"servidor=debug"}, true, false, true},
      {"inof,qelo::server=debug", {"inof"}, true, true, false},
      {"qeloo=info,http", {"qeloo=info"}, false, false, true},
      {"qelo", {}, true, true, false},
      {"http::x=warn,qelo::server", {}, true, true, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    Filter f = Filter::parse(c.text, [&](std::string_view w) { warnings.emplace_back(w); });
    EXPECT_EQ(warnings, c.warnings) << c.text;
    EXPECT_EQ(f.enabled(Level::info, "qelo::server"), c.server_info) << c.text;
    EXPECT_EQ(f.enabled(Level::debug, "qelo::server"), c.server_debug) << c.text;
    EXPECT_EQ(f.enabled(Level::info, "http"), c.http_info) << c.text;
  }
}

TEST(LogFilter, EmptyTextShowsNothingAndOffSilences) {
  auto ignore = [](std::string_view) {};
  // Empty text is not the same as unreadable text: it gives a filter that shows nothing, not the
  // defaults.
  EXPECT_FALSE(Filter::parse("", ignore).enabled(Level::error, "qelo"));
  Filter f = Filter::parse("debug,qelo::noisy=off", ignore);
  EXPECT_TRUE(f.enabled(Level::debug, "anything"));
  EXPECT_FALSE(f.enabled(Level::error, "qelo::noisy"));
}

}  // namespace
}  // namespace qelo::log
