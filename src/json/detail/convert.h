/*
 * Converts JSON into C++ members and back, choosing the conversion at compile time from the
 * member's type. convert() handles scalars, optionals and vectors, and passes records to
 * read_record(), which walks the record's field table and calls convert() again for each member it
 * reads. The same templates serve parsed values and text nodes, because they reach a node through
 * overloads such as kind_of and element_of. The first fault stops the work and is returned,
 * gaining a path segment at each record or array on the way out; whatever was already stored in
 * the output stays there.
 */
#pragma once

// Internals of the JSON layer: conversion of one JSON value (parsed or from text) into a member
// of a record, and writing members back. Use json/json.h instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/detail/text.h"
#include "json/record.h"
#include "json/writer.h"

namespace qelo::json::detail {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Depends on T, so the static_assert in a final else fires when that branch is instantiated and
// not for every use of the template.
template <class T>
inline constexpr bool always_false = false;

std::string invalid_type(const std::string& found, std::string_view expected);
std::string invalid_integer(const std::string& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string struct_expectation(std::string_view name);
std::string struct_length_expectation(std::string_view name, std::size_t fields);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// Puts `key` or "[index]" in front of the fault's path.
Fault in_field(Fault fault, std::string_view key);
Fault in_element(Fault fault, std::size_t index);

// An array longer than its record: a length fault for a parsed value; in text the reader stops
// at the extra element, a syntax fault.
Fault too_many_elements(const Value& array, std::size_t fields);
Fault too_many_elements(const TextNode& array, std::size_t fields);

template <class N>
Fault type_fault(const N& n, std::string_view expected) {
  return Fault{invalid_type(found(n), expected), {}, offset_of(n)};
}

// Calls fn with each field and its index in table order until one call returns true; the || fold
// stops there. Returns whether that happened.
template <class Rec, class Fn>
constexpr bool any_field(const Rec& rec, Fn&& fn) {
  return std::apply(
      [&](const auto&... fs) {
        std::size_t i = 0;
        return (fn(fs, i++) || ...);
      },
      rec.fields);
}

// The range check comes before the cast, so no value is wrapped: 4294967296 for a u32 member gives
// "invalid value: integer `4294967296`, expected u32", and -1 is refused likewise. A
// floating-point number is a type fault even when it is whole.
template <class N, class Int>
MaybeFault convert_integer(const N& n, Int& out, std::string_view expected) {
  switch (kind_of(n)) {
    case Kind::signed_integer: {
      std::int64_t v = signed_of(n);
      if (!std::in_range<Int>(v))
        return Fault{invalid_integer(std::to_string(v), expected), {}, offset_of(n)};
      out = static_cast<Int>(v);
      return std::nullopt;
    }
    case Kind::unsigned_integer: {
      std::uint64_t v = unsigned_of(n);
      if (!std::in_range<Int>(v))
        return Fault{invalid_integer(std::to_string(v), expected), {}, offset_of(n)};
      out = static_cast<Int>(v);
      return std::nullopt;
    }
    default:
      return type_fault(n, expected);
  }
}

template <class N, class T>
MaybeFault convert(const N& n, T& out);

// Accepts an object, matched by key, or an array, matched by position. Members the document leaves
// out are not touched, so they keep what `out` held before the call.
template <class N, class R>
MaybeFault read_record(const N& n, R& out) {
  static constexpr auto rec = json_record(tag<R>{});
  constexpr std::size_t count = std::remove_cvref_t<decltype(rec)>::size;
  MaybeFault fault;

  if (kind_of(n) == Kind::object) {
    std::array<bool, count> seen{};
    // Members in the node's order: sorted for parsed values, as written for text.
    any_member(n, [&](const std::string& key, std::size_t key_offset, const N& child) {
      any_field(rec, [&](const auto& fd, std::size_t i) {
        // A key that matches no field falls through the whole scan and is ignored, value included.
        if (fd.key != key) return false;
        if (seen[i]) {
          // key_offset is that of the repeated key, so the message points at the second
          // occurrence.
          fault = Fault{duplicate_field(key), {}, key_offset};
        } else {
          seen[i] = true;
          if (auto f = convert(child, out.*fd.member)) fault = in_field(std::move(*f), key);
        }
        return true;
      });
      return fault.has_value();
    });
    if (fault) return fault;
    // Only after every present value converted: the first required field not seen.
    any_field(rec, [&](const auto& fd, std::size_t i) {
      if (seen[i] || fd.presence != Presence::required) return false;
      fault = Fault{missing_field(fd.key), {}, end_offset_of(n)};
      return true;
    });
    return fault;
  }

  if (kind_of(n) == Kind::array) {
    const std::size_t length = size_of(n);
    any_field(rec, [&](const auto& fd, std::size_t i) {
      if (i >= length) {
        // Stricter than the object form: a field past the end of the array is a fault unless it is
        // defaulted. With 3 fields, the last one required, and 2 elements, the message says
        // "invalid length 2" and expects the struct "with 3 elements".
        if (fd.presence == Presence::defaulted) return false;
        fault =
            Fault{invalid_length(length, struct_length_expectation(rec.name, count)), {}, end_offset_of(n)};
        return true;
      }
      if (auto f = convert(element_of(n, i), out.*fd.member)) fault = in_element(std::move(*f), i);
      return fault.has_value();
    });
    // Checked last, so a bad element among the first `count` is reported before the surplus.
    if (!fault && length > count) fault = too_many_elements(n, count);
    return fault;
  }

  return type_fault(n, struct_expectation(rec.name));
}

template <class N, class T>
MaybeFault convert(const N& n, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (kind_of(n) != Kind::string) return type_fault(n, "a string");
    out = string_of(n);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (kind_of(n) != Kind::boolean) return type_fault(n, "a boolean");
    out = bool_of(n);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return convert_integer(n, out, "u32");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return convert_integer(n, out, "u64");
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return convert_integer(n, out, "i64");
  } else if constexpr (std::is_same_v<T, double>) {
    switch (kind_of(n)) {
      case Kind::signed_integer:
        // Integers beyond 2^53 may be rounded: 9007199254740993 is stored as 9007199254740992.
        out = static_cast<double>(signed_of(n));
        return std::nullopt;
      case Kind::unsigned_integer:
        out = static_cast<double>(unsigned_of(n));
        return std::nullopt;
      case Kind::floating:
        out = float_of(n);
        return std::nullopt;
      default:
        return type_fault(n, "f64");
    }
  } else if constexpr (std::is_same_v<T, Value>) {
    out = value_of(n);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, Unread>) {
    // Accepts any value, whatever its kind, and stores nothing.
    return std::nullopt;
  } else if constexpr (is_optional<T>::value) {
    if (kind_of(n) == Kind::null) {
      out.reset();
      return std::nullopt;
    }
    // Converted into a fresh value first, so a fault leaves `out` as it was.
    typename T::value_type inner{};
    if (auto f = convert(n, inner)) return f;
    out = std::move(inner);
    return std::nullopt;
  } else if constexpr (is_vector<T>::value) {
    if (kind_of(n) != Kind::array) return type_fault(n, "a sequence");
    const std::size_t length = size_of(n);
    // Replaces earlier contents; after a fault `out` holds the elements before the bad one.
    out.clear();
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
      typename T::value_type element{};
      if (auto f = convert(element_of(n, i), element)) return in_element(std::move(*f), i);
      out.push_back(std::move(element));
    }
    return std::nullopt;
  } else if constexpr (IsRecord<T>) {
    return read_record(n, out);
  } else {
    static_assert(always_false<T>, "no JSON conversion for this member type");
  }
}

template <class T>
void write_any(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.signed_integer(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(v);
  } else if constexpr (std::is_same_v<T, Value>) {
    w.value(v);
  } else if constexpr (is_optional<T>::value) {
    if (v) {
      write_any(w, *v);
    } else {
      // The record branch has already written the key, so an empty optional must still produce a
      // value.
      w.null();
    }
  } else if constexpr (is_vector<T>::value) {
    w.begin_array();
    for (const auto& element : v) write_any(w, element);
    w.end_array();
  } else if constexpr (IsRecord<T>) {
    static constexpr auto rec = json_record(tag<T>{});
    static_assert(rec.writable, "this record is read-only: it is never written out");
    w.begin_object();
    any_field(rec, [&](const auto& fd, std::size_t) {
      w.key(fd.key);
      write_any(w, v.*fd.member);
      // False keeps any_field going through all fields, so keys are written in table order.
      return false;
    });
    w.end_object();
  } else {
    static_assert(always_false<T>, "no JSON writer for this type");
  }
}

}  // namespace qelo::json::detail
