#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/address.h"
#include "json/json.h"

namespace qelo {
namespace {

constexpr std::array<std::string_view, 2> kWeb{"http", "https"};

std::string name_of(const AddressReading& read) {
  return read ? "accepted as " + read->url : std::string(address_fault_name(read.fault()));
}

// The table of cases the web app reads too.
std::string shared_table() {
  std::ifstream file(std::filesystem::path(QELO_FIXTURES_DIR) / "addresses.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The web app reads the same table (its address reader is tested on it too): every case is named
// alike on both sides, or refused for the same first reason.
TEST(Address, ReadsEveryCaseOfTheSharedTableAsTheWebAppDoes) {
  const std::string text = shared_table();
  auto table = json::parse(text);
  ASSERT_TRUE(table && table->contains("cases")) << text;
  ASSERT_GE((*table)["cases"].size(), 90u);
  for (const auto& c : (*table)["cases"]) {
    const std::string typed = c["text"].get<std::string>();
    const auto names = c["schemes"].get<std::vector<std::string>>();
    const std::vector<std::string_view> schemes(names.begin(), names.end());
    const AddressReading read = read_address(typed, schemes);
    if (c.contains("refused")) {
      EXPECT_EQ(name_of(read), c["refused"].get<std::string>()) << quoted_address(typed);
      continue;
    }
    ASSERT_TRUE(read) << quoted_address(typed) << " refused: " << name_of(read);
    EXPECT_EQ(read->url, c["url"].get<std::string>()) << quoted_address(typed);
    EXPECT_EQ(read->host, c["host"].get<std::string>()) << quoted_address(typed);
    const std::string port = read->port ? std::to_string(*read->port) : "null";
    EXPECT_EQ(port, c["port"].is_null() ? "null" : std::to_string(c["port"].get<int>())) << quoted_address(typed);
    EXPECT_EQ(read->url, read->scheme + "://" + read->host + (read->port ? ":" + port : "") + read->rest);
  }
}

// A byte that is no UTF-8 at all, which the shared table (JSON text) cannot hold.
TEST(Address, RefusesAByteThatIsNoUtf8) {
  EXPECT_EQ(name_of(read_address("https://host.example/\xFF", kWeb)), "characters");
  EXPECT_EQ(name_of(read_address("\xFFhttps://host.example", kWeb)), "characters");
}

TEST(Address, QuotesAStoredTextSoThatNoCharacterCanReshapeTheLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://host.example/a?b=c", "https://host.example/a?b=c"},
      {"https://bank.example\\@host", "https://bank.example\\\\@host"},
      {"ht\ntps://h\r", "ht\\u{a}tps://h\\u{d}"},
      {"https://\xE2\x80\xAEuser@bank", "https://\\u{202e}user@bank"},
      {"https://b\xD0\xB0nk", "https://b\\u{430}nk"},
      {"\thttps://h\x7F", "\\u{9}https://h\\u{7f}"},
      {std::string("h\0x", 3), "h\\u{0}x"},
      {"h\xFF\xE2\x80", "h\\xff\\xe2\\x80"},
      {"a \\u{202e}", "a \\\\u{202e}"},  // the escape's own form typed is told from a real mark
  };
  for (const auto& [stored, quoted] : cases) EXPECT_EQ(quoted_address(stored), quoted);
}

// A path joined to a base goes after the base's own path and before its query: appended to the
// whole url it would land in the query, and the request would go to the base's path (or, behind
// "?@", to a host the address never named). The program's parameters take the place of the base's
// of the same names, and no lone "?" is sent. The web app joins by the same table.
TEST(Address, JoinsAPathBeforeTheBasesQueryAsTheWebAppDoes) {
  const std::string text = shared_table();
  auto table = json::parse(text);
  ASSERT_TRUE(table && table->contains("joins")) << text;
  std::size_t joined = 0;
  for (const auto& c : (*table)["joins"]) {
    const std::string path = c["path"].get<std::string>();
    const std::string typed = c["text"].get<std::string>();
    const auto names = c["schemes"].get<std::vector<std::string>>();
    const std::vector<std::string_view> schemes(names.begin(), names.end());
    const AddressReading read = read_address(typed, schemes);
    ASSERT_TRUE(read) << quoted_address(typed) << " refused: " << name_of(read);
    EXPECT_EQ(address_with_path(*read, path), c["joined"].get<std::string>())
        << quoted_address(typed) << " + " << path;
    ++joined;
  }
  EXPECT_GE(joined, 30u);
  // With nothing added, the base's path as written, its query without an empty parameter.
  EXPECT_EQ(address_with_path(*read_address("http://h/base//?x=1", kWeb), ""), "http://h/base//?x=1");
  EXPECT_EQ(address_with_path(*read_address("http://h/base//?", kWeb), ""), "http://h/base//");
}

}  // namespace
}  // namespace qelo
