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

struct TextTree;

// One value of a JSON text as written: a handle into the tree that holds it.
struct TextNode {
  const TextTree* tree = nullptr;
  std::uint32_t index = 0;
};

// A JSON text as written, in flat tables: object members in text order, repeated keys kept, byte
// offsets for messages. A body of deeply nested arrays costs one small row per value, not an
// allocation per value.
struct TextTree {
  struct Node {
    Kind kind = Kind::null;
    bool boolean = false;
    std::uint32_t first = 0;  // string: index in `strings`; array: in `elements`; object: in `members`
    std::uint32_t count = 0;  // elements or members
    std::size_t begin = 0;    // offset of the first byte
    std::size_t end = 0;      // offset of the last byte
    union {
      std::int64_t signed_value = 0;
      std::uint64_t unsigned_value;
      double float_value;
    };
  };
  struct Member {
    std::uint32_t key = 0;    // index in `strings`
    std::uint32_t value = 0;  // index in `nodes`
    std::size_t key_offset = 0;  // offset of the key's opening quote
  };

  std::vector<Node> nodes;  // nodes[0] is the whole text's value
  std::vector<std::uint32_t> elements;
  std::vector<Member> members;
  std::vector<std::string> strings;

  TextNode root() const { return TextNode{this, 0}; }
  const Node& at(TextNode n) const { return nodes[n.index]; }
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

// Parses the first JSON value of `text` into `tree` (depth at most kMaxDepth).
MaybeFault parse_text(std::string_view text, Trailing trailing, TextTree& tree);
// "{path}: {message} at line {l} column {c}" (no path for faults of the whole value).
std::string describe(std::string_view text, const Fault& fault);
// A generic value with the usual merge of repeated keys (the last one wins).
Value to_value(const TextNode& node);

// "string \"…\"", "integer `2`", "floating point `70.0`", "map", "sequence", ...
std::string found_text(Kind kind, const TextTree::Node* text_node, const std::string* text, const Value* value);

// ---- uniform access to both kinds of node --------------------------------------------------

Kind kind_of(const Value& v);
inline Kind kind_of(const TextNode& n) {
  return n.tree->at(n).kind;
}

inline std::size_t offset_of(const Value&) {
  return kNoOffset;
}
inline std::size_t offset_of(const TextNode& n) {
  return n.tree->at(n).begin;
}
inline std::size_t end_offset_of(const Value&) {
  return kNoOffset;
}
inline std::size_t end_offset_of(const TextNode& n) {
  return n.tree->at(n).end;
}

inline std::string found(const Value& v) {
  return found_text(kind_of(v), nullptr, nullptr, &v);
}
inline std::string found(const TextNode& n) {
  const TextTree::Node& node = n.tree->at(n);
  return found_text(node.kind, &node, node.kind == Kind::string ? &n.tree->strings[node.first] : nullptr,
                    nullptr);
}

inline bool bool_of(const Value& v) {
  return v.get<bool>();
}
inline bool bool_of(const TextNode& n) {
  return n.tree->at(n).boolean;
}
inline std::int64_t signed_of(const Value& v) {
  return v.get<std::int64_t>();
}
inline std::int64_t signed_of(const TextNode& n) {
  return n.tree->at(n).signed_value;
}
inline std::uint64_t unsigned_of(const Value& v) {
  return v.get<std::uint64_t>();
}
inline std::uint64_t unsigned_of(const TextNode& n) {
  return n.tree->at(n).unsigned_value;
}
inline double float_of(const Value& v) {
  return v.get<double>();
}
inline double float_of(const TextNode& n) {
  return n.tree->at(n).float_value;
}
inline const std::string& string_of(const Value& v) {
  return v.get_ref<const std::string&>();
}
inline const std::string& string_of(const TextNode& n) {
  return n.tree->strings[n.tree->at(n).first];
}

inline std::size_t size_of(const Value& v) {
  return v.size();
}
inline std::size_t size_of(const TextNode& n) {
  return n.tree->at(n).count;
}
inline const Value& element_of(const Value& v, std::size_t i) {
  return v[i];
}
inline TextNode element_of(const TextNode& n, std::size_t i) {
  return TextNode{n.tree, n.tree->elements[n.tree->at(n).first + i]};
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
  const TextTree::Node& node = n.tree->at(n);
  for (std::uint32_t i = 0; i < node.count; ++i) {
    const TextTree::Member& m = n.tree->members[node.first + i];
    if (fn(n.tree->strings[m.key], m.key_offset, TextNode{n.tree, m.value})) return true;
  }
  return false;
}

}  // namespace qelo::json::detail
