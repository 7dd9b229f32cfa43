/*
 * Checks how the server decides which Host and Origin values it answers. The first test covers the
 * splitting of an authority into host and port on its own. The other two build an AllowedHosts
 * from a comma-separated list of extra names and ask it about a Host value, or about an Origin
 * together with the Host it came with. Both questions also take the local address of the
 * connection, because that address counts as one of the server's own names.
 */
#include <gtest/gtest.h>

#include "server/allowed_hosts.h"

namespace qelo::server {
namespace {

namespace asio = boost::asio;

TEST(ServerAllowedHosts, AuthoritiesAreReadStrictly) {
  struct Case {
    const char* text;
    bool read;
    std::string host;
    std::optional<std::uint16_t> port;
  };
  // A host comes back in lower case and without its brackets. A missing port is nullopt, which is
  // not the same as port 0: "caja.local:0" gives 0.
  const Case cases[] = {
      {"127.0.0.1:8787", true, "127.0.0.1", 8787},
      {"LocalHost", true, "localhost", std::nullopt},
      {"[::1]:80", true, "::1", 80},
      {"[::1]", true, "::1", std::nullopt},
      {"caja.local:0", true, "caja.local", 0},
      {"", false, "", std::nullopt},
      {":80", false, "", std::nullopt},
      {"a:", false, "", std::nullopt},
      {"a:65536", false, "", std::nullopt},
      {"a:8a", false, "", std::nullopt},
      {"a:1:2", false, "", std::nullopt},
      {"::1", false, "", std::nullopt},
      {"[]", false, "", std::nullopt},
      {"[::1", false, "", std::nullopt},
      {"[::1]x", false, "", std::nullopt},
      {"[fe80::1%25eth0]", false, "", std::nullopt},
      {"a b", false, "", std::nullopt},
      {"user@host", false, "", std::nullopt},
      {"host/path", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto a = parse_authority(c.text);
    ASSERT_EQ(a.has_value(), c.read) << c.text;
    // A refused text has no host or port to compare, so those columns of its row are not looked
    // at.
    if (!a) continue;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
}

TEST(ServerAllowedHosts, OwnNamesLoopbackAndTheConnectedAddress) {
  const AllowedHosts hosts(" caja.local , 10.9.8.7:80,bad name,");
  const auto local = asio::ip::make_address("192.0.2.10");  // the address the client connected to
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},        {"LOCALHOST:1", true},    {"127.0.0.1", true},     {"127.255.0.9:8787", true},
      {"[::1]:8787", true},       {"[::ffff:127.0.0.1]", true}, {"192.0.2.10:8787", true}, {"caja.local", true},
      {"Caja.Local:8080", true},  {"10.9.8.7", true},       {"bad name", false},     {"localhost.", false},
      {"127.0.0.1.", false},      {"127.1", false},         {"0x7f.0.0.1", false},   {"2130706433", false},
      {"192.0.2.11", false},      {"evil.example", false},  {"caja.local.", false},  {"x.caja.local", false},
      {"[::2]", false},           {"localhost:99999", false},
  };
  for (const auto& [host, allowed] : cases) EXPECT_EQ(hosts.allows_host(host, local), allowed) << host;
}

TEST(ServerAllowedHosts, OriginsAreOwnNamesOnTheRequestsPort) {
  const AllowedHosts hosts("caja.local");
  const asio::ip::address local = asio::ip::make_address("127.0.0.1");
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787", "127.0.0.1:8787", true},
      {"http://localhost:8787", "127.0.0.1:8787", true},
      {"http://caja.local:8787", "127.0.0.1:8787", true},
      {"https://caja.local", "caja.local", true},
      {"http://caja.local", "caja.local", true},
      {"http://caja.local:80", "caja.local", true},
      {"https://caja.local", "caja.local:80", false},
      {"http://127.0.0.1:3000", "127.0.0.1:8787", false},
      {"http://evil.example:8787", "evil.example:8787", false},
      {"null", "127.0.0.1:8787", false},
      {"ftp://127.0.0.1:8787", "127.0.0.1:8787", false},
      {"http://127.0.0.1:8787/", "127.0.0.1:8787", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hosts.allows_origin(c.origin, c.host, local), c.allowed) << c.origin;
}

}  // namespace
}  // namespace qelo::server
