#pragma once

// The window's allow-list: which of the host's own and its plug-ins' commands ("plugin:…|…") the
// page of the window `main` may call. The program's own commands (ping, factus_…, sync_…) are not
// part of it and need no grant.

#include <span>
#include <string>
#include <string_view>

namespace qelo::host {

inline constexpr std::string_view kMainWindowLabel = "main";

// True for a name of the host's command namespace ("plugin:" + group + "|" + command).
bool is_host_command(std::string_view name);

// True when the window with this label may call the host command `name`.
bool acl_allows(std::string_view window_label, std::string_view name);

// Every allowed host command, sorted.
std::span<const std::string_view> allowed_host_commands();

// "Command {name} not allowed by ACL"
std::string not_allowed_text(std::string_view name);
// "Command {name} not found"
std::string not_found_text(std::string_view name);

// The shell plug-in's open scope: a mail-to, telephone, http or https link whose scheme is
// followed by a word character and at least one more character ("mailto:" alone, "tel:1" and
// file paths are refused).
bool open_scope_allows(std::string_view target);

}  // namespace qelo::host
