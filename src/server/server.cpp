#include "server/server.h"

#include <malloc.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/signal_set.hpp>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/app_paths.h"
#include "common/env.h"
#include "common/log.h"
#include "server/banner.h"
#include "server/database.h"
#include "server/guest_routes.h"
#include "server/http_server.h"
#include "server/limits.h"
#include "server/port_notice.h"
#include "server/routes.h"
#include "sqlite/sqlite.h"

namespace qelo::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "qelo::server";

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

bool has_index(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "index.html", ec);
}

// The token that guards the keyed routes. An empty QELO_SERVER_TOKEN would switch the key check
// off, so it counts as unset like a missing one.
std::string choose_token() {
  if (auto token = env_text("QELO_SERVER_TOKEN"); token && !token->empty()) return *token;
  std::string token = new_uuid_v4();
  // Shown whatever QELO_LOG says: without it nobody can use the keyed routes of this run.
  using qelo::log::Level;
  qelo::log::always(Level::warn, kTarget, "⚠  QELO_SERVER_TOKEN no seteada. Se generó una temporal:");
  qelo::log::always(Level::warn, kTarget, "    {}", token);
  qelo::log::always(Level::warn, kTarget, "   Usá este token en el header 'x-api-key' para autenticarte.");
  return token;
}

// Each connection holds a descriptor: take every descriptor the system allows, and keep the
// connection cap below them with room for the database files and the pools.
std::size_t connection_cap(std::size_t wanted) {
  constexpr rlim_t kReserve = 256;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t room = limit.rlim_cur > 2 * kReserve ? limit.rlim_cur - kReserve : limit.rlim_cur / 2;
  return std::min<std::size_t>(wanted, static_cast<std::size_t>(room));
}

// Large buffers (results, replies, bodies) are mapped apart from the heap and given back to the
// system as soon as they are freed, and the heaps of the threads shrink as their top frees up;
// fixed thresholds keep the allocator from raising them on its own after the first large free.
// What small pieces remain free is given back once the server goes quiet (the HTTP layer's trim).
void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
}

}  // namespace

fs::path db_path() {
  return app_config_dir() / "qelo.db";
}

std::optional<fs::path> find_frontend_dist(const std::optional<fs::path>& exe_dir) {
  if (auto dist = env_text("QELO_FRONTEND_DIST"); dist && has_index(*dist)) return fs::path(*dist);
  if (!exe_dir) return std::nullopt;
  for (const char* candidate : {"dist", "../dist", "../../dist"}) {
    fs::path folder = *exe_dir / candidate;
    if (has_index(folder)) return folder;
  }
  return std::nullopt;
}

std::string new_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    std::random_device device;
    for (auto& byte : b) byte = static_cast<unsigned char>(device());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

Result<void> run_server(std::uint16_t port) {
  // Log lines and the box go to whatever standard output the parent handed down; a reader that
  // has gone away must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  tune_allocator();
  sqlite::configure_for_many_threads();
  Limits limits;
  if (auto text = env_text("QELO_SERVER_LIMITS")) {
    auto parsed = parse_limits(*text);
    if (!parsed) return parsed.error();
    limits = *parsed;
  }
  limits.connections = connection_cap(limits.connections);

  fs::path path = db_path();
  qelo::log::info(kTarget, "DB path: {}", path.string());
  if (auto ready = check_schema(path); !ready) return ready.error();
  auto db = Database::open(path, limits);
  if (!db) {
    return make_error(fmt::format("No se pudo abrir la base de datos {}. Detalle: {}", path.string(), db.message()));
  }

  std::shared_ptr<Database> database(std::move(*db));
  AppState state{choose_token(), database, limits.kept_bytes};
  state.reply_bytes = limits.reply_bytes;
  state.hosts = std::make_shared<const AllowedHosts>(env_text("QELO_ALLOWED_HOSTS").value_or(""));

  std::optional<fs::path> web_root;
  if (auto dist = find_frontend_dist(executable_dir())) {
    qelo::log::info(kTarget, "Sirviendo frontend desde {}", dist->string());
    std::error_code ec;
    fs::path canonical = fs::canonical(*dist, ec);
    web_root = ec ? *dist : canonical;
  } else {
    qelo::log::warn(kTarget,
                    "No se encontró el bundle del frontend (dist/). La app web no estará disponible.");
  }

  auto guest = GuestService::open(path, limits, web_root);
  if (!guest) return guest.error();
  state.guest = std::move(*guest);

  HttpServer server(Router(std::move(state), std::move(web_root)), limits);
  // Ctrl+C is heard from before the box is printed: whoever reads the box may stop the server at
  // once, and it must stop cleanly (its note of the port taken away).
  boost::asio::signal_set signals(server.main_context());
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (!ec) signals.add(SIGTERM, ec);
  auto stop = [&server] {
    qelo::log::info(kTarget, "Apagando servidor…");
    server.shutdown();
  };
  const bool hears_interrupt = !ec;
  if (hears_interrupt) {
    signals.async_wait([&](const boost::system::error_code& error, int) {
      if (error != boost::asio::error::operation_aborted) stop();
    });
  }

  // The desktop window on the same database reads the port beside it for the menu's address and
  // QR; it is there before the first connection is taken.
  std::optional<PortNotice> notice;
  auto bound = server.listen("0.0.0.0", port, [&](std::uint16_t real_port) {
    notice = PortNotice::publish(path, real_port);
    if (!notice) {
      qelo::log::warn(kTarget,
                      "No se pudo anotar el puerto {} junto a la base de datos ({}): la ventana de escritorio no "
                      "lo sabrá para la dirección de la carta.",
                      real_port, port_notice_file(path).string());
    }
  });
  if (!bound) return bound.error();
  // The box tells where to connect, so it comes only once the server listens there (a port the
  // system chose included) and the window's note of the port is written: a port that cannot be had
  // shows no address, only the error.
  print_banner(*bound);
  // Without a way to hear Ctrl+C the server would never stop cleanly: drain at once.
  if (!hears_interrupt) stop();

  const bool drained = server.run();
  if (!drained) {
    // The drain deadline passed: requests were cut and a call to another host may still be under
    // way on its own time limit. Nothing waits for it; the write-ahead log is cut back when the
    // writer is free.
    database->settle_now();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  signals.cancel(ec);
  return {};
}

}  // namespace qelo::server
