// The reader's messages for a value that does not fit its record, and the paths of its faults.

#include "json/detail/convert.h"

#include <string>
#include <utility>

#include <fmt/format.h>

namespace qelo::json::detail {

// Words the faults raised while JSON is converted into records, and builds the path that says
// where a fault lies. The message functions return plain text for the templates in convert.h to
// place in a Fault. The path grows from the inside out: each enclosing record or array adds its
// own segment in front as the fault travels back up.
std::string invalid_type(const std::string& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_integer(const std::string& value, std::string_view expected) {
  return fmt::format("invalid value: integer `{}`, expected {}", value, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string struct_expectation(std::string_view name) {
  return fmt::format("struct {}", name);
}

std::string struct_length_expectation(std::string_view name, std::size_t fields) {
  return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

namespace {
// For a bad `id` in the third element of `rows`, the path grows from `id` to `[2].id` to
// `rows[2].id`: no dot goes before a bracket.
Fault prepend(Fault fault, std::string segment) {
  if (fault.path.empty()) {
    fault.path = std::move(segment);
  } else if (fault.path.front() == '[') {
    fault.path = segment + fault.path;
  } else {
    fault.path = segment + "." + fault.path;
  }
  return fault;
}
}  // namespace

Fault in_field(Fault fault, std::string_view key) {
  return prepend(std::move(fault), std::string(key));
}
Fault in_element(Fault fault, std::size_t index) {
  return prepend(std::move(fault), fmt::format("[{}]", index));
}

Fault too_many_elements(const Value& array, std::size_t) {
  return Fault{invalid_length(array.size(), "fewer elements in array"), {}, kNoOffset};
}

// Points at the first extra element, index `fields`. The syntax mark makes describe() leave the
// path out.
Fault too_many_elements(const TextNode& array, std::size_t fields) {
  Fault f{"trailing characters", {}, offset_of(element_of(array, fields))};
  f.syntax = true;
  return f;
}

}  // namespace qelo::json::detail
