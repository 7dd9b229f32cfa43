// The window's allow-list, the shell's open scope and how the host routes a page command.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/acl.h"
#include "host/app_context.h"
#include "host/host_commands.h"

namespace {

using qelo::host::HostRoute;

// A command is granted only under its exact name: "plugin:SQL|select" and "plugin:sql|select "
// with a trailing space are refused although "plugin:sql|select" is granted. Reading a window's
// title is allowed while setting it is not.
TEST(Acl, GrantsAndRefusalsForTheWindowMain) {
  struct Case {
    std::string_view name;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:sql|load", true},
      {"plugin:sql|select", true},
      {"plugin:sql|execute", true},
      {"plugin:sql|close", true},
      {"plugin:shell|open", true},
      {"plugin:app|version", true},
      {"plugin:app|name", true},
      {"plugin:window|title", true},
      {"plugin:window|inner_size", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:window|set_size", false},
      {"plugin:window|create", false},
      {"plugin:webview|create_webview", false},
      {"plugin:shell|execute", false},
      {"plugin:shell|spawn", false},
      {"plugin:shell|kill", false},
      {"plugin:shell|stdin_write", false},
      {"plugin:sql|nonexistent", false},
      {"plugin:fs|read_file", false},
      {"plugin:SQL|select", false},
      {"plugin:sql|select ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelo::host::acl_allows("main", c.name), c.allowed) << c.name;
  }
  // Pins the size of the whole list, so a grant added or removed fails here even when no case
  // above names it. One grant swapped for another would still count 92.
  EXPECT_EQ(qelo::host::allowed_host_commands().size(), 92u);
}

// The label is compared exactly as well. "Main" is refused the version query that "main" is
// granted above, and an empty label gets nothing.
TEST(Acl, OtherWindowLabelsHaveNoGrant) {
  EXPECT_FALSE(qelo::host::acl_allows("other", "plugin:sql|select"));
  EXPECT_FALSE(qelo::host::acl_allows("", "plugin:shell|open"));
  EXPECT_FALSE(qelo::host::acl_allows("Main", "plugin:app|version"));
}

// The two texts keep a refused command apart from an unknown one, and both repeat the name as it
// was given, capital letter included.
TEST(Acl, RefusalTexts) {
  EXPECT_EQ(qelo::host::not_allowed_text("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(qelo::host::not_found_text("Ping"), "Command Ping not found");
}

TEST(Acl, OpenScope) {
  struct Case {
    std::string_view target;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:ana@x.co", true},
      {"tel:12", true},
      {"https://x.co/a", true},
      {"http://wa.me/573001234567", true},
      {"mailto:ñandú@x.co", true},  // the pattern's word characters are Unicode-aware
      {"mailto:", false},
      {"tel:", false},
      {"tel:1", false},  // one word character and nothing after it
      {"https://x", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://x.co", false},
      {"tel:1\n", false},
      {"ftp://x.co/a", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelo::host::open_scope_allows(c.target), c.allowed) << c.target;
  }
}

// Names without the plugin prefix go to the program's own table unchecked, so even "Ping" is
// routed there. A plugin command is either refused for want of a grant, as "plugin:nothing|here"
// is, or granted and sent to the part that serves it. A granted command that nothing serves is
// not_found, which keeps it apart from a refusal.
TEST(HostCommands, Routes) {
  struct Case {
    std::string_view name;
    HostRoute route;
  };
  const Case cases[] = {
      {"ping", HostRoute::program},
      {"Ping", HostRoute::program},  // the command table refuses it as not found
      {"factus_emitir_factura", HostRoute::program},
      {"plugin:sql|execute", HostRoute::sql},
      {"plugin:sql|load", HostRoute::sql},
      {"plugin:shell|open", HostRoute::shell_open},
      {"plugin:shell|execute", HostRoute::refused},
      {"plugin:window|set_title", HostRoute::refused},
      {"plugin:window|close", HostRoute::refused},
      {"plugin:nothing|here", HostRoute::refused},
      {"plugin:app|version", HostRoute::app_query},
      {"plugin:window|title", HostRoute::window_query},
      {"plugin:window|inner_size", HostRoute::window_query},
      {"plugin:menu|new", HostRoute::not_found},  // granted, but this host has no menus
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qelo::host::route_host_command("main", c.name), c.route) << c.name;
  }
  // The same command goes to sql for "main", so here the label alone decides.
  EXPECT_EQ(qelo::host::route_host_command("other", "plugin:sql|select"), HostRoute::refused);
}

// A default-built context is enough for these queries. The three values are pinned, so a change of
// name, version or identifier shows up here.
TEST(HostCommands, AppQueries) {
  qelo::host::AppContext context;
  EXPECT_EQ(*qelo::host::app_query(context, "plugin:app|name"), "QELO App");
  EXPECT_EQ(*qelo::host::app_query(context, "plugin:app|version"), "0.1.0");
  EXPECT_EQ(*qelo::host::app_query(context, "plugin:app|identifier"), "app.qelo");
}

// The argument has to pass in turn: `path` must be present, be a string and lie within the open
// scope. A null "with" counts as not given, while a program named there is refused even for a link
// that passes without it.
TEST(HostCommands, OpenTargetArguments) {
  using nlohmann::json;
  EXPECT_EQ(*qelo::host::open_target(json{{"path", "tel:3001234567"}}), "tel:3001234567");
  EXPECT_EQ(*qelo::host::open_target(json{{"path", "https://x.co/a"}, {"with", nullptr}}), "https://x.co/a");

  auto missing = qelo::host::open_target(json::object());
  // Stops the test on an unexpected success, since the message below belongs to a failed result.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "invalid args `path` for command `open`: command open missing required key path");

  auto wrong_type = qelo::host::open_target(json{{"path", 12}});
  ASSERT_FALSE(wrong_type.ok());
  EXPECT_EQ(wrong_type.message(),
            "invalid args `path` for command `open`: invalid type: number, expected a string");

  // Both are well-formed strings that the scope refuses, so a correct type alone is not enough.
  // Only the failure is checked here, not its text.
  EXPECT_FALSE(qelo::host::open_target(json{{"path", "file:///etc/passwd"}}).ok());
  EXPECT_FALSE(qelo::host::open_target(json{{"path", "mailto:"}}).ok());
  // Naming a program is refused: only the system's default handler opens links.
  EXPECT_FALSE(qelo::host::open_target(json{{"path", "https://x.co/a"}, {"with", "firefox"}}).ok());
}

}  // namespace
