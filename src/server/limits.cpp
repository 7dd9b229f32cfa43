/*
 * Starts from the defaults in Limits and overwrites one field per pair, left to right, so a
 * repeated name keeps its last value. The first bad pair ends the parse with an error, and no
 * partly changed Limits is returned.
 */
#include "server/limits.h"

#include <fmt/format.h>

#include <charconv>

namespace qelo::server {

Result<Limits> parse_limits(std::string_view text) {
  Limits limits;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view pair = text.substr(0, comma);
    // Advances before the pair is examined, so skipping an empty one cannot loop forever:
    // "readers=2,,queue=8" sets both.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    // Without an '=' the whole pair is the name, and the empty value fails the number check.
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::size_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number must fill the value: "500ms" stops at 'm' and fails, as do a minus sign, a space
    // or an overflow.
    if (ec != std::errc() || end != value.data() + value.size() || (number == 0 && name != "kept_bytes")) {
      return make_error(fmt::format("límite inválido: {}", pair));
    }
    const auto millis = Limits::ms(static_cast<Limits::ms::rep>(number));
    if (name == "header_ms") {
      limits.header = millis;
    } else if (name == "idle_ms") {
      limits.idle = millis;
    } else if (name == "body_ms") {
      limits.body = millis;
    } else if (name == "write_ms") {
      limits.write = millis;
    } else if (name == "statement_ms") {
      limits.statement = millis;
    } else if (name == "drain_ms") {
      limits.drain = millis;
    } else if (name == "connections") {
      limits.connections = number;
    } else if (name == "readers") {
      limits.readers = number;
    } else if (name == "queue") {
      limits.queue = number;
    } else if (name == "parsers") {
      limits.parsers = number;
    } else if (name == "emitters") {
      limits.emitters = number;
    } else if (name == "body_rate") {
      limits.body_rate = number;
    } else if (name == "body_bytes") {
      limits.body_bytes = number;
    } else if (name == "reply_bytes") {
      limits.reply_bytes = number;
    } else if (name == "kept_bytes") {
      limits.kept_bytes = number;
    } else {
      // An unknown name given zero, as in "foo=0", has already failed above as an invalid value.
      return make_error(fmt::format("límite desconocido: {}", name));
    }
  }
  return limits;
}

}  // namespace qelo::server
