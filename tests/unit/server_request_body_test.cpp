/*
 * Checks what a request must satisfy before its body is used: a JSON content type, a matching API
 * key and, for queries, SQL that begins with SELECT. Each rule is a separate function over header
 * values or text, so no server is started.
 */
#include <gtest/gtest.h>

#include "server/request_body.h"

namespace qelo::server {
namespace {

TEST(ServerContentType, JsonMediaTypes) {
  for (const char* accepted :
       {"application/json", "application/json; charset=utf-8", "APPLICATION/JSON", "application/vnd.api+json",
        "application/problem+JSON ; x=1", " application/json "}) {
    EXPECT_TRUE(is_json_content_type(std::string_view(accepted))) << accepted;
  }
  // "+json" counts only at the end of the subtype. A control or non-ASCII character refuses the
  // header even inside a parameter.
  for (const char* refused :
       {"text/plain", "text/json", "application/jsonx", "application/json+xml", "application/", "/json",
        "json", "application/js on", "", "application/json\x01", "application/json; charset=\xc3\xa9"}) {
    EXPECT_FALSE(is_json_content_type(std::string_view(refused))) << refused;
  }
  EXPECT_FALSE(is_json_content_type(std::nullopt));
}

TEST(ServerApiKey, FirstHeaderVisibleAsciiExactMatch) {
  struct Case {
    std::vector<std::string> keys;
    std::string token;
    bool passes;
  };
  // The comparison covers the full length, so a key that is a prefix of the token fails, as does
  // the reverse. A missing header equals an empty key, which passes only against an empty token.
  const Case cases[] = {
      {{"abc"}, "abc", true},
      {{"abc"}, "abcd", false},
      {{"abcd"}, "abc", false},
      {{"ABC"}, "abc", false},
      {{}, "abc", false},
      {{"bad", "abc"}, "abc", false},  // only the first header counts
      {{"abc", "bad"}, "abc", true},
      {{"a\tb c"}, "a\tb c", true},
      {{"ab\xc3\xa9"}, "ab\xc3\xa9", false},  // outside visible ASCII: presented as no key
      {{"ab\xc3\xa9"}, "", true},
      {{}, "", true},
      {{""}, "", true},
      {{"x"}, "", false},
  };
  for (const auto& c : cases) {
    http::fields headers;
    for (const auto& k : c.keys) headers.insert("x-api-key", k);
    EXPECT_EQ(check_api_key(headers, c.token), c.passes)
        << (c.keys.empty() ? "<none>" : c.keys[0]) << " vs " << c.token;
  }
  // Header names match in any case, unlike the key itself.
  http::fields upper;
  upper.insert("X-API-Key", "abc");
  EXPECT_TRUE(check_api_key(upper, "abc"));
}

TEST(ServerQueryRule, BeginsWithSelectAfterUnicodeWhiteSpace) {
  // Only the first six letters are tested, so "selectx" passes here and is left for the database
  // to reject. The escaped bytes are U+00A0, U+2003 and U+3000.
  for (const char* sql : {"SELECT 1", "select 1", "  SeLeCt", "\t\n\r\v\fselect", "\xc2\xa0select",
                          "\xe2\x80\x83\xe3\x80\x80select", "selectx", "SELECT"}) {
    EXPECT_TRUE(starts_with_select(sql)) << sql;
  }
  // Comments are not skipped. U+200B is not white space, and "ſ", which Unicode folds to "s", does
  // not match because only ASCII case is ignored.
  for (const char* sql :
       {"WITH x AS (SELECT 1) SELECT 1", "(SELECT 1)", "-- c\nSELECT 1", "/*x*/SELECT 1", "EXPLAIN SELECT 1",
        "selec", "", "   ", "\xe2\x80\x8bselect", "\xff select", "ſelect"}) {
    EXPECT_FALSE(starts_with_select(sql)) << sql;
  }
}

}  // namespace
}  // namespace qelo::server
