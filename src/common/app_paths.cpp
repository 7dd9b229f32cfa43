#include "common/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qelo {
namespace {

// An unset or empty variable counts as absent.
const char* variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::filesystem::path home_dir() {
  if (const char* home = variable("HOME")) return home;
  // No HOME (a service account, a stripped environment): ask the user database.
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return std::filesystem::path("/");
}

}  // namespace

std::filesystem::path roaming_data_dir() {
  if (const char* appdata = variable("APPDATA")) return appdata;
  // The base-directory rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = variable("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  return home_dir() / ".config";
}

std::filesystem::path app_config_dir() {
  return roaming_data_dir() / "app.qelo";
}

}  // namespace qelo
