/*
 * Decides from the arguments and one environment value how the program starts and on which port. A
 * port that cannot be read does not stop the start: choose_port falls back to the default and
 * keeps the refused text, which port_fallback_notice turns into a warning.
 */
#include "main/mode.h"

#include <algorithm>
#include <string_view>

namespace qelo {

Mode choose_mode(std::span<const std::string> args, const std::optional<std::string>& qelo_serve) {
  if (std::ranges::any_of(args, [](const std::string& a) { return a == "--serve"; })) {
    return Mode::server;
  }
  return qelo_serve && *qelo_serve == "1" ? Mode::server : Mode::desktop;
}

namespace {

// "+80" and "0080" both give 80, while "-1", " 80", "80a" and a lone "+" give nothing.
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

PortChoice choose_port(std::span<const std::string> args) {
  constexpr std::string_view kFlag = "--port";
  constexpr std::string_view kJoined = "--port=";
  // The first flag decides, even if a later one is valid: "--port x --port=90" gives the default
  // with "x" rejected. The argument after a bare "--port" is taken whatever it is, another flag
  // included.
  auto flag = std::ranges::find_if(
      args, [&](const std::string& a) { return a == kFlag || std::string_view(a).starts_with(kJoined); });
  if (flag == args.end()) return {};
  std::string text;
  if (*flag == kFlag) {
    if (std::next(flag) != args.end()) text = *std::next(flag);
  } else {
    text = flag->substr(kJoined.size());
  }
  if (auto port = read_port(text)) return {*port, std::nullopt};
  return {kDefaultPort, text};
}

std::string port_fallback_notice(const PortChoice& choice) {
  if (!choice.rejected) return {};
  if (choice.rejected->empty()) {
    return "aviso: --port vino sin número; se usa el puerto " + std::to_string(choice.port) + ".";
  }
  return "aviso: el puerto \"" + *choice.rejected + "\" no es válido (tiene que ser un número de 0 a 65535); se usa el " +
         std::to_string(choice.port) + ".";
}

}  // namespace qelo
