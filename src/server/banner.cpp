/*
 * Prints the start-up box with the addresses where the server can be reached. The LAN address
 * comes from the kernel's route table, which names the interfaces holding a default route, and
 * from getifaddrs, which gives their IPv4 addresses. When either step finds nothing, the banner
 * shows this computer's own name in its place.
 */
#include "server/banner.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qelo::server {

namespace {

// "─" takes three bytes in UTF-8, so the fill constructor of std::string, which repeats one char,
// cannot draw the rule.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

std::vector<std::string> banner_lines(std::uint16_t port, const std::string& lan_address) {
  // Fixed rows fill the same 48 columns: the title is 17 columns plus 31 spaces, the health row 26
  // plus 22. Changing a text means changing its count.
  const std::string rule = repeat("─", 48);
  return {
      "",
      "╭" + rule + "╮",
      "│  QELO App server" + std::string(31, ' ') + "│",
      "├" + rule + "┤",
      fmt::format("│  En este PC:  http://{}:{:<15} │", kThisComputer, port),
      fmt::format("│  En la LAN:   http://{}:{:<14} │", lan_address, port),
      "│  Health:      /api/health" + std::string(22, ' ') + "│",
      "╰" + rule + "╯",
      "",
  };
}

std::vector<std::string> default_route_interfaces(std::istream& route_table) {
  std::vector<std::string> names;
  std::string line;
  std::getline(route_table, line);  // column titles
  while (std::getline(route_table, line)) {
    std::istringstream fields(line);
    std::string iface, destination;
    if (!(fields >> iface >> destination)) continue;
    // A destination of all zeros marks a default route. An interface with several is kept once, in
    // table order.
    if (destination == "00000000" && std::find(names.begin(), names.end(), iface) == names.end()) {
      names.push_back(iface);
    }
  }
  return names;
}

std::optional<std::string> lan_ipv4_address() {
  std::ifstream table("/proc/net/route");
  if (!table) return std::nullopt;
  auto wanted = default_route_interfaces(table);
  if (wanted.empty()) return std::nullopt;

  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  // The first match in getifaddrs order wins, not the first in the route table. Stopping through
  // the condition still reaches freeifaddrs.
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    if (std::find(wanted.begin(), wanted.end(), a->ifa_name) == wanted.end()) continue;
    char text[INET_ADDRSTRLEN] = {};
    sockaddr_in address{};
    std::memcpy(&address, a->ifa_addr, sizeof address);
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) found = text;
  }
  freeifaddrs(list);
  return found;
}

void print_banner(std::uint16_t port) {
  auto lines = banner_lines(port, lan_ipv4_address().value_or(std::string(kThisComputer)));
  for (const auto& line : lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Output to a pipe or file is usually block-buffered, so without this the banner could stay
  // unseen while the server runs.
  std::fflush(stdout);
}

}  // namespace qelo::server
