#include "lib/dispatch.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>
#include <memory>

#include "lib/migrations.h"

namespace qelo {

namespace {

constexpr auto kSpawnedNames = std::to_array<std::string_view>({
    "sync_turso_ping",
    "sync_turso_verificar_schema",
    "sync_turso_aplicar_schema",
    "sync_turso_push",
    "sync_turso_pull",
    "factus_emitir_factura",
    "factus_emitir_nota",
    "factus_emitir_nomina",
    "factus_probar_conexion",
    "factus_estado_documento",
});

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool dispatch_command(CommandRequest& request, boost::asio::thread_pool& workers, SpawnedLookup lookup) {
  const std::string& name = request.name;
  if (name == "ping") {
    request.respond(json_text("pong"));
    return true;
  }
  if (name == "sync_migrations_sql") {
    request.respond(json_text(migrations_sql_text()));
    return true;
  }

  if (std::find(kSpawnedNames.begin(), kSpawnedNames.end(), name) == kSpawnedNames.end()) return false;
  const commands::SpawnedCommand* command = lookup(name);
  if (command == nullptr) return false;

  // The task owns the request; nothing here keeps a handle to it or waits for it.
  auto task = std::make_shared<CommandRequest>(std::move(request));
  boost::asio::post(workers, [command, task] {
    commands::CommandResult result = [&]() -> commands::CommandResult {
      try {
        return command->run(task->args);
      } catch (const std::exception& e) {
        return make_error(e.what());
      }
    }();
    task->respond(std::move(result));
  });
  return true;
}

}  // namespace qelo
