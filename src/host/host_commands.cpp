/*
 * Sorts a command name into a route and computes the answers that need neither window nor
 * database. route_host_command decides from the window label and the name alone and runs nothing.
 * app_query and open_target return a value or an error, and open_target opens nothing itself: it
 * hands back the link it accepted. No state is kept between calls.
 */
#include "host/host_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "commands/command.h"
#include "host/acl.h"

namespace qelo::host {

namespace {

// Matched by whole name: a granted window command missing here ends as not_found.
constexpr auto kWindowQueries = std::to_array<std::string_view>({
    "plugin:window|inner_size",
    "plugin:window|is_decorated",
    "plugin:window|is_focused",
    "plugin:window|is_maximized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|outer_size",
    "plugin:window|scale_factor",
    "plugin:window|title",
});

}  // namespace

HostRoute route_host_command(std::string_view window_label, std::string_view name) {
  if (!is_host_command(name)) return HostRoute::program;
  if (!acl_allows(window_label, name)) return HostRoute::refused;
  // Any operation after the prefix passes, even an unknown one, which SqlBridge::handle then
  // answers with an error.
  if (name.starts_with("plugin:sql|")) return HostRoute::sql;
  if (name == "plugin:shell|open") return HostRoute::shell_open;
  if (name == "plugin:app|name" || name == "plugin:app|version" || name == "plugin:app|identifier") {
    return HostRoute::app_query;
  }
  if (std::find(kWindowQueries.begin(), kWindowQueries.end(), name) != kWindowQueries.end()) {
    return HostRoute::window_query;
  }
  return HostRoute::not_found;
}

// Cuts at the first bar, so "plugin:app|version" gives "version"; without a bar the result is
// empty. The view points into `name` and must not outlive it.
std::string_view host_operation(std::string_view name) {
  auto bar = name.find('|');
  return bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
}

Result<nlohmann::json> app_query(const AppContext& context, std::string_view name) {
  auto operation = host_operation(name);
  if (operation == "name") return nlohmann::json(context.product_name);
  if (operation == "version") return nlohmann::json(context.version);
  if (operation == "identifier") return nlohmann::json(context.identifier);
  return make_error(not_found_text(name));
}

Result<std::string> open_target(const nlohmann::json& args) {
  constexpr std::string_view kCommand = "open";
  auto path = commands::require_arg(args, kCommand, "path");
  if (!path) return path.error();
  if (!(*path)->is_string()) {
    return make_error(commands::invalid_args(
        kCommand, "path", fmt::format("invalid type: {}, expected a string", (*path)->type_name())));
  }
  // A null `with` counts as absent.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    // Naming a program would run something other than the system's default handler.
    return make_error(
        "no se puede abrir el enlace con otro programa: solo con el predeterminado del sistema");
  }
  // Copied, so the returned link does not depend on `args` staying alive.
  auto target = (*path)->get<std::string>();
  if (!open_scope_allows(target)) {
    return make_error(
        fmt::format("no se puede abrir «{}»: solo se abren enlaces web, de correo o de teléfono", target));
  }
  return target;
}

}  // namespace qelo::host
