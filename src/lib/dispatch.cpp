#include "lib/dispatch.h"

#include <boost/asio/post.hpp>

#include <memory>

#include "json/json.h"
#include "lib/migrations.h"

namespace qelo {

bool dispatch_command(CommandRequest& request, boost::asio::thread_pool& workers, SpawnedLookup lookup) {
  const std::string& name = request.name;
  if (name == "ping") {
    request.respond(json::write(std::string("pong")));
    return true;
  }
  if (name == "sync_migrations_sql") {
    request.respond(json::write(migrations_sql_text()));
    return true;
  }

  // Any other name is looked up, matched exactly, in the registry of spawned commands.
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
