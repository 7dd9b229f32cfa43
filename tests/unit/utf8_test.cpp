#include "common/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/json.h"

namespace qelo::utf8 {
namespace {

TEST(Utf8, LossyReplacesEachMaximalBadRunOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ñandú", "ñandú"},
      {"A\xFF" "B", "A\xEF\xBF\xBD" "B"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                      // a cut three-byte sequence: one run
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong: each byte is its own run
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid(c.in), c.in == c.out) << c.in;
  }
}

// The web app's own table of cases (web/domain/valores.test.ts reads the same file): a text the
// page takes for empty is empty here too, and what it keeps is kept here.
TEST(Utf8, TrimAgreesWithTheWebAppsTextOrNull) {
  std::ifstream file(std::filesystem::path(QELO_FIXTURES_DIR) / "trimmed-texts.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto table = json::parse(text.str());
  ASSERT_TRUE(table && table->contains("cases")) << text.str();
  ASSERT_GE((*table)["cases"].size(), 10u);
  for (const auto& c : (*table)["cases"]) {
    const std::string typed = c[0].get<std::string>();
    const std::string_view trimmed = trim(typed);
    const std::string stored = trimmed.empty() ? "<null>" : std::string(trimmed);
    EXPECT_EQ(stored, c[1].is_null() ? "<null>" : c[1].get<std::string>()) << typed;
  }
  EXPECT_EQ(trim(" \xFF "), "\xFF");  // a bad byte is no blank
}

TEST(Utf8, WhiteSpacePrefixDecodesEveryUnicodeBlank) {
  EXPECT_EQ(white_space_prefix(" \t\n\xC2\xA0\xE2\x80\x83\xE3\x80\x80x"), 11u);  // NBSP, em space, ideographic
  EXPECT_EQ(white_space_prefix("\xE2\x80\x8B" "x"), 0u);  // zero-width space is no white space
  EXPECT_EQ(white_space_prefix(" \xFF"), 1u);             // stops at a bad byte
  EXPECT_EQ(white_space_prefix("  "), 2u);
  EXPECT_EQ(decode("\xF0\x9F\x98\x80", 4), 0x1F600u);
}

}  // namespace
}  // namespace qelo::utf8
