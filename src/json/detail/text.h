#pragma once

// Internals of the JSON layer: the parsed-text tree (which keeps duplicate keys, key order and
// byte offsets for messages) and the faults the readers pass up. Use json/json.h instead.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"

namespace qelo::json::detail {

enum class Kind { null, boolean, signed_integer, unsigned_integer, floating, string, array, object };

inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

// One value of a JSON text as written: object members in text order, repeated keys kept.
struct TextNode {
  Kind kind = Kind::null;
  std::size_t begin = 0;  // offset of the first byte
  std::size_t end = 0;    // offset of the last byte
  bool boolean = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
  std::string text;                      // string value
  std::vector<TextNode> elements;        // array elements, or object member values
  std::vector<std::string> keys;         // object member keys, parallel to elements
  std::vector<std::size_t> key_offsets;  // offset of each key's opening quote
};

// A reading failure on its way up: the message, the path of the field it lies in, and the byte
// offset it refers to (kNoOffset for parsed values, which have no text).
struct Fault {
  std::string message;
  std::string path;
  std::size_t offset = kNoOffset;
  bool at_end = false;  // the text ended where more was needed
  bool syntax = false;
};

using MaybeFault = std::optional<Fault>;

// Parses the first JSON value of `text` into `root` (depth at most kMaxDepth).
MaybeFault parse_text(std::string_view text, Trailing trailing, TextNode& root);
// "{path}: {message} at line {l} column {c}" (no path for faults of the whole value).
std::string describe(std::string_view text, const Fault& fault);
// A generic value with the usual merge of repeated keys (the last one wins).
Value to_value(const TextNode& node);

// "string \"…\"", "integer `2`", "floating point `70.0`", "map", "sequence", ...
std::string found_text(Kind kind, const TextNode* text_node, const Value* value);

// ---- uniform access to both kinds of node --------------------------------------------------

Kind kind_of(const Value& v);
inline Kind kind_of(const TextNode& n) {
  return n.kind;
}

inline std::size_t offset_of(const Value&) {
  return kNoOffset;
}
inline std::size_t offset_of(const TextNode& n) {
  return n.begin;
}
inline std::size_t end_offset_of(const Value&) {
  return kNoOffset;
}
inline std::size_t end_offset_of(const TextNode& n) {
  return n.end;
}

inline std::string found(const Value& v) {
  return found_text(kind_of(v), nullptr, &v);
}
inline std::string found(const TextNode& n) {
  return found_text(n.kind, &n, nullptr);
}

inline bool bool_of(const Value& v) {
  return v.get<bool>();
}
inline bool bool_of(const TextNode& n) {
  return n.boolean;
}
inline std::int64_t signed_of(const Value& v) {
  return v.get<std::int64_t>();
}
inline std::int64_t signed_of(const TextNode& n) {
  return n.signed_value;
}
inline std::uint64_t unsigned_of(const Value& v) {
  return v.get<std::uint64_t>();
}
inline std::uint64_t unsigned_of(const TextNode& n) {
  return n.unsigned_value;
}
inline double float_of(const Value& v) {
  return v.get<double>();
}
inline double float_of(const TextNode& n) {
  return n.float_value;
}
inline const std::string& string_of(const Value& v) {
  return v.get_ref<const std::string&>();
}
inline const std::string& string_of(const TextNode& n) {
  return n.text;
}

inline std::size_t size_of(const Value& v) {
  return v.size();
}
inline std::size_t size_of(const TextNode& n) {
  return n.elements.size();
}
inline const Value& element_of(const Value& v, std::size_t i) {
  return v[i];
}
inline const TextNode& element_of(const TextNode& n, std::size_t i) {
  return n.elements[i];
}

inline Value value_of(const Value& v) {
  return v;
}
inline Value value_of(const TextNode& n) {
  return to_value(n);
}

// Calls fn(key, key_offset, child) for each member in the node's order until fn returns true.
template <class Fn>
bool any_member(const Value& v, Fn&& fn) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (fn(it.key(), kNoOffset, it.value())) return true;
  }
  return false;
}
template <class Fn>
bool any_member(const TextNode& n, Fn&& fn) {
  for (std::size_t i = 0; i < n.elements.size(); ++i) {
    if (fn(n.keys[i], n.key_offsets[i], n.elements[i])) return true;
  }
  return false;
}

}  // namespace qelo::json::detail
