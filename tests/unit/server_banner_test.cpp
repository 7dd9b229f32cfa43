/*
 * Checks the text of the startup banner, the reading of the system's route table and the form of
 * generated tokens. The banner tests compare whole lines and then their width in columns, since
 * the box characters take several bytes each. The route test feeds a table through a string
 * stream, so it does not depend on the network of the machine it runs on.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "server/banner.h"
#include "server/server.h"

namespace qelo::server {
namespace {

// Columns as a terminal counts them: one per code point here (no wide characters in the box).
std::size_t columns(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts each code point once:
  // "│" is three bytes and adds one.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Banner, LinesForAKnownAddress) {
  auto lines = banner_lines(8787, "192.168.1.10");
  // Stops the test here on a wrong size, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "╭────────────────────────────────────────────────╮");
  EXPECT_EQ(lines[2], "│  QELO App server                               │");
  EXPECT_EQ(lines[3], "├────────────────────────────────────────────────┤");
  EXPECT_EQ(lines[4], "│  En este PC:  http://127.0.0.1:8787            │");
  EXPECT_EQ(lines[5], "│  En la LAN:   http://192.168.1.10:8787           │");
  EXPECT_EQ(lines[6], "│  Health:      /api/health                      │");
  EXPECT_EQ(lines[7], "╰────────────────────────────────────────────────╯");
  EXPECT_EQ(lines[8], "");
  for (int i : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(columns(lines[i]), 50u) << lines[i];
  EXPECT_EQ(columns(lines[5]), 52u);
}

TEST(Banner, WithoutALanAddressBothLinesNameThisComputersOneAddress) {
  auto lines = banner_lines(8788, std::string(kThisComputer));
  EXPECT_EQ(lines[4], "│  En este PC:  http://127.0.0.1:8788            │");
  EXPECT_EQ(lines[5], "│  En la LAN:   http://127.0.0.1:8788           │");
  // A ten-character address makes the LAN line as wide as the frame.
  EXPECT_EQ(columns(banner_lines(65535, "10.0.0.100")[5]), 50u);
}

TEST(Banner, DefaultRouteInterfacesInTableOrder) {
  // Destination 00000000 marks a default route. The first wlan0 row is a route to one network and
  // does not count, so eth1 comes first, and its second default route does not list it again.
  std::istringstream table(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
      "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "eth1\t00000000\t0201A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n");
  EXPECT_EQ(default_route_interfaces(table), (std::vector<std::string>{"eth1", "wlan0"}));
  std::istringstream none(
      "Iface\tDestination\n"
      "lo\t0000007F\n");
  EXPECT_TRUE(default_route_interfaces(none).empty());
}

TEST(Token, GeneratedTokensAreVersionFourUuids) {
  auto a = new_uuid_v4();
  auto b = new_uuid_v4();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  // The hyphens of the 8-4-4-4-12 layout fall at these indexes.
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
  EXPECT_EQ(a[14], '4');
  // The variant's two top bits are 10, which leaves only 8, 9, a or b for this digit.
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  for (char c : a)
    EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
}

}  // namespace
}  // namespace qelo::server
