#include "commands/red_commands.h"

#include "server/banner.h"

namespace qelo::commands {

CommandResult red_direccion_lan(const nlohmann::json&) {
  auto address = server::lan_ipv4_address();
  return address ? json::write(*address) : std::string("null");
}

}  // namespace qelo::commands
