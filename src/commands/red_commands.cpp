#include "commands/red_commands.h"

#include "common/app_paths.h"
#include "server/banner.h"
#include "server/port_notice.h"

namespace qelo::commands {

namespace {

// The LAN server's port unless it was started with another (`qelo --serve --port N`).
constexpr std::uint16_t kDefaultServerPort = 8787;

}  // namespace

CommandResult red_direccion_lan(const nlohmann::json&) {
  // The window's own database (the SQL bridge's "sqlite:qelo.db"): a server started on the same
  // file tells its port beside it.
  const auto port = server::running_server_port(app_config_dir() / "qelo.db");
  nlohmann::json answer = nlohmann::json::object();
  const auto address = server::lan_ipv4_address();
  answer["ip"] = address ? nlohmann::json(*address) : nlohmann::json(nullptr);
  answer["puerto"] = port.value_or(kDefaultServerPort);
  answer["servidor"] = port.has_value();
  return answer.dump();
}

}  // namespace qelo::commands
