#pragma once

// Where the program keeps its per-user files on this system.

#include <filesystem>

namespace qelo {

// The roaming application-data folder: `APPDATA` when set, else `XDG_CONFIG_HOME`, else
// `~/.config`.
std::filesystem::path roaming_data_dir();

// The application's own folder inside it (named after the application identifier), where
// `qelo.db` lives. Not created here.
std::filesystem::path app_config_dir();

}  // namespace qelo
