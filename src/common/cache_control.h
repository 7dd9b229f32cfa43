#pragma once

#include <string_view>

namespace qelo {

// The build names every file under /assets/ by a hash of its content, so such a file never
// changes under its name and is kept for good: the installed app then starts offline from the
// browser's cache. Everything else (the start page, the service worker, the manifest, icons,
// downloads) keeps its name across builds and is revalidated on every use.
inline constexpr std::string_view kCacheImmutable = "public, max-age=31536000, immutable";
inline constexpr std::string_view kCacheRevalidate = "no-cache";

// The Cache-Control value for the file at `site_path`, the path below the site root given as
// "/"-separated segments without a leading "/" (e.g. "assets/index-1a2b3c4d.js").
inline std::string_view cache_control_for_site_path(std::string_view site_path) {
  constexpr std::string_view folder = "assets/";
  bool hashed = site_path.starts_with(folder) && site_path.size() > folder.size();
  return hashed ? kCacheImmutable : kCacheRevalidate;
}

}  // namespace qelo
