#pragma once

// The one reader of an address a setting holds (where e-invoices or the remote database sync go).
// The setting may come from a backup or a remote pull, and the web app reads the same text to show
// it: only the forms on which every reader names the same host are taken (the table of cases both
// read is tests/fixtures/addresses.json). The HTTP client is handed the normalized url, never the
// text as stored.
//
// The rule, checked in this order (the first broken one is the refusal):
//   empty       nothing left once the blanks at both ends are trimmed as a typed text is
//   characters  anything but printable ASCII, or a blank or a backslash
//   scheme      no scheme the setting allows (in any case) followed by "://"
//   user        a user part ("user@", even an empty one)
//   host        no host, or not a host name of ASCII letters, digits, dots and hyphens (labels of
//               1 to 63, no hyphen at either end, at most 253 in all; a last label that begins with
//               a digit makes it a dotted IPv4 address, four numbers 0 to 255 without leading
//               zeros), nor an IPv6 literal in brackets
//   port        a ":" without a port from 1 to 65535 written without leading zeros
//   fragment    a "#" anywhere after the host

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qelo {

enum class AddressFault { empty, characters, scheme, user, host, port, fragment };

// The fault's name as the table of cases writes it ("empty", "characters", …).
std::string_view address_fault_name(AddressFault fault);

struct Address {
  std::string url;     // scheme and host in lower case, the rest as written
  std::string scheme;  // lower case, one of the schemes allowed
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;  // none when none is written
  std::string rest;    // the path and query as written ("" when there is none)
};

// An address as read: the address, or the first rule it breaks.
class [[nodiscard]] AddressReading {
 public:
  AddressReading(Address address) : state_(std::move(address)) {}  // NOLINT: implicit by design
  AddressReading(AddressFault fault) : state_(fault) {}            // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const Address& address() const { return std::get<0>(state_); }
  const Address& operator*() const { return address(); }
  const Address* operator->() const { return &address(); }
  AddressFault fault() const { return std::get<1>(state_); }

 private:
  std::variant<Address, AddressFault> state_;
};

// `text` read by the rule above; `schemes` are the schemes the setting allows, in lower case.
AddressReading read_address(std::string_view text, std::span<const std::string_view> schemes);

// The address a request goes to when the program adds `path` (a path that begins with "/", which
// may carry parameters after a "?"; parameters alone after a "?"; or "") to the base `address`:
// its scheme, host and port, its own path, `path`'s path, then the base's parameters and
// `path`'s. The path goes before the base's query, never after it: appended to the whole url, it
// would become part of the query and the request would go to the base's own path. The "/"
// characters that end the base's path are left out when a path is added; with none added, the
// base's path stays as written, and an empty one before a query is "/". A parameter of the base
// named like one of the program's is left out (the names compared as a server reads them, "+" and
// %XX decoded), the base's others kept as written and in their order; an empty parameter is none,
// so a lone "?" is never sent. The web app joins by the same table (tests/fixtures/addresses.json).
std::string address_with_path(const Address& address, std::string_view path);

// `text` fit to quote in a log or an error line whatever it holds: printable ASCII as it is, a
// backslash doubled, every other character as "\u{…}" and a byte that is no UTF-8 as "\x…", so
// that a line break or a right-to-left mark in a stored address cannot reshape the line.
std::string quoted_address(std::string_view text);

}  // namespace qelo
