#pragma once

// How the window host answers a command from the page: the program's own commands go to the
// command table; host and plug-in commands ("plugin:…|…") are checked against the allow-list
// first and then served by the SQL bridge, the shell's `open` or the host's read-only queries.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "common/result.h"
#include "host/app_context.h"

namespace qelo::host {

enum class HostRoute {
  program,       // not a host command: the program's command table decides
  refused,       // a host command the allow-list does not grant
  sql,           // plugin:sql|load, select, execute, close
  shell_open,    // plugin:shell|open
  app_query,     // application name, version, identifier
  window_query,  // read-only facts about the window
  not_found,     // granted, but this host offers no such command
};

HostRoute route_host_command(std::string_view window_label, std::string_view name);

// "load" for "plugin:sql|load" and so on.
std::string_view host_operation(std::string_view name);

// The answer of an application query ("plugin:app|name", "version", "identifier").
Result<nlohmann::json> app_query(const AppContext& context, std::string_view name);

// The link that `plugin:shell|open` may hand to the system: `path` must be a text inside the open
// scope, and no program may be named in `with`.
Result<std::string> open_target(const nlohmann::json& args);

}  // namespace qelo::host
