#pragma once

// The names this server answers to. A page of another site that gets a name of its own to resolve
// to the shop's server (DNS rebinding) sends that name as the request's Host: only the server's own
// names pass. Those are the loopback name and addresses, the addresses of this machine's network
// interfaces, and the names the shop lists in QELO_ALLOWED_HOSTS (comma-separated), each with any
// port or none. Origin is checked against the same names, so a page of this server opened under one
// of its names may call it under another.

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelo::server {

// What a Host header (or the authority of an Origin) says: a host in lower case (IPv6 addresses
// without their brackets) and the port when one is written.
struct Authority {
  std::string host;
  std::optional<std::uint16_t> port;
  bool bracketed = false;  // an IPv6 address in brackets
};

// Reads "host", "host:port", "[v6]" or "[v6]:port"; nothing when the text is none of them.
std::optional<Authority> parse_authority(std::string_view text);

class AllowedHosts {
 public:
  // `listed`: the shop's own names, comma-separated (QELO_ALLOWED_HOSTS); blanks around each name
  // and a port written after one are left out.
  explicit AllowedHosts(std::string_view listed = {});

  // Whether a Host header value is one of this server's names. `local` is the address the client
  // connected to, always one of this machine's.
  bool allows_host(std::string_view host, const boost::asio::ip::address& local) const;

  // Whether an Origin header value is a page of this server: http or https, one of its names, and
  // the same port the request came to under `host` (the request's Host, already allowed).
  bool allows_origin(std::string_view origin, std::string_view host,
                     const boost::asio::ip::address& local) const;

 private:
  bool allows(const Authority& authority, const boost::asio::ip::address& local) const;
  bool interface_address(const boost::asio::ip::address& address) const;

  std::vector<std::string> listed_;
  // The interfaces' addresses, read again when an address is not among them (at most once a
  // second: a flood of forged Hosts costs no more), since a DHCP lease may change them.
  mutable std::mutex lock_;
  mutable std::vector<boost::asio::ip::address> interfaces_;
  mutable std::optional<std::chrono::steady_clock::time_point> read_at_;
};

// The sentences a request under another name, and one sent by a page of another site, are refused with.
inline constexpr std::string_view kOtherHost =
    "Este servidor solo atiende solicitudes dirigidas a sus propias direcciones. Abrilo con la IP de "
    "este equipo en la red del local, o agregá el nombre a QELO_ALLOWED_HOSTS al iniciar el servidor.";
inline constexpr std::string_view kOtherOrigin =
    "Esta página es de otro sitio: el servidor solo atiende las páginas que sirve él mismo.";

}  // namespace qelo::server
