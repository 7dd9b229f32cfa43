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

// The value after the first `--port`; anything unreadable means the default port, silently.
std::uint16_t parse_port(std::span<const std::string> args);

}  // namespace qelo
