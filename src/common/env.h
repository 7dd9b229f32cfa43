#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "common/utf8.h"

namespace qelo {

// An environment variable that is set and holds valid UTF-8 text; anything else counts as unset.
inline std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace qelo
