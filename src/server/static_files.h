#pragma once

// Serving the built web application from a folder on disk: which file a request path names
// (never one outside the folder), how long a browser may keep it, its content type, byte ranges
// and HTTP dates.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/cache_control.h"

namespace qelo::server {

struct StaticTarget {
  enum class Kind {
    file,       // `file` is a regular file inside the folder
    redirect,   // a folder named without its trailing "/": send `location`
    fallback,   // nothing there: the single-page application's own index.html answers
    missing,    // nothing there under download/, which holds files to save, never app routes: 404
    forbidden,  // the path tries to leave the folder or cannot be used: 404
  };
  Kind kind = Kind::fallback;
  std::filesystem::path file;
  std::string location;
};

// `in` with every "%XY" turned into its byte; none when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view in);

// The path a request target (path and query, as received) names, read once for the route table
// and the web folder alike: percent-decoded, "." and ".." segments resolved and repeated slashes
// collapsed, a trailing "/" kept. "/%61pi//./health" is "/api/health". None when it names no path:
// a malformed escape, an encoded "/" or "\" (which would let one segment name several), a "\" or
// a NUL, a ".." that climbs above the root, or a target that does not start with "/".
std::optional<std::string> request_path(std::string_view target);

// `root` must be canonical. `target` is the request target as received (path and query), read
// by `request_path`; a target that names no path, or a symbolic link that leads out of `root`, is
// forbidden.
StaticTarget resolve_static(const std::filesystem::path& root, std::string_view target);

// The Cache-Control value of a reply that carries `target`'s file (`root` as given to
// resolve_static). The build names every file under assets/ by a hash of its content, so such a
// file never changes under its name and is kept for good: the installed app then starts offline
// from the browser's cache. Everything else (the start page, also when it answers a client route
// or a missing file, the service worker, the manifest, icons, downloads) keeps its name across
// builds and is revalidated on every use. Empty for targets that carry no file.
std::string_view cache_control_for(const std::filesystem::path& root, const StaticTarget& target);

inline constexpr std::string_view kImmutable = kCacheImmutable;
inline constexpr std::string_view kRevalidate = kCacheRevalidate;

// The file's content type by extension; "application/octet-stream" when unknown.
std::string_view content_type_for(const std::filesystem::path& file);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
struct RangeRequest {
  enum class Kind { whole, partial, unsatisfiable };
  Kind kind = Kind::whole;
  ByteRange range;
};
// A single "bytes=" range of a `size`-byte file. Headers this server does not serve in parts
// (several ranges, other units, bad syntax) ask for the whole file.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// Whether an Accept-Encoding value takes `coding` ("br", "gzip"): named without q=0.
bool accepts_encoding(std::string_view header, std::string_view coding);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string format_http_date(std::time_t when);
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace qelo::server
