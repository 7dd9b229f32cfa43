#pragma once

// The process-wide logger of server mode. Lines go to standard output as
//   2026-01-31T12:00:00.123456Z  INFO qelo::server: message
// Targets name where a message comes from; the program's own begin with "qelo", the HTTP layer
// logs under "http". Until `install` runs (desktop mode never calls it) nothing is written.

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelo::log {

enum class Level { trace, debug, info, warn, error };

// Every target the program logs under is one of these or lies under one ("qelo::server").
inline constexpr std::array<std::string_view, 2> kTargetRoots{"qelo", "http"};

// Comma-separated directives "target=level" (a bare "level" applies to every target, a bare target
// shows all of it, level "off" silences). The longest target prefix that matches decides; no match
// means not shown.
class Filter {
 public:
  // Directives that do not parse, or name a target that is none of the program's, are skipped,
  // each reported through `warn`. When none of them can be read (a typo in the only one), the
  // defaults stand, as if the variable were unset.
  static Filter parse(std::string_view text, const std::function<void(std::string_view)>& warn);
  // Info and above for the program's own targets and for the HTTP layer.
  static Filter defaults();

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;            // empty: every target
    std::optional<Level> minimum;  // nullopt: off
  };
  std::vector<Directive> directives_;
};

using Clock = std::chrono::system_clock;

std::string format_line(Clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool colour);

// Installs the process-wide logger. `colour` false when NO_COLOR is non-empty.
void install(Filter filter, bool colour);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
// A line the operator needs whatever the filter lets through (the generated API key, without
// which the keyed routes cannot be used).
template <class... Args>
void always(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace qelo::log
