#pragma once

// What the page asks about this computer's place on the shop's network.

#include "commands/command.h"

namespace qelo::commands {

// Where phones on the shop's network reach the LAN server on this computer, as a JSON object:
// `ip`, the IPv4 address the server's start-up box shows (null when the computer has none);
// `puerto`, the port of the server running on the window's database (8787, the server's default,
// when none runs); `servidor`, whether one runs.
CommandResult red_direccion_lan(const nlohmann::json& args);

}  // namespace qelo::commands
