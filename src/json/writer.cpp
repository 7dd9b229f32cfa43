// The compact JSON writer: the exact bytes the page, the e-invoicing API and LAN clients get.

#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/utf8.h"

namespace qelo::json {

// Turns values into JSON text by appending to one string. Each Writer call that starts a value or
// a key first goes through before_value, which decides on the comma from a stack holding one flag
// per open container, so begin and end calls must be paired and each key must be followed by
// exactly one value. Writer::value walks a generic value recursively through those same calls,
// while format_number and append_string settle how doubles and strings are spelled.
std::string format_number(double v) {
  if (!std::isfinite(v)) return "null";
  // Negative zero compares equal to zero, so only the sign bit tells them apart.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";

  // Shortest round-trip digits, then laid out by our own rule.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));  // "-1.4235e+06"

  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // The copy gives atoi the terminating null that a string_view lacks; atoi accepts the plus sign
  // and the padding zero, so "+06" becomes 6.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  if (exponent >= -5 && exponent < 16) {
    if (exponent >= 0) {
      // The exponent fixes how many digits stand before the point: 70 has digits "7" and exponent
      // 1, so it is padded to "70.0", while 12.5 has "125" and exponent 1 and splits into "12.5".
      const std::size_t int_digits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_digits) {
        out += digits;
        out.append(int_digits - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_digits);
        out.push_back('.');
        out += digits.substr(int_digits);
      }
    } else {
      out += "0.";
      // 0.00015 has digits "15" and exponent -4, so three zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }

  out.push_back(digits.front());
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  // Rebuilding the exponent from the integer drops the padding zero: "1.5e-07" becomes "1.5e-7".
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  out += std::to_string(std::abs(exponent));
  return out;
}

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
    // the multi-byte branch.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t bad = 1;
      const std::size_t length = utf8::sequence_length(s.substr(i), &bad);
      if (length == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD: writing never fails, the text stays readable
        i += bad;
      } else {
        out.append(s.substr(i, length));
        i += length;
      }
      // The index has already moved past the whole sequence, so the increment at the bottom must
      // be skipped.
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

// For [1,2] the first element finds the flag true and only clears it; the second finds it false
// and writes the comma. A value right after a key uses up after_key_ instead, as the key already
// wrote the separator.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_in_container_.empty()) {
    if (!first_in_container_.back()) out_.push_back(',');
    first_in_container_.back() = false;
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::signed_integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::number(double v) {
  before_value();
  out_ += format_number(v);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  // Pushed only after before_value has run, so the comma check applies to the enclosing container
  // and not to the new one.
  first_in_container_.push_back(true);
}

void Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_.push_back(':');
  // Set last, because before_value above would otherwise consume it and the member's value would
  // get a comma after the colon.
  after_key_ = true;
}

void Writer::end_object() {
  // The parent's flag was already cleared when this object began, so popping is enough for the
  // next sibling to get its comma.
  first_in_container_.pop_back();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  first_in_container_.push_back(true);
}

void Writer::end_array() {
  first_in_container_.pop_back();
  out_.push_back(']');
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      null();
      return;
    case Value::value_t::boolean:
      boolean(v.get<bool>());
      return;
    case Value::value_t::number_integer:
      signed_integer(v.get<std::int64_t>());
      return;
    case Value::value_t::number_unsigned:
      unsigned_integer(v.get<std::uint64_t>());
      return;
    case Value::value_t::number_float:
      number(v.get<double>());
      return;
    case Value::value_t::string:
      string(v.get_ref<const std::string&>());
      return;
    case Value::value_t::array:
      begin_array();
      for (const Value& element : v) value(element);
      end_array();
      return;
    case Value::value_t::object:
      // The object's map is ordered by std::string's comparison, which is byte order.
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
    case Value::value_t::binary:
      // JSON has no binary type, so the bytes go out as an array of numbers from 0 to 255.
      begin_array();
      for (std::uint8_t b : v.get_binary()) unsigned_integer(b);
      end_array();
      return;
  }
}

std::string write_value(const Value& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

}  // namespace qelo::json
