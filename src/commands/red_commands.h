#pragma once

// What the page asks about this computer's place on the shop's network.

#include "commands/command.h"

namespace qelo::commands {

// The IPv4 address phones on the shop's network reach this computer at (the one the LAN server's
// start-up box shows) as a JSON string, or null when the computer has no such address.
CommandResult red_direccion_lan(const nlohmann::json& args);

}  // namespace qelo::commands
