#pragma once

// The bodies of the page's commands. A command reads its named arguments from one JSON object
// and answers either its success value as JSON text or one error text; the desktop command table
// delivers either to the page as it is.

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "json/json.h"

namespace qelo::commands {

// Success: the value serialised as JSON text. Failure: the text the page receives.
using CommandResult = Result<std::string>;
using CommandFn = CommandResult (*)(const nlohmann::json& args);

// A command that runs as a task off the window's thread: it talks to an outside service or asks
// the system (processes, network addresses), either of which may be slow.
struct SpawnedCommand {
  std::string_view name;
  CommandFn run;
};

// Every spawned command the program knows, registered in registry.cpp.
std::span<const SpawnedCommand> spawned_commands();
const SpawnedCommand* find_spawned_command(std::string_view name);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
std::string missing_required_key(std::string_view command, std::string_view key);

// The member `key` of the argument object; an absent key is the missing-key error. A present
// value (null included) is for the record reader to judge.
Result<const nlohmann::json*> require_arg(const nlohmann::json& args, std::string_view command,
                                          std::string_view key);

// One argument read into its record: an absent key or a value that does not fit is the host's
// argument error for that key.
template <class T>
Result<T> read_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  auto value = require_arg(args, command, key);
  if (!value.ok()) return value.error();
  auto record = json::read<T>(**value);
  if (!record.ok()) return make_error(invalid_args(command, key, record.message()));
  return record;
}

}  // namespace qelo::commands
