/*
 * Picks the content type to serve a file under from its extension, and tells whether a
 * Content-Type value names a given media type. Both lookups compare text through one helper that
 * folds only ASCII letters, so the process locale has no effect on them.
 */
#include "common/content_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qelo {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters from `b` as `a`
  // holds.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string_view content_type_for_name(std::string_view file_name) {
  // The count must equal the number of rows: a larger one would still compile and leave empty
  // pairs at the end, and a name such as "notes." would then match one and get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"xml", "text/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"exe", "application/x-msdownload"},
      {"msi", "application/x-msdownload"},
  }};
  auto slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  // Only the last dot counts: "app.js.map" is looked up as "map", and ".json" as "json".
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto extension = file_name.substr(dot + 1);
  for (const auto& [known, type] : kTypes) {
    if (same_ignoring_case(extension, known)) return type;
  }
  return "application/octet-stream";
}

bool is_media_type(std::string_view content_type, std::string_view type) {
  // Without a ";" find gives npos and substr keeps the whole value.
  std::string_view named = content_type.substr(0, content_type.find(';'));
  while (!named.empty() && (named.front() == ' ' || named.front() == '\t')) named.remove_prefix(1);
  while (!named.empty() && (named.back() == ' ' || named.back() == '\t')) named.remove_suffix(1);
  return same_ignoring_case(named, type);
}

}  // namespace qelo
