/*
 * Parses reply text into a `FactusResponse` and turns such a record back into generic JSON.
 */
#include "factus/records.h"

namespace qelo::factus {

Result<FactusResponse> parse_factus_response(std::string_view body) {
  auto read = json::read_text<FactusResponse>(body, json::Trailing::whitespace_only);
  // Failing here also makes `is_provider_reply` false, so a 404 or 409 then counts as an ordinary
  // failure.
  if (!read.ok()) return make_error(read.message());
  return std::move(read).value();
}

json::Value to_value(const FactusResponse& response) {
  json::Value v = json::Value::object();
  v["status"] = response.status;
  v["message"] = response.message;
  // An empty `data` still yields the key, so the object has the same three keys either way.
  v["data"] = response.data ? *response.data : json::Value(nullptr);
  return v;
}

}  // namespace qelo::factus
