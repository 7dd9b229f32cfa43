#include "main/mode.h"

#include <algorithm>

namespace qelo {

Mode choose_mode(std::span<const std::string> args, const std::optional<std::string>& qelo_serve) {
  if (std::ranges::any_of(args, [](const std::string& a) { return a == "--serve"; })) {
    return Mode::server;
  }
  return qelo_serve && *qelo_serve == "1" ? Mode::server : Mode::desktop;
}

namespace {

std::optional<std::uint16_t> read_port(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;  // also stops long runs of digits from overflowing
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::uint16_t parse_port(std::span<const std::string> args) {
  auto flag = std::ranges::find(args, std::string("--port"));
  if (flag == args.end() || std::next(flag) == args.end()) return kDefaultPort;
  return read_port(*std::next(flag)).value_or(kDefaultPort);
}

}  // namespace qelo
