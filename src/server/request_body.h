#pragma once

// What the keyed POST routes check before their own work: the JSON body, read into its record
// with the refusal statuses and texts LAN clients rely on, and the API key.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"
#include "server/routes.h"

namespace qelo::server {

// application/json, or any application/<subtype>+json, parameters allowed.
bool is_json_content_type(std::optional<std::string_view> header);

// The 415 / 413 / 400 refusals that come before the body is parsed; nothing when it may be.
std::optional<Reply> refuse_body(const Request& request);

Reply body_syntax_refusal(const std::string& description);
Reply body_shape_refusal(const std::string& description);

// Reads the body into `T` (an object or the array of its field values; whatever follows the first
// JSON value is ignored), or gives the refusal to answer.
template <class T>
std::variant<T, Reply> extract_body(const Request& request) {
  if (auto refused = refuse_body(request)) return std::move(*refused);
  auto read = json::read_text<T>(to_std(request.message.body()), json::Trailing::ignore);
  if (!read.ok())
    return read.syntax() ? body_syntax_refusal(read.message()) : body_shape_refusal(read.message());
  return std::move(read).value();
}

// The first `x-api-key` header against the token, in constant time. A value holding bytes other
// than tab and visible ASCII counts as no key.
bool check_api_key(const http::fields& headers, std::string_view token);

// Reply to a key that does not match: 401, no body, no content type.
Reply unauthorized();

// The reading-statement rule of /api/query: after leading Unicode white space, the text begins
// with "select" in any case.
bool starts_with_select(std::string_view sql);

}  // namespace qelo::server
