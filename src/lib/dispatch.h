#pragma once

// The program's command table: the one handler for the page's named commands in the desktop
// window. `ping` and `sync_migrations_sql` are answered at once on the calling (window) thread;
// every command of the spawned registry (outside services, and what reads the system) runs as a
// task on the worker pool, so the window never waits for the network or the system.

#include <utility>

#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "commands/command.h"

namespace qelo {

struct CommandRequest {
  std::string name;
  nlohmann::json args;  // the named arguments as one object
  // Delivers the answer to the page's pending call: the success value as JSON text, or the error
  // text. Called exactly once, from any thread.
  std::function<void(commands::CommandResult)> respond;
};

using SpawnedLookup = const commands::SpawnedCommand* (*)(std::string_view name);

// True when the name is one of the program's commands; the request is then answered (now or when
// its task ends). False for any other name: the request is left unanswered for the caller to
// refuse with "Command {name} not found". Names match exactly: no case folding, no trimming.
// A spawned command whose service is not part of this build counts as unknown.
bool dispatch_command(CommandRequest& request, boost::asio::thread_pool& workers,
                      SpawnedLookup lookup = &commands::find_spawned_command);

}  // namespace qelo
