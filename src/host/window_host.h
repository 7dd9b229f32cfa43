#pragma once

// The desktop window host: GTK 3 + WebKitGTK. It serves the embedded web files through the
// application's own URI scheme, injects the command bridge into every page, checks host commands
// against the allow-list, runs the SQL bridge and the program's commands, and owns the one window
// `main`.

#include <utility>

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <memory>

#include "common/result.h"
#include "host/app_context.h"
#include "host/sql_bridge.h"
#include "lib/dispatch.h"

namespace qelo::host {

// The program's command table; answers a request and returns true, or returns false for a name it
// does not know.
using CommandHandler = std::function<bool(CommandRequest&, boost::asio::thread_pool&)>;

struct HostOptions {
  // Started by WebKitWebDriver: automation is allowed and the window's web view is the one the
  // driver controls.
  bool automation = false;
};

// The page-side bridge object: defined on `window` before the page's own scripts run, as
// `window.__QELO__.invoke(name, args)` → Promise of the JSON answer, rejected with the error text.
inline constexpr const char* kBridgeObjectName = "__QELO__";

class WindowHost {
 public:
  WindowHost(const AppContext& context, SqlBridge& sql, CommandHandler handler, HostOptions options);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // The window runtime, the web context with the application protocol and the command bridge,
  // then the SQL bridge's preloaded databases (opened and migrated). No window exists yet.
  Result<void> build();

  // Runs the event loop; the window `main` is created when the loop is ready. Returns the exit
  // code: 0 after the window is closed, 101 when the window could not be created (the reason is
  // already on standard error).
  int run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qelo::host
