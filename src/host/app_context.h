#pragma once

// The application context: the configuration fixed at build time (identity, the one window, the
// SQL bridge's preload list) together with the embedded web files. Built once at desktop start-up
// and handed to the window host; data only.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/embedded_files.h"

namespace qelo::host {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "QELO App";
  std::string_view page = "index.html";
  int width = 1280;
  int height = 800;
  int min_width = 1024;
  int min_height = 640;
  bool resizable = true;
};

struct PackageInfo {
  std::string_view name = "QELO App";
  std::string_view version = "0.1.0";
  std::string_view authors = "QELO App";
  std::string_view description =
      "QELO App — contabilidad local-first para negocios en Colombia con DIAN vía Factus";
};

// The default window icon: 32 × 32 RGBA, rows from top to bottom.
using WindowIcon = std::array<std::uint8_t, 32 * 32 * 4>;

struct AppContext {
  std::string_view product_name = "QELO App";
  std::string_view version = "0.1.0";
  std::string_view identifier = "app.qelo";
  WindowConfig window;
  PackageInfo package;
  std::vector<std::string_view> sql_preload;  // databases opened and migrated before the window
  WindowIcon icon{};
  const EmbeddedTable* files = nullptr;
};

// The scheme and origin under which the embedded files are served; the page's own origin.
inline constexpr std::string_view kAppScheme = "qelo";
inline constexpr std::string_view kAppOrigin = "qelo://localhost";

// The database text that stands both in the preload list and as the key of the migration set.
inline constexpr std::string_view kMainDatabase = "sqlite:qelo.db";

AppContext build_app_context(const EmbeddedTable& files);

}  // namespace qelo::host
