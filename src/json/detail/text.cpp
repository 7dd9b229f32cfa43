// The JSON text parser behind json::read_text and json::parse: the parsed-text tree, its reading
// as a generic value, and the reader's words for what it found.
//
// Request bodies and API replies are outside input: the parser keeps every byte offset for the
// message, refuses invalid UTF-8 and nesting beyond kMaxDepth, and never throws.

#include "json/detail/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.h"

namespace qelo::json::detail {

namespace {

// Turns JSON text into a TextTree in one recursive pass, and reads such a tree back as a generic
// Value or as words for a message. Parser appends nodes, strings, elements and members to flat
// vectors and links them by index; a container's children end up as one contiguous run given by
// `first` and `count`. parse_text() is the way in, and it returns the first fault with its byte
// offset, which describe() turns into a line and column. The last functions give a Value's kind
// and the wording for either source, so that both fit the same conversion code.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class Parser {
 public:
  Parser(std::string_view text, TextTree& tree) : text_(text), tree_(tree) {}

  // The first node added is the root. Under a Trailing value other than whitespace_only, whatever
  // follows the first value is left unread.
  MaybeFault parse(Trailing trailing) {
    skip_blanks();
    if (auto f = parse_value(new_node(), 0)) return f;
    if (trailing == Trailing::whitespace_only) {
      skip_blanks();
      if (pos_ < text_.size()) return fault("trailing characters");
    }
    return std::nullopt;
  }

 private:
  Fault fault(std::string message) const { return fault_at(std::move(message), pos_); }
  Fault fault_at(std::string message, std::size_t offset) const {
    Fault f{std::move(message), {}, offset};
    f.syntax = true;
    f.at_end = offset >= text_.size();
    return f;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek())) ++pos_;
  }

  // Rows of the tree move as it grows: nodes are named by index, never held by reference across
  // a nested parse.
  std::uint32_t new_node() {
    tree_.nodes.emplace_back();
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }
  TextTree::Node& node(std::uint32_t at) { return tree_.nodes[at]; }

  std::uint32_t new_string(std::string text) {
    tree_.strings.push_back(std::move(text));
    return static_cast<std::uint32_t>(tree_.strings.size() - 1);
  }

  // Fills the node at index `at`, which the caller has already added, and on success leaves pos_
  // just after the value. `depth` counts the containers around it: 0 for the root, and an array or
  // object is parsed with depth + 1.
  MaybeFault parse_value(std::uint32_t at, std::size_t depth) {
    if (at_end()) return fault("EOF while parsing a value");
    if (tree_.nodes.size() >= std::numeric_limits<std::uint32_t>::max()) return fault("too many values");
    node(at).begin = pos_;
    MaybeFault f;
    switch (peek()) {
      case 'n':
        f = parse_word("null");
        node(at).kind = Kind::null;
        break;
      case 't':
        f = parse_word("true");
        node(at).kind = Kind::boolean;
        node(at).boolean = true;
        break;
      case 'f':
        f = parse_word("false");
        node(at).kind = Kind::boolean;
        break;
      case '"': {
        std::string text;
        f = parse_string(text);
        node(at).kind = Kind::string;
        node(at).first = new_string(std::move(text));
        break;
      }
      case '[':
        f = parse_array(at, depth + 1);
        break;
      case '{':
        f = parse_object(at, depth + 1);
        break;
      default:
        if (peek() == '-' || is_digit(peek())) {
          // A reference can be passed here because parse_number adds no nodes that would move it.
          f = parse_number(node(at));
        } else {
          f = fault("expected value");
        }
    }
    // `end` is the offset of the value's last byte, not one past it: `true` at the start of the
    // text gives begin 0 and end 3. The test for 0 keeps a fault at the first byte from wrapping
    // round.
    node(at).end = pos_ == 0 ? 0 : pos_ - 1;
    return f;
  }

  MaybeFault parse_word(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fault("EOF while parsing a value");
      if (peek() != c) return fault("expected ident");
      ++pos_;
    }
    return std::nullopt;
  }

  // Checks the JSON grammar by hand first, since from_chars alone would accept forms such as `01`,
  // then converts the checked slice. Like parse_word, it leaves the byte after the literal to the
  // caller.
  MaybeFault parse_number(TextTree::Node& node) {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (at_end()) return fault("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return fault("invalid number");
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) ++pos_;
    } else {
      return fault("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return fault("EOF while parsing a value");
      if (!is_digit(peek())) return fault("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fault("EOF while parsing a value");
      if (!is_digit(peek())) return fault("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    const char* first = literal.data();
    const char* last = literal.data() + literal.size();

    // Non-negative whole numbers become unsigned and negative ones signed, so 18446744073709551615
    // still fits exactly. One more, 18446744073709551616, makes from_chars fail and drops through
    // to the double.
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          node.kind = Kind::signed_integer;
          node.signed_value = v;
          return std::nullopt;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) {
          node.kind = Kind::unsigned_integer;
          node.unsigned_value = v;
          return std::nullopt;
        }
      }
      // Beyond 64 bits: read as a double, as every JSON reader here does.
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    // from_chars gives the same error for too large and too small, so underflows() tells them
    // apart: `1e400` is a fault, `1e-400` becomes zero with its sign kept.
    if (ec == std::errc::result_out_of_range) {
      if (!underflows(literal)) return fault_at("number out of range", start);
      v = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
      return fault_at("invalid number", start);
    }
    node.kind = Kind::floating;
    node.float_value = v;
    return std::nullopt;
  }

  // Out of range towards zero (1e-400) rather than towards infinity (1e400).
  static bool underflows(std::string_view literal) {
    // Called once the literal is known to be out of range, so the sign of its decimal exponent
    // settles the direction. `1e-400` gives 0 - 400 = -400 and `0.002e-400` gives -3 - 400 = -403,
    // both towards zero; `123e400` gives 2 + 400 = 402.
    std::size_t i = literal.front() == '-' ? 1 : 0;
    long magnitude = 0;  // decimal exponent of the first significant digit, before the exponent part
    bool seen_digit = false;
    bool in_fraction = false;
    long integer_digits = 0;
    long leading_fraction_zeros = 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
      if (literal[i] == '.') {
        in_fraction = true;
        continue;
      }
      if (!in_fraction) {
        // Leading zeros are not counted, so integer_digits - 1 is the power of ten of the first
        // significant digit.
        if (seen_digit || literal[i] != '0') {
          seen_digit = true;
          ++integer_digits;
        }
      } else if (!seen_digit) {
        if (literal[i] == '0') {
          ++leading_fraction_zeros;
        } else {
          seen_digit = true;
        }
      }
    }
    if (!seen_digit) return true;
    magnitude = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    long exponent = 0;
    if (i < literal.size()) {
      ++i;
      bool negative = false;
      // parse_number has already required a digit after `e` and its sign, so these reads stay
      // inside the literal.
      if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
      for (; i < literal.size(); ++i) {
        // Stops growing once it reaches 100000, so a long run of exponent digits cannot overflow;
        // the largest value possible is 999999.
        if (exponent < 100000) exponent = exponent * 10 + (literal[i] - '0');
      }
      if (negative) exponent = -exponent;
    }
    return magnitude + exponent < 0;
  }

  // Starts at the opening quote, appends the decoded text to `out` and ends just after the closing
  // quote. Serves both string values and object keys.
  MaybeFault parse_string(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (at_end()) return fault("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (c == '\\') {
        if (auto f = parse_escape(out)) return f;
        continue;
      }
      if (c < 0x20) return fault("control character (\\u0000-\\u001F) found while parsing a string");
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // A length of 0 means no valid sequence starts here; otherwise the bytes are copied
      // unchanged.
      const std::size_t length = utf8::sequence_length(text_.substr(pos_));
      if (length == 0) return fault("invalid unicode code point");
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  // Starts at the backslash and ends after the whole escape, which for a surrogate pair is 12
  // characters.
  MaybeFault parse_escape(std::string& out) {
    ++pos_;  // backslash
    if (at_end()) return fault("EOF while parsing a string");
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
        out.push_back('"');
        return std::nullopt;
      case '\\':
        out.push_back('\\');
        return std::nullopt;
      case '/':
        out.push_back('/');
        return std::nullopt;
      case 'b':
        out.push_back('\b');
        return std::nullopt;
      case 'f':
        out.push_back('\f');
        return std::nullopt;
      case 'n':
        out.push_back('\n');
        return std::nullopt;
      case 'r':
        out.push_back('\r');
        return std::nullopt;
      case 't':
        out.push_back('\t');
        return std::nullopt;
      case 'u':
        break;
      default:
        return fault_at("invalid escape", pos_ - 1);
    }
    std::uint32_t unit = 0;
    if (auto f = parse_hex4(unit)) return f;
    std::uint32_t code_point = unit;
    // A low surrogate may appear solely as the second half of a pair, which the next step reads.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fault_at("lone trailing surrogate in hex escape", pos_ - 1);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") {
        return fault(at_end() ? "EOF while parsing a string" : "unexpected end of hex escape");
      }
      pos_ += 2;
      std::uint32_t low = 0;
      if (auto f = parse_hex4(low)) return f;
      if (low < 0xDC00 || low > 0xDFFF) return fault_at("lone leading surrogate in hex escape", pos_ - 1);
      code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append_code_point(out, code_point);
    return std::nullopt;
  }

  // Shifts four hex digits of either case into `unit`, which must be 0 on entry: `00e9` gives
  // 0xE9. On a wrong digit pos_ stays at it, so the fault points there.
  MaybeFault parse_hex4(std::uint32_t& unit) {
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fault("EOF while parsing a string");
      const char c = peek();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fault("invalid escape");
      }
      unit = unit * 16 + digit;
      ++pos_;
    }
    return std::nullopt;
  }

  // Limits the recursion of the parser, and so of to_value() over the finished tree. The outermost
  // container has depth 1, so kMaxDepth nested containers pass and one more is refused.
  MaybeFault enter(std::size_t depth) {
    if (depth > kMaxDepth) return fault("recursion limit exceeded");
    return std::nullopt;
  }

  // The elements of an array (members of an object) are collected on a stack while their own
  // values are parsed, then stored as one contiguous run.
  MaybeFault parse_array(std::uint32_t at, std::size_t depth) {
    // For `[1,[2,3]]` the nodes are 0 for the outer array, 1 for `1`, 2 for the inner array, 3 and
    // 4 for its numbers. The inner array closes first and stores 3, 4 with first 0, count 2; the
    // outer one then stores 1, 2 with first 2, count 2.
    node(at).kind = Kind::array;
    if (auto f = enter(depth)) return f;
    ++pos_;
    skip_blanks();
    if (at_end()) return fault("EOF while parsing a list");
    // Entries below `base` belong to enclosing arrays that are still open; close() takes what lies
    // above and cuts the stack back to it.
    const std::size_t base = element_stack_.size();
    auto close = [&] {
      ++pos_;
      node(at).first = static_cast<std::uint32_t>(tree_.elements.size());
      node(at).count = static_cast<std::uint32_t>(element_stack_.size() - base);
      tree_.elements.insert(tree_.elements.end(), element_stack_.begin() + static_cast<std::ptrdiff_t>(base),
                            element_stack_.end());
      element_stack_.resize(base);
      return std::nullopt;
    };
    if (peek() == ']') return close();
    while (true) {
      const std::uint32_t element = new_node();
      element_stack_.push_back(element);
      if (auto f = parse_value(element, depth)) return f;
      skip_blanks();
      if (at_end()) return fault("EOF while parsing a list");
      if (peek() == ']') return close();
      if (peek() != ',') return fault("expected `,` or `]`");
      ++pos_;
      skip_blanks();
      // At the end of the text this is skipped, and parse_value reports the end instead.
      if (!at_end() && peek() == ']') return fault("trailing comma");
    }
  }

  // Works like parse_array with a stack of its own. Repeated keys are all kept: read_record()
  // faults one that names a field, while to_value() lets the last one win.
  MaybeFault parse_object(std::uint32_t at, std::size_t depth) {
    node(at).kind = Kind::object;
    if (auto f = enter(depth)) return f;
    ++pos_;
    skip_blanks();
    if (at_end()) return fault("EOF while parsing an object");
    const std::size_t base = member_stack_.size();
    auto close = [&] {
      ++pos_;
      node(at).first = static_cast<std::uint32_t>(tree_.members.size());
      node(at).count = static_cast<std::uint32_t>(member_stack_.size() - base);
      tree_.members.insert(tree_.members.end(), member_stack_.begin() + static_cast<std::ptrdiff_t>(base),
                           member_stack_.end());
      member_stack_.resize(base);
      return std::nullopt;
    };
    if (peek() == '}') return close();
    while (true) {
      if (at_end()) return fault("EOF while parsing an object");
      if (peek() != '"') return fault("key must be a string");
      TextTree::Member member;
      member.key_offset = pos_;
      std::string key;
      if (auto f = parse_string(key)) return f;
      member.key = new_string(std::move(key));
      skip_blanks();
      if (at_end()) return fault("EOF while parsing an object");
      if (peek() != ':') return fault("expected `:`");
      ++pos_;
      skip_blanks();
      member.value = new_node();
      member_stack_.push_back(member);
      if (auto f = parse_value(member.value, depth)) return f;
      skip_blanks();
      if (at_end()) return fault("EOF while parsing an object");
      if (peek() == '}') return close();
      if (peek() != ',') return fault("expected `,` or `}`");
      ++pos_;
      skip_blanks();
      if (!at_end() && peek() == '}') return fault("trailing comma");
    }
  }

  std::string_view text_;
  TextTree& tree_;
  // Node indexes of the elements of all arrays still open, innermost on top.
  std::vector<std::uint32_t> element_stack_;
  std::vector<TextTree::Member> member_stack_;
  std::size_t pos_ = 0;
};

std::string integer_text(std::int64_t v) {
  return std::to_string(v);
}

}  // namespace

// No value returned means success. After a fault the tree keeps the rows added so far and is not a
// complete document.
MaybeFault parse_text(std::string_view text, Trailing trailing, TextTree& tree) {
  return Parser(text, tree).parse(trailing);
}

std::string describe(std::string_view text, const Fault& fault) {
  std::string out;
  // A syntax fault is located by line and column alone; a conversion fault also names its path, as
  // in `rows[2].id: ` before the message.
  if (!fault.syntax && !fault.path.empty()) out = fault.path + ": ";
  out += fault.message;
  // Faults from an already parsed value have no text position.
  if (fault.offset == kNoOffset) return out;
  const std::size_t offset = std::min(fault.offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // A byte is counted in its own column; the end of the text after the last byte of its line.
  const std::size_t column = fault.at_end ? offset - line_start : offset - line_start + 1;
  // `[1 2]` faults at offset 3, which is column 4; `[1,` ends at offset 3, which is column 3. A
  // fault at the end of text that closes with a line break gives column 0 of the new line.
  return fmt::format("{} at line {} column {}", out, line, column);
}

// Recurses once per nesting level and copies the strings, so the result does not depend on the
// tree.
Value to_value(const TextNode& n) {
  const TextTree::Node& node = n.tree->at(n);
  switch (node.kind) {
    case Kind::null:
      return Value(nullptr);
    case Kind::boolean:
      return Value(node.boolean);
    case Kind::signed_integer:
      return Value(node.signed_value);
    case Kind::unsigned_integer:
      return Value(node.unsigned_value);
    case Kind::floating:
      return Value(node.float_value);
    case Kind::string:
      return Value(n.tree->strings[node.first]);
    case Kind::array: {
      Value array = Value::array();
      array.get_ref<Value::array_t&>().reserve(node.count);
      for (std::uint32_t i = 0; i < node.count; ++i) array.push_back(to_value(element_of(n, i)));
      return array;
    }
    case Kind::object: {
      Value object = Value::object();
      // A repeated key keeps its last value.
      any_member(n, [&](const std::string& key, std::size_t, const TextNode& child) {
        object[key] = to_value(child);
        return false;
      });
      return object;
    }
  }
  return Value(nullptr);
}

Kind kind_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return Kind::boolean;
    case Value::value_t::number_integer:
      return Kind::signed_integer;
    case Value::value_t::number_unsigned:
      return Kind::unsigned_integer;
    case Value::value_t::number_float:
      return Kind::floating;
    case Value::value_t::string:
      return Kind::string;
    case Value::value_t::array:
    case Value::value_t::binary:
      return Kind::array;
    case Value::value_t::object:
      return Kind::object;
    case Value::value_t::null:
    case Value::value_t::discarded:
      return Kind::null;
  }
  return Kind::null;
}

// Takes one of two sources: a text_node, with `text` needed for strings, or a null text_node and a
// `value`. Null, arrays and objects are named by kind alone, so no pointer is read for them.
std::string found_text(Kind kind, const TextTree::Node* text_node, const std::string* text, const Value* value) {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return fmt::format("boolean `{}`", text_node ? text_node->boolean : value->get<bool>());
    case Kind::signed_integer:
      return fmt::format("integer `{}`",
                         integer_text(text_node ? text_node->signed_value : value->get<std::int64_t>()));
    case Kind::unsigned_integer:
      return fmt::format("integer `{}`", text_node ? text_node->unsigned_value : value->get<std::uint64_t>());
    case Kind::floating:
      return fmt::format("floating point `{}`",
                         format_number(text_node ? text_node->float_value : value->get<double>()));
    case Kind::string: {
      std::string out = "string ";
      append_string(out, text_node ? *text : value->get_ref<const std::string&>());
      return out;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "null";
}

}  // namespace qelo::json::detail
