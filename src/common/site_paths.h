#pragma once

#include <string_view>

namespace qelo {

// Whether `site_path` (below the site root, "/"-separated, without a leading "/", e.g.
// "download/qelo-app-0.1.0-x64.msi") lies in the folder of files offered for saving. Such a path
// names a file, never a screen of the application: when the file is not there the answer is "not
// found", never the start page, which a browser would save under the installer's name.
inline bool is_download_path(std::string_view site_path) {
  constexpr std::string_view folder = "download";
  return site_path.starts_with(folder) && (site_path.size() == folder.size() || site_path[folder.size()] == '/');
}

}  // namespace qelo
