/*
 * Checks the command line, picks desktop or server mode and hands control to it. In server mode
 * the port is settled first, then the logger is installed, then the server runs. The process ends
 * with 101 for an argument that is not UTF-8, 1 when the server reports an error and 0 when it
 * returns normally.
 */
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/log.h"
#include "common/utf8.h"
#include "lib/desktop_app.h"
#include "main/mode.h"
#include "server/server.h"

namespace {

void install_logger() {
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset; a non-empty value, even "0", turns colour off.
  bool colour = !(no_colour && *no_colour);
  auto directives = qelo::env_text("QELO_LOG");
  auto filter = directives
                    ? qelo::log::Filter::parse(*directives,
                                               [](std::string_view bad) {
                                                 // The precision passes the length, since a
                                                 // string_view need not end in NUL.
                                                 std::fprintf(stderr,
                                                              "aviso: directiva de registro inválida "
                                                              "ignorada: %.*s\n",
                                                              static_cast<int>(bad.size()), bad.data());
                                               })
                    : qelo::log::Filter::defaults();
  qelo::log::install(std::move(filter), colour);
}

int serve(const std::vector<std::string>& args) {
  const qelo::PortChoice port_choice = qelo::choose_port(args);
  if (port_choice.rejected) std::fprintf(stderr, "%s\n", qelo::port_fallback_notice(port_choice).c_str());
  const std::uint16_t port = port_choice.port;
  install_logger();

  // A returned error and a thrown std::exception both become one Result, so a single place below
  // reports them.
  auto outcome = [&]() -> qelo::Result<void> {
    try {
      return qelo::server::run_server(port);
    } catch (const std::exception& e) {
      return qelo::make_error(e.what());
    }
  }();
  if (!outcome) {
    std::fprintf(stderr, "Error servidor: %s\n", outcome.message().c_str());
    std::fflush(stderr);
    // _Exit runs no static destructors or atexit handlers.
    std::_Exit(1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (const auto& a : args) {
    if (!qelo::utf8::is_valid(a)) {
      std::fputs("error al iniciar QELO App: argumento de línea de órdenes no es texto válido\n", stderr);
      return 101;
    }
  }

  if (qelo::choose_mode(args, qelo::env_text("QELO_SERVE")) == qelo::Mode::desktop) {
    return qelo::run_desktop_app();
  }
  return serve(args);
}
