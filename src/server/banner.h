#pragma once

// The start-up box that tells the operator where to reach the server.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelo::server {

// The one address of this computer the shop is told to use. A browser keeps a separate storage
// (the browser database, the installed app) for each address, so "localhost" and "127.0.0.1"
// would be two shops; the literal one also never depends on how "localhost" resolves.
inline constexpr std::string_view kThisComputer = "127.0.0.1";

// The nine lines of the box (the first and last empty), without line breaks.
std::vector<std::string> banner_lines(std::uint16_t port, const std::string& lan_address);

// Names of the interfaces that carry a default route, in the order of the kernel's IPv4 route
// table (the text of /proc/net/route).
std::vector<std::string> default_route_interfaces(std::istream& route_table);

// The first IPv4 address of an interface with a default route, in the system's interface order;
// nothing when there is no such address or the lookup fails.
std::optional<std::string> lan_ipv4_address();

// Writes the box to standard output (kThisComputer when no LAN address is found).
void print_banner(std::uint16_t port);

}  // namespace qelo::server
