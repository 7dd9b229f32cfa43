#include "common/address.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"

namespace qelo {

namespace {

constexpr std::size_t kMaxHost = 253;
constexpr std::size_t kMaxLabel = 63;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

// Printable ASCII without the blank and without the backslash, which some readers take for "/".
bool is_allowed_character(char c) {
  return c > 0x20 && c < 0x7F && c != '\\';
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// A decimal number from 0 to `max` without leading zeros.
std::optional<std::uint32_t> plain_number(std::string_view digits, std::uint32_t max) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool is_ipv4(std::string_view host) {
  int parts = 0;
  for (;;) {
    const std::size_t dot = host.find('.');
    if (!plain_number(host.substr(0, dot), 255)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > kMaxHost) return false;
  std::string_view last;
  for (std::string_view rest = host;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabel) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    if (!std::ranges::all_of(label, [](char c) { return is_letter(c) || is_digit(c) || c == '-'; })) return false;
    last = label;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A name whose last label begins with a digit is read as an IPv4 address by the URL readers.
  return !is_digit(last.front()) || is_ipv4(host);
}

// Between the brackets: eight groups of one to four hex digits, the last two of which may be written
// as a dotted IPv4 address, and one "::" at most standing for one or more groups of zeros.
bool is_ipv6(std::string_view text) {
  int groups = 0;
  bool compressed = false;
  if (text.starts_with("::")) {
    compressed = true;
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      if (!is_ipv4(piece)) return false;
      groups += 2;
      break;
    }
    if (piece.empty() || piece.size() > 4 || !std::ranges::all_of(piece, is_hex_digit)) return false;
    ++groups;
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    if (text.starts_with(':')) {
      if (compressed) return false;
      compressed = true;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return false;  // a single ":" at the end
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

}  // namespace

std::string_view address_fault_name(AddressFault fault) {
  switch (fault) {
    case AddressFault::empty:
      return "empty";
    case AddressFault::characters:
      return "characters";
    case AddressFault::scheme:
      return "scheme";
    case AddressFault::user:
      return "user";
    case AddressFault::host:
      return "host";
    case AddressFault::port:
      return "port";
    case AddressFault::fragment:
      return "fragment";
  }
  return "";
}

AddressReading read_address(std::string_view text, std::span<const std::string_view> schemes) {
  text = utf8::trim(text);
  if (text.empty()) return AddressFault::empty;
  if (!std::ranges::all_of(text, is_allowed_character)) return AddressFault::characters;

  Address address;
  const auto scheme = std::ranges::find_if(
      schemes, [&](std::string_view s) { return starts_with_no_case(text, s) && text.substr(s.size()).starts_with("://"); });
  if (scheme == schemes.end()) return AddressFault::scheme;
  address.scheme = std::string(*scheme);
  text.remove_prefix(scheme->size() + 3);

  // The authority runs to the first "/", "?" or "#"; the backslash some readers also stop at is
  // refused above.
  const std::size_t authority_end = std::min(text.find_first_of("/?#"), text.size());
  const std::string_view authority = text.substr(0, authority_end);
  const std::string_view rest = text.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return AddressFault::user;

  std::string_view host;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return AddressFault::host;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return AddressFault::host;
    if (!is_ipv6(host.substr(1, host.size() - 2))) return AddressFault::host;
    if (!after.empty()) port = after.substr(1);
  } else {
    // The last ":" starts the port, so a host with a ":" of its own ("a:b:c") is refused as a host.
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!is_host_name(host)) return AddressFault::host;
  }
  address.host = lowered(host);

  if (port) {
    const auto number = plain_number(*port, 65535);
    if (!number || *number == 0) return AddressFault::port;
    address.port = static_cast<std::uint16_t>(*number);
  }
  if (rest.find('#') != std::string_view::npos) return AddressFault::fragment;

  address.rest = std::string(rest);
  address.url = address.scheme + "://" + address.host;
  if (port) address.url += ":" + std::string(*port);
  address.url += address.rest;
  return address;
}

namespace {

// A path and query split at the first "?": the path, and the query without its "?".
std::pair<std::string_view, std::string_view> split_at_query(std::string_view text) {
  const std::size_t mark = text.find('?');
  if (mark == std::string_view::npos) return {text, {}};
  return {text.substr(0, mark), text.substr(mark + 1)};
}

// A query's parameters in order, the empty ones left out: an empty parameter is none.
std::vector<std::string_view> parameters_of(std::string_view query) {
  std::vector<std::string_view> parameters;
  for (;;) {
    const std::size_t amp = query.find('&');
    if (const std::string_view one = query.substr(0, amp); !one.empty()) parameters.push_back(one);
    if (amp == std::string_view::npos) return parameters;
    query.remove_prefix(amp + 1);
  }
}

int hex_value(char c) {
  return is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
}

// A parameter's name as a server reads it: up to its "=", "+" a blank and each %XX its byte.
std::string parameter_name(std::string_view parameter) {
  const std::string_view name = parameter.substr(0, parameter.find('='));
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '+') {
      out += ' ';
    } else if (name[i] == '%' && i + 2 < name.size() && is_hex_digit(name[i + 1]) &&
               is_hex_digit(name[i + 2])) {
      out += static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

// The base's query and the program's as one, after one "?" ("" when no parameter is left): the
// base's parameters as written and in their order but for any named like one of the program's,
// then the program's. Servers differ on which of two parameters of one name they read, so only the
// program's is sent.
std::string joined_query(std::string_view base, std::string_view own) {
  const std::vector<std::string_view> owns = parameters_of(own);
  std::vector<std::string> names;
  for (const auto one : owns) names.push_back(parameter_name(one));
  std::string query;
  const auto add = [&query](std::string_view one) {
    query += query.empty() ? '?' : '&';
    query += one;
  };
  for (const auto one : parameters_of(base)) {
    if (std::ranges::find(names, parameter_name(one)) == names.end()) add(one);
  }
  for (const auto one : owns) add(one);
  return query;
}

}  // namespace

std::string address_with_path(const Address& address, std::string_view path) {
  const auto [base_path, base_query] = split_at_query(address.rest);
  const auto [own_path, own_query] = split_at_query(path);
  std::string_view kept_path = base_path;
  // The slashes that end the base's path would double before the program's; with no path added,
  // the base's stays as written.
  if (!own_path.empty()) {
    while (kept_path.ends_with('/')) kept_path.remove_suffix(1);
  }
  const std::string query = joined_query(base_query, own_query);
  std::string out = address.scheme + "://" + address.host;
  if (address.port) out += ":" + std::to_string(*address.port);
  out += kept_path;
  out += own_path;
  // The host is never followed by "?", which some readers would take for part of it.
  if (kept_path.empty() && own_path.empty() && !query.empty()) out += '/';
  out += query;
  return out;
}

std::string quoted_address(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      out += c;
      ++i;
    } else if (const std::size_t length = utf8::sequence_length(text.substr(i)); length != 0) {
      out += fmt::format("\\u{{{:x}}}", utf8::decode(text.substr(i), length));
      i += length;
    } else {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
      ++i;
    }
  }
  return out;
}

}  // namespace qelo
