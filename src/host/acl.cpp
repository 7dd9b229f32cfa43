/*
 * Decides which host commands a window may call and which link targets pass the open scope.
 * is_host_command recognises the namespace by prefix, acl_allows checks the window label and then
 * the sorted table, and two helpers word the refusals. The two decisions are independent: finding
 * "plugin:shell|open" in the table says nothing about the link it is given, which
 * open_scope_allows judges separately. Nothing here changes at run time, so the functions keep no
 * state and need no order of calls.
 */
#include "host/acl.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "common/utf8.h"

namespace qelo::host {

namespace {

// The default permission sets of the host's core groups and of the shell plug-in, the SQL
// bridge's load/select/close and its execute. Sorted for binary search.
constexpr auto kAllowed = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:sql|close",
    "plugin:sql|execute",
    "plugin:sql|load",
    "plugin:sql|select",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
});

// Binary search silently misses entries in an unsorted table, so a name added out of byte order
// stops the build instead. A shorter name goes before a longer one that begins with it, as
// "plugin:event|emit" before "plugin:event|emit_to".
static_assert(std::is_sorted(kAllowed.begin(), kAllowed.end()));

constexpr std::string_view kHostPrefix = "plugin:";

// A word character as the scope pattern's `\w` sees it: Unicode letters, marks, digits and
// connector punctuation (the underscore among them).
bool is_word_char(gunichar c) {
  // Covers letters and numbers; the switch below adds the marks and connector punctuation that
  // this test leaves out.
  if (g_unichar_isalnum(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_host_command(std::string_view name) {
  // Looks at the prefix only, so "plugin:" alone or an unknown command also counts as a host
  // command; acl_allows then refuses it because it is not in the table.
  return name.starts_with(kHostPrefix);
}

bool acl_allows(std::string_view window_label, std::string_view name) {
  // The label must match exactly, and every other window is refused whatever the command.
  if (window_label != kMainWindowLabel) return false;
  // The whole name has to match an entry, so a command missing from the table is refused by
  // default.
  return std::binary_search(kAllowed.begin(), kAllowed.end(), name);
}

std::span<const std::string_view> allowed_host_commands() {
  // The span views a constant with static storage, so it stays valid for the life of the program.
  return kAllowed;
}

std::string not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool open_scope_allows(std::string_view target) {
  // ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ : after the scheme, one word character followed
  // by at least one character that is not a line end.
  std::string_view rest;
  bool matched = false;
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.starts_with(scheme)) {
      rest = target.substr(scheme.size());
      matched = true;
      break;
    }
  }
  if (!matched || rest.empty()) return false;
  // Has to come before the decoding below, which works on the first character's bytes. A zero byte
  // is refused as well, since a C string would end there and show a different target.
  if (!utf8::is_valid(rest) || rest.find('\0') != std::string_view::npos) return false;
  // Length in bytes, not characters: an accented letter such as "é" takes two in UTF-8, and the
  // index in the last test must land after it.
  const std::size_t first = utf8::sequence_length(rest);
  if (!is_word_char(utf8::decode(rest, first))) return false;
  // For "tel:1" the first character uses up the whole rest, so it is refused; "tel:12" passes on
  // its "2". The pattern has no end anchor, so characters after that one are not examined.
  return first < rest.size() && rest[first] != '\n';
}

}  // namespace qelo::host
