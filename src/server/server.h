#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace qelo::server {

// Serves the LAN API on 0.0.0.0:`port` until SIGINT/SIGTERM, on one network thread per
// processor, then drains open connections. Fails with the failing step's own text (limits,
// database, bind, serve). QELO_SERVER_LIMITS adjusts the limits (see limits.h).
Result<void> run_server(std::uint16_t port);

// The desktop window's own database: qelo.db in app_config_dir() (`APPDATA`/app.qelo when APPDATA
// is set and not empty, else the XDG configuration folder's app.qelo).
std::filesystem::path db_path();

// QELO_FRONTEND_DIST when it holds an index.html, else dist, ../dist, ../../dist beside
// `executable_dir`.
std::optional<std::filesystem::path> find_frontend_dist(
    const std::optional<std::filesystem::path>& executable_dir);

// A random UUID version 4, lower-case and hyphenated.
std::string new_uuid_v4();

}  // namespace qelo::server
