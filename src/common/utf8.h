#pragma once

// The program's one UTF-8 decoder: the JSON parser refuses invalid text, the JSON writer, the SQL
// bridge and the readers of peers' replies replace it with U+FFFD so that nothing fails on a stray
// byte, and the text rules that look at characters (white space) decode through here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qelo::utf8 {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when there is none;
// `consumed` is then the length of the maximal ill-formed prefix (at least 1), the run that one
// U+FFFD replaces.
inline std::size_t sequence_length(std::string_view s, std::size_t* consumed = nullptr) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    if (consumed) *consumed = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool fits = i < s.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    if (!fits) {
      if (consumed) *consumed = i;
      return 0;
    }
  }
  return length;
}

// True when the whole text is well-formed UTF-8.
inline bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = sequence_length(s.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The code point of the well-formed sequence of `length` bytes (from `sequence_length`) at the
// start of `s`.
inline std::uint32_t decode(std::string_view s, std::size_t length) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  switch (length) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Unicode's White_Space property.
inline bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The length of the leading run of `s` that is well-formed white space.
inline std::size_t white_space_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t length = sequence_length(s.substr(i));
    if (length == 0 || !is_white_space(decode(s.substr(i), length))) break;
    i += length;
  }
  return i;
}

// The blanks a text typed in a form loses at both ends, as the web app trims it (ECMAScript's
// WhiteSpace and LineTerminator: the Unicode space separators, tab, the line breaks, the byte order
// mark). The server and the page then agree on which texts are empty.
inline bool is_trimmed_blank(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// `s` without its leading and trailing blanks (`is_trimmed_blank`); a bad byte is no blank.
inline std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t length = sequence_length(s.substr(start));
    if (length == 0 || !is_trimmed_blank(decode(s.substr(start), length))) break;
    start += length;
  }
  std::size_t end = start;  // just past the last character that is no blank
  for (std::size_t i = start; i < s.size();) {
    const std::size_t length = sequence_length(s.substr(i));
    const bool blank = length != 0 && is_trimmed_blank(decode(s.substr(i), length));
    i += length == 0 ? 1 : length;
    if (!blank) end = i;
  }
  return s.substr(start, end - start);
}

inline void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// `bytes` as UTF-8 text, each maximal ill-formed run replaced by U+FFFD.
inline std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 1;
    const std::size_t length = sequence_length(bytes.substr(i), &bad);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace qelo::utf8
