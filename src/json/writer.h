#pragma once

// The compact writer behind json::write. Included through json/json.h.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelo::json {

// A generic JSON value: objects keep their keys sorted in byte order, one entry per key.
using Value = nlohmann::json;

// What may follow the first JSON value in a text.
enum class Trailing {
  ignore,           // anything, even text that is not JSON (request bodies)
  whitespace_only,  // spaces, tabs, line feeds and carriage returns only
};

// Appends compact JSON to a buffer; commas and colons are placed by the writer.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void null();
  void boolean(bool b);
  void signed_integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void number(double v);  // the float form; non-finite -> null
  void string(std::string_view s);
  void value(const Value& v);  // generic value, keys sorted, integers stay integers

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

 private:
  void before_value();

  std::string& out_;
  std::vector<bool> first_in_container_;
  bool after_key_ = false;
};

// The float form alone: "2.0", "0.00001", "1e+16", "1.5e-7"; "null" when not finite.
std::string format_number(double v);
// Appends `s` as a JSON string literal, quotes included; invalid UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view s);
// Compact text of a generic value.
std::string write_value(const Value& v);

}  // namespace qelo::json
