#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qelo {

enum class Mode { desktop, server };

inline constexpr std::uint16_t kDefaultPort = 8787;

// `--serve` anywhere (the program path included) wins; otherwise QELO_SERVE exactly "1".
// `qelo_serve` is the variable's value, or nullopt when it is unset or not valid UTF-8.
Mode choose_mode(std::span<const std::string> args, const std::optional<std::string>& qelo_serve);

struct PortChoice {
  std::uint16_t port = kDefaultPort;
  // What was given for the port when it could not be read and the default stands in for it (empty
  // when `--port` came without a value); nullopt when the port was read or none was asked for.
  std::optional<std::string> rejected;
};

// The port of the first `--port N` or `--port=N`: a decimal number from 0 to 65535, with an
// optional leading "+". Anything else means the default port, with `rejected` saying what it was.
PortChoice choose_port(std::span<const std::string> args);
inline std::uint16_t parse_port(std::span<const std::string> args) { return choose_port(args).port; }

// The one line (without its line break) that tells the operator the port given was not used.
std::string port_fallback_notice(const PortChoice& choice);

}  // namespace qelo
