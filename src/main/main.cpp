#include <utility>

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "lib/desktop_app.h"
#include "main/mode.h"
#include "server/server.h"

namespace {

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// An environment variable that is set and holds valid text; anything else counts as unset.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

void install_logger() {
  const char* no_colour = std::getenv("NO_COLOR");
  bool colour = !(no_colour && *no_colour);
  auto directives = env_text("QELO_LOG");
  auto filter = directives
                    ? qelo::log::Filter::parse(*directives,
                                               [](std::string_view bad) {
                                                 std::fprintf(stderr,
                                                              "aviso: directiva de registro inválida "
                                                              "ignorada: %.*s\n",
                                                              static_cast<int>(bad.size()), bad.data());
                                               })
                    : qelo::log::Filter::defaults();
  qelo::log::install(std::move(filter), colour);
}

int serve(const std::vector<std::string>& args) {
  std::uint16_t port = qelo::parse_port(args);
  install_logger();

  std::optional<boost::asio::io_context> io;
  try {
    io.emplace(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "no se pudo crear el runtime asíncrono: %s\n", e.what());
    return 101;
  }

  auto outcome = qelo::server::run_server(*io, port);
  if (!outcome) {
    std::fprintf(stderr, "Error servidor: %s\n", outcome.message().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (const auto& a : args) {
    if (!valid_utf8(a)) {
      std::fputs("error al iniciar QELO App: argumento de línea de órdenes no es texto válido\n", stderr);
      return 101;
    }
  }

  if (qelo::choose_mode(args, env_text("QELO_SERVE")) == qelo::Mode::desktop) {
    return qelo::run_desktop_app();
  }
  return serve(args);
}
