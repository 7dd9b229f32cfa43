/*
 * Decides whether a Host or Origin value names this server. parse_authority splits the text into
 * host and port, and allows then tries the listed names, "localhost", loopback, the address the
 * client connected to and lastly this machine's interfaces. Names are compared as text and are not
 * resolved through DNS. The listed names are set in the constructor and only read afterwards,
 * while the interface cache changes inside const methods and is guarded by the mutex.
 */
#include "server/allowed_hosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qelo::server {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kReadInterfacesEvery = std::chrono::seconds(1);

// Folds only ASCII letters, whatever the locale; other bytes pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// Letters, digits, '-', '.', '_' and '~': what a host name or an IPv4 address is written with.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// At most five digits are read, so the value cannot pass 99999 before the range check: "00080" is
// 80, but "000080" is refused.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// An address written as the URL rules write one: four decimal parts, or an IPv6 address (the
// text inside the brackets). Shorter or other forms ("127.1", "0x7f.0.0.1") are no address here.
std::optional<asio::ip::address> literal_address(const Authority& a) {
  if (a.bracketed) {
    in6_addr bytes{};
    if (inet_pton(AF_INET6, a.host.c_str(), &bytes) != 1) return std::nullopt;
    asio::ip::address_v6::bytes_type b{};
    std::memcpy(b.data(), &bytes, b.size());
    return asio::ip::address(asio::ip::address_v6(b));
  }
  in_addr bytes{};
  if (inet_pton(AF_INET, a.host.c_str(), &bytes) != 1) return std::nullopt;
  return asio::ip::address(asio::ip::address_v4(ntohl(bytes.s_addr)));
}

// IPv4 addresses written as IPv6 ("::ffff:127.0.0.1") are the IPv4 address.
asio::ip::address plain(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  }
  return a;
}

std::vector<asio::ip::address> read_interfaces() {
  std::vector<asio::ip::address> out;
  ifaddrs* list = nullptr;
  // A failure looks the same as a machine without addresses: an empty list.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs may report an interface without an address.
    if (i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      out.emplace_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      asio::ip::address_v6::bytes_type b{};
      std::memcpy(b.data(), &in6->sin6_addr, b.size());
      out.emplace_back(asio::ip::address_v6(b));
    }
  }
  freeifaddrs(list);
  return out;
}

// Only `s` is folded, so `prefix` has to be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

std::optional<Authority> parse_authority(std::string_view text) {
  Authority a;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // A closing bracket at index 1 means "[]", an empty host.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    a.host = lower(text.substr(1, close - 1));
    a.bracketed = true;
    rest = text.substr(close + 1);
    // This checks characters only: "[abc]" passes here, and literal_address later finds that it is
    // no address.
    if (!std::all_of(a.host.begin(), a.host.end(), [](char c) { return c == ':' || c == '.' || std::isxdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  } else {
    // Splitting at the first colon refuses IPv6 without brackets: "::1" leaves an empty host, and
    // "fe80::1" leaves ":1" as its port.
    const std::size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), name_char)) return std::nullopt;
    a.host = lower(host);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    // A colon with nothing after it is refused too, as parse_port takes no empty text.
    a.port = parse_port(rest.substr(1));
    if (!a.port) return std::nullopt;
  }
  return a;
}

AllowedHosts::AllowedHosts(std::string_view listed) {
  while (!listed.empty()) {
    const std::size_t comma = listed.find(',');
    std::string_view entry = listed.substr(0, comma);
    listed = comma == std::string_view::npos ? std::string_view() : listed.substr(comma + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    // "Caja.local:8787" is kept as "caja.local". Entries that do not parse, such as the empty one
    // in "a,,b", are dropped without notice.
    if (auto a = parse_authority(entry)) listed_.push_back(a->host);
  }
}

bool AllowedHosts::interface_address(const asio::ip::address& address) const {
  // Held during a re-read as well, so concurrent callers wait and then see the new list.
  std::lock_guard<std::mutex> hold(lock_);
  auto known = [&] {
    return std::any_of(interfaces_.begin(), interfaces_.end(),
                       [&](const asio::ip::address& a) { return plain(a) == address; });
  };
  if (known()) return true;
  const auto now = Clock::now();
  // read_at_ starts empty, so the first miss reads at once. After that, an address gained since
  // the last read may be refused for up to a second.
  if (read_at_ && now - *read_at_ < kReadInterfacesEvery) return false;
  // Set before reading, so a failed read also counts towards the interval; it leaves the list
  // empty until the next one.
  read_at_ = now;
  interfaces_ = read_interfaces();
  return known();
}

bool AllowedHosts::allows(const Authority& a, const asio::ip::address& local) const {
  if (std::find(listed_.begin(), listed_.end(), a.host) != listed_.end()) return true;
  if (!a.bracketed && a.host == "localhost") return true;
  auto literal = literal_address(a);
  // A name that is neither listed nor "localhost" ends here.
  if (!literal) return false;
  const asio::ip::address address = plain(*literal);
  if (address.is_loopback()) return true;
  if (!local.is_unspecified() && address == plain(local)) return true;
  return interface_address(address);
}

bool AllowedHosts::allows_host(std::string_view host, const asio::ip::address& local) const {
  auto a = parse_authority(host);
  return a && allows(*a, local);
}

bool AllowedHosts::allows_origin(std::string_view origin, std::string_view host,
                                 const asio::ip::address& local) const {
  std::uint16_t default_port = 0;
  if (starts_with_nocase(origin, "http://")) {
    origin.remove_prefix(7);
    default_port = 80;
  } else if (starts_with_nocase(origin, "https://")) {
    origin.remove_prefix(8);
    default_port = 443;
  } else {
    return false;  // "null" (a sandboxed frame, a file) or no web page at all
  }
  auto page = parse_authority(origin);
  auto asked = parse_authority(host);
  // `host` is only parsed here for its port; its name has to be checked with allows_host
  // beforehand.
  if (!page || !asked || !allows(*page, local)) return false;
  // Another port of the same machine is another site (another program's pages).
  return page->port.value_or(default_port) == asked->port.value_or(default_port);
}

}  // namespace qelo::server
