#pragma once

// The one place where the program's JSON wire format is decided. Every native module reads its
// records and writes its answers through here, never through nlohmann's own dump()/get<T>():
// the page, the e-invoicing API and LAN clients depend on these exact bytes and texts.
//
// Written form: compact; records in their declared field order with every key present (an
// absent optional as null); generic values with object keys in ascending byte order; strings
// escaping only `"`, `\` and control characters (invalid UTF-8 becomes U+FFFD); doubles in the
// shortest round-trip digits, plain from 1e-5 to below 1e16 with ".0" on whole values
// (2.0, 0.00001), otherwise 1e+16 / 1.5e-7; NaN and infinities as null.
//
// Reading: a record comes as an object (unknown keys ignored, exact keys) or as an array of its
// field values in order. Messages are the reader's own texts ("missing field `x`",
// "invalid type: integer `2`, expected a string", "invalid length 7, expected ...").
//
// Declaring a record: a struct plus a `json_record` function beside it (found by ADL):
//
//   struct QueryBody {
//     std::string sql;
//     std::vector<json::Value> args;
//   };
//   constexpr auto json_record(json::tag<QueryBody>) {
//     return json::record("QueryBody",                              // "struct QueryBody"
//                         json::field("sql", &QueryBody::sql),        // required
//                         json::field_or_default("args", &QueryBody::args));  // absent -> {}
//   }
//
// Member types: std::string, bool, std::uint32_t, std::uint64_t, std::int64_t, double,
// json::Value (any value, held as read), json::Unread (any value, not kept; read-only records),
// std::optional<T> (absent or null -> none; the array form still needs its element),
// std::vector<T>, and other declared records. A defaulted field
// keeps the value the struct is value-initialised with, and may be left off the end of the array
// form. Add `.read_only()` to a record that must never be written (it holds secrets).
//
//   Result<QueryBody> a = json::read<QueryBody>(args_value);        // parsed command argument
//   json::TextRead<QueryBody> b = json::read_text<QueryBody>(body, json::Trailing::ignore);
//   if (!b.ok()) reply(b.syntax() ? 400 : 422, b.message());       // "... at line 1 column 9"
//   std::string out = json::write(resumen);                         // compact text
//
// The text reader refuses a field given twice ("duplicate field `sql`"), nesting deeper than
// 128 levels, invalid UTF-8 and bad syntax, and puts the path of the faulty field
// ("payload.items[0].price: ") and the line and column into its messages.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/detail/convert.h"
#include "json/detail/text.h"
#include "json/record.h"
#include "json/writer.h"

namespace qelo::json {

template <class T>
void write(Writer& w, const T& v) {
  detail::write_any(w, v);
}

template <class T>
std::string write(const T& v) {
  std::string out;
  Writer w(out);
  detail::write_any(w, v);
  return out;
}

// ---- reading -------------------------------------------------------------------------------

// Reads a parsed value (a command argument) into T; the message is the reader's bare text.
template <class T>
Result<T> read(const Value& v) {
  T out{};
  if (auto fault = detail::convert(v, out)) return make_error(std::move(fault->message));
  return out;
}

// Outcome of reading JSON text: a syntax fault (bad JSON, too deep, too many array elements)
// or a shape fault (valid JSON that does not fit the record).
template <class T>
class TextRead {
 public:
  TextRead(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  TextRead(bool syntax, std::string message) : syntax_(syntax), message_(std::move(message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  bool syntax() const { return syntax_; }
  const std::string& message() const { return message_; }

 private:
  std::optional<T> value_;
  bool syntax_ = false;
  std::string message_;
};

template <class T>
TextRead<T> read_text(std::string_view text, Trailing trailing) {
  detail::TextTree tree;
  if (auto fault = detail::parse_text(text, trailing, tree)) {
    return TextRead<T>(true, detail::describe(text, *fault));
  }
  T out{};
  if (auto fault = detail::convert(tree.root(), out)) {
    return TextRead<T>(fault->syntax, detail::describe(text, *fault));
  }
  return TextRead<T>(std::move(out));
}

// Parses JSON text into a generic value: a key repeated inside an object keeps its last value.
Result<Value> parse(std::string_view text, Trailing trailing = Trailing::whitespace_only);

}  // namespace qelo::json
