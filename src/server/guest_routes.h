#pragma once

// Routes for guests' own phones, which hold no key: the public menu (GET /api/carta), a guest's
// order (POST /api/carta/pedido) and the download page with the installers this server really
// has. Narrow by construction: fixed statements only, a small body, a per-address rate, and only
// the active company while it offers table service.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"
#include "server/guest_menu.h"
#include "server/limits.h"
#include "server/routes.h"
#include "sqlite/sqlite.h"

namespace qelo::server {

// Requests allowed per client address: a bucket of `burst` that refills at `per_minute`. The
// clock is given so tests can move it.
class RateLimit {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  RateLimit(double burst, double per_minute, Clock clock = std::chrono::steady_clock::now);
  // Takes one request from `address`'s bucket; false when it is empty.
  bool allow(const std::string& address);

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point at;
  };
  double refill(Bucket& b, std::chrono::steady_clock::time_point now) const;

  double burst_;
  double per_second_;
  Clock clock_;
  std::mutex lock_;
  std::map<std::string, Bucket> buckets_;
};

inline constexpr std::size_t kGuestOrderBytes = 64 * 1024;

class GuestService {
 public:
  // Opens the connection that writes guests' orders (it runs their transaction; the LAN clients'
  // writer may not open one). `web_root` is the web files' folder, if any.
  static Result<std::shared_ptr<GuestService>> open(const std::filesystem::path& db_file, const Limits& limits,
                                                    std::optional<std::filesystem::path> web_root);

  Outcome menu(const Request& request);
  Outcome order(const Request& request);
  Reply download_page(const Request& request) const;

 private:
  GuestService(sqlite::Connection db, const Limits& limits, std::optional<std::filesystem::path> web_root);

  std::mutex lock_;  // held while an order uses `db_`
  sqlite::Connection db_;
  Limits limits_;
  std::optional<std::filesystem::path> web_root_;
  RateLimit menu_rate_;
  RateLimit order_rate_;
};

Outcome api_carta(const AppState& state, const Request& request);
Outcome api_carta_pedido(const AppState& state, const Request& request);
Outcome download_page(const AppState& state, const Request& request);

inline constexpr std::string_view kBusquedaNoValida = "La búsqueda no se pudo leer. Recargá la carta.";

// The filter a request for the menu names in its query, form-encoded as a page writes it: "buscar"
// (a text) and "categoria" (a section; empty: every section), the first of each. None when it
// names neither: the menu is then answered as it always was. A refusal when a value is not text.
std::variant<std::optional<guest::MenuFilter>, guest::Refusal> menu_filter(std::string_view target);

// The download page with every installer card whose file is not in `folder` turned into a card
// that says so. A card is the text between "<!--instalador FILE-->" and "<!--/instalador-->".
std::string mark_missing_installers(std::string page, const std::filesystem::path& folder);

}  // namespace qelo::server
