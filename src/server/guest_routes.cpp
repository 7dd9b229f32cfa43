/*
 * Turns guests' requests into replies or into work for the database pools. The route functions at
 * the end answer 404 when no guest service is set, and otherwise hand the request to it. A menu
 * request spends a token from its address's bucket, has its query read into a filter and is then
 * answered on the read pool. An order is checked for size, type and rate before its JSON is
 * parsed, then recorded on the write pool through the service's own connection, under a lock. The
 * download page is answered directly from the web folder, with cards changed for installers that
 * are absent.
 */
#include "server/guest_routes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "common/cache_control.h"
#include "common/utf8.h"
#include "server/guest_menu.h"
#include "server/static_files.h"
#include "server/request_body.h"

namespace qelo::server {

namespace fs = std::filesystem;

namespace {

// A phone loads the menu once per visit and sends an order now and then: these let a table of
// guests reload and order freely, and stop a device that floods the shop's file or kitchen.
constexpr double kMenuBurst = 30;
// Half a token a second: an emptied menu bucket is full again after 60 seconds.
constexpr double kMenuPerMinute = 30;
constexpr double kOrderBurst = 20;
// One order every 6 seconds once the burst is spent; an emptied bucket takes two minutes to fill.
constexpr double kOrderPerMinute = 10;
// Addresses remembered at once; beyond this, those whose bucket has refilled are forgotten.
constexpr std::size_t kRememberedAddresses = 4096;

constexpr std::string_view kDemasiados =
    "Demasiadas solicitudes desde este dispositivo. Esperá un momento y volvé a intentar.";
constexpr std::string_view kPedidoGrande = "El pedido es demasiado grande.";
constexpr std::string_view kNoDisponibleAqui = "No disponible aquí";

// Every reply of the guest routes is JSON, refusals as {"error": sentence}: a page can tell this
// server's answer from a host that only serves the web files (its fallback is the start page).
Reply error_reply(http::status status, std::string_view text, std::optional<std::string_view> detail = {}) {
  Reply r = error_json(status, text, detail);
  // Without this a cache could go on showing a passing refusal after the menu is back.
  r.headers.emplace_back(http::field::cache_control, "no-store");
  return r;
}

// Ten seconds give an emptied menu bucket 5 tokens and an emptied order bucket about 1.7, so a
// device that waits as told finds at least one request allowed.
Reply too_many() {
  Reply r = error_reply(http::status::too_many_requests, kDemasiados);
  r.headers.emplace_back(http::field::retry_after, "10");
  return r;
}

// Adds the field without looking for an earlier one, so the reply given must not carry a
// Cache-Control yet.
Reply no_store(Reply r) {
  r.headers.emplace_back(http::field::cache_control, "no-store");
  return r;
}

// `failed`: what a guest reads when the database failed (its own text goes as the detail).
Reply refusal_reply(const guest::Refusal& refusal, std::string_view failed) {
  switch (refusal.kind) {
    case guest::Refusal::Kind::not_available:
      return error_reply(http::status::not_found, refusal.text);
    case guest::Refusal::Kind::refused:
      return error_reply(http::status::unprocessable_entity, refusal.text);
    // Leaves the switch for the 500 below, where the guest's sentence comes from the caller and
    // the database's text becomes the detail.
    case guest::Refusal::Kind::failed:
      break;
  }
  return error_reply(http::status::internal_server_error, failed, refusal.text);
}

constexpr std::string_view kCartaFallo = "No se pudo cargar la carta. Intentá de nuevo en un momento.";
constexpr std::string_view kPedidoFallo = "No se pudo enviar el pedido. Intentá de nuevo en un momento.";

// Admits 1 to 199 characters with no slash and no leading dot, so that a name joined to a folder
// stays an entry directly in it: "app-1.2.exe" passes, "../app.exe" and "a/b" do not. The empty
// test must come first, as front() needs a character.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.size() < 200 && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
         });
}

}  // namespace

// ---- rate -------------------------------------------------------------------------------------

RateLimit::RateLimit(double burst, double per_minute, Clock clock)
    : burst_(burst), per_second_(per_minute / 60.0), clock_(std::move(clock)) {}

double RateLimit::refill(Bucket& b, std::chrono::steady_clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - b.at).count();
  if (seconds > 0) {
    b.tokens = std::min(burst_, b.tokens + seconds * per_second_);
    b.at = now;
  }
  return b.tokens;
}

bool RateLimit::allow(const std::string& address) {
  const auto now = clock_();
  std::lock_guard<std::mutex> hold(lock_);
  // A known address skips this clearing and is served from its bucket even when the map is full.
  if (buckets_.size() >= kRememberedAddresses && buckets_.find(address) == buckets_.end()) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      // A full bucket is just what a newcomer would get, so forgetting it gives its address
      // nothing extra. The comparison is met exactly, because refill caps at the burst itself.
      it = refill(it->second, now) >= burst_ ? buckets_.erase(it) : std::next(it);
    }
    // Every remembered address is still spending: a newcomer waits rather than growing the map.
    if (buckets_.size() >= kRememberedAddresses) return false;
  }
  // Leaves an existing bucket as it is; only a new address starts with the full burst.
  auto [it, added] = buckets_.try_emplace(address, Bucket{burst_, now});
  // A refused request costs nothing, and the fraction already gained is kept: 0.8 tokens refuse
  // now and go on filling.
  if (refill(it->second, now) < 1) return false;
  it->second.tokens -= 1;
  return true;
}

// ---- service ----------------------------------------------------------------------------------

GuestService::GuestService(sqlite::Connection db, const Limits& limits, std::optional<fs::path> web_root)
    : db_(std::move(db)),
      limits_(limits),
      web_root_(std::move(web_root)),
      menu_rate_(kMenuBurst, kMenuPerMinute),
      order_rate_(kOrderBurst, kOrderPerMinute) {}

Result<std::shared_ptr<GuestService>> GuestService::open(const fs::path& db_file, const Limits& limits,
                                                         std::optional<fs::path> web_root) {
  // The page's guard: its own fixed statements may open a transaction; no setting, no other file.
  auto db = sqlite::Connection::open(db_file, {.create = false, .uri = true, .own_mutex = false});
  if (!db) return db.error();
  // The constructor is private, which make_shared could not reach.
  return std::shared_ptr<GuestService>(new GuestService(std::move(*db), limits, std::move(web_root)));
}

// For example "/api/carta?buscar=+pan%20casero&categoria=" gives the text "pan casero" and no
// section. That is still a filter: naming either key, even with an empty value, is different from
// naming none, and changes the shape of the menu's JSON.
std::variant<std::optional<guest::MenuFilter>, guest::Refusal> menu_filter(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::optional<guest::MenuFilter>();
  std::optional<std::string> buscar;
  std::optional<std::string> categoria;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // The rest moves on before the pair is looked at, so the skip below cannot loop on the same
    // pair.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    const std::size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    std::optional<std::string>* into = key == "buscar" ? &buscar : key == "categoria" ? &categoria : nullptr;
    // Unknown and repeated keys are passed over before their values are decoded, so a broken value
    // there does not refuse the request.
    if (into == nullptr || *into) continue;
    // A form's "+" is a blank; a "+" the guest typed comes as "%2B".
    std::string value(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    // Must come before decoding, or a "+" that arrived as "%2B" would become a blank too.
    std::replace(value.begin(), value.end(), '+', ' ');
    auto decoded = percent_decode(value);
    // Decoding can succeed and still not give text: "%FF" becomes a single byte that is not UTF-8.
    if (!decoded || !utf8::is_valid(*decoded)) {
      return guest::Refusal{guest::Refusal::Kind::refused, std::string(kBusquedaNoValida)};
    }
    *into = std::move(*decoded);
  }
  if (!buscar && !categoria) return std::optional<guest::MenuFilter>();
  guest::MenuFilter filter;
  filter.texto = std::string(utf8::trim(buscar.value_or(std::string())));
  // The section's name is kept as it was sent, blanks included; only the search text is trimmed.
  if (categoria && !categoria->empty()) filter.categoria = std::move(*categoria);
  return std::optional<guest::MenuFilter>(std::move(filter));
}

Outcome GuestService::menu(const Request& request) {
  // Taken before the query is read, so searches that cannot be read count against the device as
  // well.
  if (!menu_rate_.allow(request.peer)) return too_many();
  auto read = menu_filter(to_std(request.message.target()));
  if (auto* refusal = std::get_if<guest::Refusal>(&read)) return error_reply(http::status::bad_request, refusal->text);
  // The filter owns its strings and moves into the work, which therefore does not depend on the
  // request's text.
  return Deferred{Deferred::Pool::read, [filter = std::get<0>(std::move(read))](const sqlite::Connection* db) -> Outcome {
                    auto menu = guest::menu_json(*db, filter);
                    if (auto* refusal = std::get_if<guest::Refusal>(&menu)) return refusal_reply(*refusal, kCartaFallo);
                    return no_store(json_reply(std::get<std::string>(std::move(menu))));
                  }};
}

// The cheap checks come first and cost no token: a body too large, cut short or of another type
// leaves the guest's allowance alone. A body of exactly 65536 bytes still passes.
Outcome GuestService::order(const Request& request) {
  const auto& message = request.message;
  if (request.body == Request::Body::too_large || message.body().size() > kGuestOrderBytes) {
    return error_reply(http::status::payload_too_large, kPedidoGrande);
  }
  if (request.body == Request::Body::failed) {
    return error_reply(http::status::bad_request, guest::kPedidoNoValido);
  }
  auto type = message.find(http::field::content_type);
  if (!is_json_content_type(type == message.end() ? std::nullopt
                                                  : std::optional<std::string_view>(to_std(type->value())))) {
    return error_reply(http::status::unsupported_media_type, guest::kPedidoNoValido);
  }
  // Parsing comes after this, so a body that turns out not to be JSON has spent a token.
  if (!order_rate_.allow(request.peer)) return too_many();
  auto body = json::parse(to_std(message.body()));
  if (!body) return error_reply(http::status::bad_request, guest::kPedidoNoValido);

  // On the writer's thread, so guests' orders and LAN clients' writes never wait on each other's
  // locks; the order runs on its own connection, in its own transaction.
  return Deferred{Deferred::Pool::write,
                  [this, body = std::make_shared<json::Value>(std::move(*body))](const sqlite::Connection*) -> Outcome {
                    // The pool's connection is ignored and `db_` used instead, by one order at a
                    // time: a connection holds one transaction, and its limit is set and lifted on
                    // the connection itself, so two orders at once would disturb each other. The
                    // work holds a bare `this`, so the service must outlive it.
                    std::lock_guard<std::mutex> hold(lock_);
                    db_.limit(limits_.statement, {});
                    auto placed = guest::place_order(db_, *body);
                    db_.unlimit();
                    if (auto* refusal = std::get_if<guest::Refusal>(&placed)) return refusal_reply(*refusal, kPedidoFallo);
                    // Account 42 is answered as {"id":42}.
                    std::string out;
                    json::Writer w(out);
                    w.begin_object();
                    w.key("id");
                    w.signed_integer(std::get<std::int64_t>(placed));
                    w.end_object();
                    return no_store(json_reply(std::move(out)));
                  }};
}

// Reads the disk on the calling thread, with no deferred work. A missing web folder, page or file
// status gives a 404 without a body.
Reply GuestService::download_page(const Request& request) const {
  Reply missing;
  missing.status = http::status::not_found;
  if (!web_root_) return missing;
  const fs::path folder = *web_root_ / "download";
  std::ifstream file(folder / "index.html", std::ios::binary);
  struct stat page_info {};
  struct stat folder_info {};
  if (!file || ::stat((folder / "index.html").c_str(), &page_info) != 0 || ::stat(folder.c_str(), &folder_info) != 0) {
    return missing;
  }
  // The page changes with itself and with the installers beside it (adding or removing one
  // touches the folder).
  const std::time_t modified = std::max(page_info.st_mtim.tv_sec, folder_info.st_mtim.tv_sec);
  Reply r;
  r.headers.emplace_back(http::field::last_modified, format_http_date(modified));
  r.headers.emplace_back(http::field::cache_control, std::string(kCacheRevalidate));
  const auto& message = request.message;
  if (auto since = message.find(http::field::if_modified_since); since != message.end()) {
    auto when = parse_http_date(to_std(since->value()));
    // Both sides are whole seconds, so a client sending back the date it was given matches
    // exactly. A date that cannot be parsed is ignored and the whole page is sent.
    if (when && modified <= *when) {
      r.status = http::status::not_modified;
      return r;
    }
  }
  std::ostringstream text;
  text << file.rdbuf();
  r.content_type = "text/html";
  r.body = mark_missing_installers(text.str(), folder);
  return r;
}

// Walks the page mark by mark and rewrites only the cards whose file is absent. An opening mark
// that is not finished, or has no closing mark after it, ends the walk and leaves the rest of the
// page as it came.
std::string mark_missing_installers(std::string page, const fs::path& folder) {
  constexpr std::string_view open_mark = "<!--instalador ";
  constexpr std::string_view close_mark = "<!--/instalador-->";
  std::size_t from = 0;
  for (;;) {
    const std::size_t start = page.find(open_mark, from);
    if (start == std::string::npos) break;
    const std::size_t name_end = page.find("-->", start + open_mark.size());
    const std::size_t end = name_end == std::string::npos ? std::string::npos : page.find(close_mark, name_end);
    if (end == std::string::npos) break;
    const std::string name = page.substr(start + open_mark.size(), name_end - start - open_mark.size());
    std::error_code ec;
    // The error code keeps a failed look-up from throwing; it counts as absent. So does a name
    // that is not plain, a stray blank included.
    const bool present = plain_file_name(name) && fs::is_regular_file(folder / name, ec);
    if (!present) {
      // The 3 skips the end of the opening mark, so the card is the text strictly between the two
      // marks.
      std::string card = page.substr(name_end + 3, end - name_end - 3);
      const std::size_t a = card.find("<a ");
      const std::size_t a_end = a == std::string::npos ? a : card.find('>', a);
      const std::size_t close = card.rfind("</a>");
      const std::size_t action = card.find("<span class=\"action\">");
      const std::size_t action_end = action == std::string::npos ? action : card.find("</span>", action);
      // The pieces must stand in this order, link opening, action label, link closing, or the
      // lengths computed below would wrap round. A card laid out otherwise is left unchanged.
      if (a_end != std::string::npos && close != std::string::npos && action_end != std::string::npos &&
          a_end < action && action_end < close) {
        const std::size_t text_at = action + std::string_view("<span class=\"action\">").size();
        // The link's opening tag is dropped with its address and a plain block takes its place.
        // What stood inside the link is kept except the action's label, and the text before and
        // after the link stays.
        card = card.substr(0, a) + "<div class=\"card disabled\" aria-disabled=\"true\">" +
               card.substr(a_end + 1, text_at - a_end - 1) + std::string(kNoDisponibleAqui) +
               card.substr(action_end, close - action_end) + "</div>" + card.substr(close + 4);
        page.replace(name_end + 3, end - name_end - 3, card);
      }
    }
    // Searched afresh from the opening mark, because the replacement may have changed the card's
    // length and `end` would then point elsewhere.
    from = page.find(close_mark, start);
    if (from == std::string::npos) break;
    from += close_mark.size();
  }
  return page;
}

// ---- routes -----------------------------------------------------------------------------------

Outcome api_carta(const AppState& state, const Request& request) {
  if (!state.guest) return error_reply(http::status::not_found, guest::kNotAvailable);
  return state.guest->menu(request);
}

Outcome api_carta_pedido(const AppState& state, const Request& request) {
  if (!state.guest) return error_reply(http::status::not_found, guest::kNotAvailable);
  return state.guest->order(request);
}

// Without a guest service this gives the same bare 404 as a service without a web folder, not the
// JSON refusal of the menu routes.
Outcome download_page(const AppState& state, const Request& request) {
  if (!state.guest) {
    Reply r;
    r.status = http::status::not_found;
    return r;
  }
  return state.guest->download_page(request);
}

}  // namespace qelo::server
