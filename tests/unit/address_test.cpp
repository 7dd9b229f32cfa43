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

// The web app reads the same table (its address reader is tested on it too): every case is named
// alike on both sides, or refused for the same first reason.
TEST(Address, ReadsEveryCaseOfTheSharedTableAsTheWebAppDoes) {
  std::ifstream file(std::filesystem::path(QELO_FIXTURES_DIR) / "addresses.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto table = json::parse(text.str());
  ASSERT_TRUE(table && table->contains("cases")) << text.str();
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
// "?@", to a host the address never named).
TEST(Address, JoinsAPathBeforeTheBasesQuery) {
  constexpr std::array<std::string_view, 3> kRemote{"libsql", "https", "http"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h:8080", "http://h:8080/oauth/token"},
      {"http://h:8080/", "http://h:8080/oauth/token"},
      {"HTTPS://API.Example.co/V1//", "https://api.example.co/V1/oauth/token"},
      {"http://h:8080/base/?x=1", "http://h:8080/base/oauth/token?x=1"},
      {"http://h:8080/base?x=1", "http://h:8080/base/oauth/token?x=1"},
      {"http://127.0.0.1:9?@banco.example/p", "http://127.0.0.1:9/oauth/token?@banco.example/p"},
      {"http://h?", "http://h/oauth/token?"},
      {"http://h/?", "http://h/oauth/token?"},
      {"http://h//a//?b=/c/", "http://h//a/oauth/token?b=/c/"},
      {"http://h/a?b?c/", "http://h/a/oauth/token?b?c/"},
      {"http://[::1]:443/a/?k", "http://[::1]:443/a/oauth/token?k"},
      {"libsql://db.turso.io/?auth=x", "libsql://db.turso.io/oauth/token?auth=x"},
  };
  for (const auto& [base, joined] : cases) {
    const AddressReading read = read_address(base, kRemote);
    ASSERT_TRUE(read) << base;
    EXPECT_EQ(address_with_path(*read, "/oauth/token"), joined) << base;
  }
  // An empty path gives the base as requests are addressed under it.
  EXPECT_EQ(address_with_path(*read_address("http://h/base//?x=1", kWeb), ""), "http://h/base?x=1");
}

}  // namespace
}  // namespace qelo
