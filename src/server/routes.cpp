#include "server/routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "json/json.h"
#include "server/failure_text.h"
#include "server/guest_routes.h"
#include "server/post_routes.h"
#include "server/request_body.h"
#include "server/rows.h"
#include "server/static_files.h"

namespace qelo::server {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace sql {
const std::string empresa = "SELECT * FROM empresa LIMIT 1";
const std::string facturas =
    "SELECT f.id, f.numero, f.fecha, c.nombre as cliente, f.total, f.estado_dian, f.cufe\n"
    "         FROM factura f LEFT JOIN cliente c ON c.id = f.cliente_id\n"
    "         ORDER BY f.fecha DESC, f.id DESC LIMIT 200";
const std::string productos =
    "SELECT p.id, p.codigo, p.nombre, p.precio_venta, p.costo, p.stock, p.tipo,\n"
    "                COALESCE(i.tarifa, 0) as iva_tarifa\n"
    "         FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id\n"
    "         WHERE p.activo = 1 ORDER BY p.nombre";
const std::string clientes =
    "SELECT id, tipo_documento, numero_documento, nombre, email, telefono\n"
    "         FROM cliente ORDER BY nombre";
const std::string gastos =
    "SELECT id, fecha, descripcion, categoria, subtotal, iva_valor, retencion,\n"
    "                total, tipo_documento, estado_dian\n"
    "         FROM gasto ORDER BY fecha DESC LIMIT 200";
}  // namespace sql

OpenFile::~OpenFile() {
  ::close(fd_);
}

Reply text_reply(http::status status, std::string body) {
  Reply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

Reply json_reply(std::string body) {
  Reply r;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

Reply error_json(http::status status, std::string_view sentence, std::optional<std::string_view> detail) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("error");
  w.string(sentence);
  if (detail) {
    w.key("detalle");
    w.string(*detail);
  }
  w.end_object();
  Reply r = json_reply(std::move(out));
  r.status = status;
  return r;
}

namespace {

// What sets this run's tags apart from those of an earlier run, whose bodies a browser may still
// hold: serial numbers start again at every start.
std::uint64_t run_mark() {
  static const std::uint64_t mark = [] {
    std::random_device random;
    return (static_cast<std::uint64_t>(random()) << 32) ^ random() ^
           static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }();
  return mark;
}
std::atomic<std::uint64_t> kept_serial{0};

}  // namespace

KeptBody::KeptBody(std::string text)
    : text_(std::move(text)), serial_(kept_serial.fetch_add(1, std::memory_order_relaxed) + 1) {}

std::string KeptBody::tag(Coding coding) const {
  if (coding == Coding::identity) return fmt::format("\"{:016x}-{}\"", run_mark(), serial_);
  return fmt::format("\"{:016x}-{}-{}\"", run_mark(), serial_, coding_name(coding));
}

bool none_match_names(std::string_view value, std::string_view tag) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  if (value == "*") return true;
  // A list of ["W/"] quoted tags, separated by commas and blanks.
  std::size_t at = 0;
  for (;;) {
    while (at < value.size() && (blank(value[at]) || value[at] == ',')) ++at;
    if (at == value.size()) return false;
    if (value.substr(at, 2) == "W/") at += 2;
    if (at == value.size() || value[at] != '"') return false;
    const std::size_t end = value.find('"', at + 1);
    if (end == std::string_view::npos) return false;
    if (value.substr(at, end + 1 - at) == tag) return true;
    at = end + 1;
    while (at < value.size() && blank(value[at])) ++at;
    if (at < value.size() && value[at] != ',') return false;
  }
}

std::shared_ptr<const std::string> KeptBody::copy(Coding coding) const {
  std::lock_guard<std::mutex> hold(lock_);
  return slot(coding).text;
}

bool KeptBody::with_copy(Coding coding, Ready ready, const std::function<void()>& make) const {
  std::unique_lock<std::mutex> hold(lock_);
  Copy& c = slot(coding);
  if (c.text || c.failed) {
    auto text = c.text;
    hold.unlock();
    ready(std::move(text));
    return true;
  }
  c.waiting.push_back(std::move(ready));
  if (c.making) return false;
  c.making = true;
  hold.unlock();
  make();
  return false;
}

void KeptBody::done(Coding coding, std::string made) const {
  std::vector<Ready> waiting;
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Copy& c = slot(coding);
    c.making = false;
    if (made.empty()) {
      c.failed = true;
    } else {
      c.text = std::make_shared<const std::string>(std::move(made));
    }
    text = c.text;
    waiting.swap(c.waiting);
  }
  for (auto& ready : waiting) ready(text);
}

Reply busy_reply() {
  Reply r = error_json(http::status::service_unavailable, "El servidor está ocupado; intentá de nuevo en un momento.");
  r.headers.emplace_back(http::field::retry_after, "1");
  return r;
}

namespace {

Reply empty_reply(http::status status) {
  Reply r;
  r.status = status;
  return r;
}

// ---- read routes -----------------------------------------------------------------------------

Outcome api_health(const AppState&, const Request&) {
  return json_reply(std::string(kHealthBody));
}

enum class Shape { first_row, all_rows };

// The replies of the read routes, kept by each database thread for the one read-only connection
// it always uses, together with that connection's data version when the statement ran. A reply
// is served again only while the version has not moved: no commit of any connection, of this
// process or another, came in between, so the statement would give the same rows.
struct KeptReply {
  const std::string* statement = nullptr;
  sqlite3* db = nullptr;
  std::int64_t version = 0;
  std::shared_ptr<const KeptBody> body;
};

Reply kept_json_reply(std::shared_ptr<const KeptBody> body) {
  Reply r;
  r.content_type = "application/json";
  r.kept_body = std::move(body);
  return r;
}
struct KeptReplies {
  std::mutex lock;  // the owning thread's, but also forget_kept_replies'
  std::vector<KeptReply> replies;
};

// Every connection keeps its own replies (data versions are per connection), but while the data
// stands they are the same bytes: a new reply equal to the latest one of its statement shares that
// one's memory. All the kept replies together stay under kKeptShare times the largest one kept;
// past that every kept reply is dropped and keeping starts over.
constexpr std::size_t kKeptShare = 4;
std::atomic<std::size_t> kept_total{0};
struct LatestReply {
  const std::string* statement = nullptr;
  std::weak_ptr<const KeptBody> body;
};
std::mutex latest_lock;
std::vector<LatestReply>& latest_replies() {
  static std::vector<LatestReply> latest;
  return latest;
}

std::mutex kept_registry_lock;
std::vector<std::shared_ptr<KeptReplies>>& kept_registry() {
  static std::vector<std::shared_ptr<KeptReplies>> registry;
  return registry;
}

// The kept replies of the calling thread. Work taken from a network thread keeps its replies
// with that thread even when a pool runs it on the thread's own connection: the thread's next
// request on that connection must find them there.
const std::shared_ptr<KeptReplies>& kept_replies() {
  thread_local std::shared_ptr<KeptReplies> mine = [] {
    auto made = std::make_shared<KeptReplies>();
    std::lock_guard<std::mutex> hold(kept_registry_lock);
    kept_registry().push_back(made);
    return made;
  }();
  return mine;
}

// The connection's data version, read in a read transaction of its own before the statement: a
// commit landing between the two makes the kept reply newer than its version, never older.
std::optional<std::int64_t> data_version(const sqlite::Connection& db) {
  auto prepared = db.prepare_kept("PRAGMA data_version");
  if (!prepared || !prepared->statement || sqlite3_step(prepared->statement.get()) != SQLITE_ROW) {
    return std::nullopt;
  }
  return sqlite3_column_int64(prepared->statement.get(), 0);
}

// The body to keep for `statement`: the latest kept one when it holds the same bytes, else `body`
// itself, counted in the kept total (after dropping every kept reply when the total would pass
// `budget`).
std::shared_ptr<const KeptBody> body_to_keep(const std::string& statement, std::string body, std::size_t budget) {
  {
    std::lock_guard<std::mutex> hold(latest_lock);
    for (const auto& latest : latest_replies()) {
      if (latest.statement != &statement) continue;
      if (auto same = latest.body.lock(); same && same->text() == body) return same;
      break;
    }
  }
  if (kept_total.load(std::memory_order_relaxed) + body.size() > budget) forget_kept_replies();
  kept_total.fetch_add(body.size(), std::memory_order_relaxed);
  std::shared_ptr<const KeptBody> made(new KeptBody(std::move(body)), [](const KeptBody* gone) {
    kept_total.fetch_sub(gone->text().size(), std::memory_order_relaxed);
    delete gone;
  });
  std::lock_guard<std::mutex> hold(latest_lock);
  auto& latest = latest_replies();
  auto entry = std::find_if(latest.begin(), latest.end(), [&](const LatestReply& l) { return l.statement == &statement; });
  if (entry == latest.end()) {
    latest.push_back(LatestReply{&statement, made});
  } else {
    entry->body = made;
  }
  return made;
}

// One fixed statement on a read-only connection.
Outcome read_route(const AppState& state, const std::string& statement, Shape shape) {
  const std::size_t keep = state.kept_reply_bytes;
  std::shared_ptr<KeptReplies> mine = kept_replies();
  return Deferred{Deferred::Pool::read, [&statement, shape, keep, mine](const sqlite::Connection* db) -> Outcome {
                    std::optional<std::int64_t> version;
                    if (keep > 0) version = data_version(*db);
                    auto& kept = *mine;
                    auto find = [&] {
                      return std::find_if(kept.replies.begin(), kept.replies.end(), [&](const KeptReply& k) {
                        return k.statement == &statement && k.db == db->handle();
                      });
                    };
                    if (version) {
                      std::lock_guard<std::mutex> hold(kept.lock);
                      auto entry = find();
                      if (entry != kept.replies.end() && entry->version == *version) {
                        return kept_json_reply(entry->body);
                      }
                    }
                    Result<Rows> rows = query_to_json(*db, statement, {});
                    if (!rows) {
                      return error_json(http::status::internal_server_error, database_sentence(rows.message()),
                                        rows.message());
                    }
                    std::string body = shape == Shape::first_row ? (rows->empty() ? "null" : rows->row_json(0))
                                                                 : rows->to_json();
                    if (!version || body.size() > keep) return json_reply(std::move(body));
                    auto shared = body_to_keep(statement, std::move(body), keep * kKeptShare);
                    std::lock_guard<std::mutex> hold(kept.lock);
                    if (auto entry = find(); entry != kept.replies.end()) kept.replies.erase(entry);
                    kept.replies.push_back(KeptReply{&statement, db->handle(), *version, shared});
                    return kept_json_reply(std::move(shared));
                  },
                  statement, keep > 0};
}

Outcome api_empresa(const AppState& s, const Request&) {
  return read_route(s, sql::empresa, Shape::first_row);
}
Outcome api_facturas(const AppState& s, const Request&) {
  return read_route(s, sql::facturas, Shape::all_rows);
}
Outcome api_productos(const AppState& s, const Request&) {
  return read_route(s, sql::productos, Shape::all_rows);
}
Outcome api_clientes(const AppState& s, const Request&) {
  return read_route(s, sql::clientes, Shape::all_rows);
}
Outcome api_gastos(const AppState& s, const Request&) {
  return read_route(s, sql::gastos, Shape::all_rows);
}

// ---- route table -----------------------------------------------------------------------------

using Handler = Outcome (*)(const AppState&, const Request&);

struct Route {
  std::string_view path;
  http::verb method;
  Handler handler;
  bool keyed = false;  // asks for the API key: pages of other origins may call it
  std::size_t body = 0;  // the most bytes of body it takes (0: it takes none)
};

constexpr std::array<Route, 14> kRoutes{{
    {"/api/health", http::verb::get, api_health},
    {"/api/empresa", http::verb::get, api_empresa},
    {"/api/facturas", http::verb::get, api_facturas},
    {"/api/productos", http::verb::get, api_productos},
    {"/api/clientes", http::verb::get, api_clientes},
    {"/api/gastos", http::verb::get, api_gastos},
    {"/api/query", http::verb::post, api_query, true, kMaxBodyBytes},
    {"/api/execute", http::verb::post, api_execute, true, kMaxBodyBytes},
    {"/api/factus/emitir", http::verb::post, api_factus_emitir, true, kMaxBodyBytes},
    {"/api/factus/estado", http::verb::post, api_factus_estado, true, kMaxBodyBytes},
    {"/api/carta", http::verb::get, api_carta},
    {"/api/carta/pedido", http::verb::post, api_carta_pedido, false, kGuestOrderBytes},
    {"/download/", http::verb::get, download_page},
    {"/download/index.html", http::verb::get, download_page},
}};

// The route that serves `path` (each path has one), or none.
const Route* route_of(std::string_view path) {
  const auto found = std::find_if(kRoutes.begin(), kRoutes.end(), [&](const Route& r) { return r.path == path; });
  return found == kRoutes.end() ? nullptr : &*found;
}

// The Host a request was sent to is one of this server's names. HTTP/1.0 may leave it out (no
// browser does); HTTP/1.1 must send one, and only one.
bool own_host(const http::request_header<>& message, const asio::ip::address& local, const AllowedHosts& hosts) {
  const auto count = message.count(http::field::host);
  if (count == 0) return message.version() == 10;
  if (count > 1) return false;
  return hosts.allows_host(to_std(message[http::field::host]), local);
}

// An `origin` naming a page of this server, under any of its names: the pages it serves. Any other
// value (another host or port, "null" from a sandboxed frame or a file) is a page of another site.
bool own_origin(const http::request_header<>& message, const asio::ip::address& local, const AllowedHosts& hosts) {
  auto origin = message.find(http::field::origin);
  if (origin == message.end()) return true;  // not sent by a page of another origin
  auto host = message.find(http::field::host);
  if (host == message.end()) return false;
  return hosts.allows_origin(to_std(origin->value()), to_std(host->value()), local);
}

// 403 with its sentence: JSON as the API's other refusals under /api/, plain text for a person
// who opened a page.
Reply forbidden(std::string_view path, std::string_view sentence) {
  if (path.rfind("/api/", 0) == 0) {
    return error_json(http::status::forbidden, sentence);
  }
  return text_reply(http::status::forbidden, std::string(sentence));
}

Reply method_not_allowed(std::string allow) {
  Reply r = empty_reply(http::status::method_not_allowed);
  r.headers.emplace_back(http::field::allow, std::move(allow));
  return r;
}

}  // namespace

void forget_kept_replies() {
  std::lock_guard<std::mutex> hold(kept_registry_lock);
  for (auto& kept : kept_registry()) {
    std::lock_guard<std::mutex> hold_kept(kept->lock);
    kept->replies.clear();
    kept->replies.shrink_to_fit();
  }
}

Router::Router(AppState state, std::optional<fs::path> web_root)
    : state_(std::move(state)), web_root_(std::move(web_root)) {}

bool keyed_route(std::string_view target) {
  const auto path = request_path(target);
  const Route* route = path ? route_of(*path) : nullptr;
  return route != nullptr && route->keyed;
}

// What the header decides, and who answers when it lets the request through: the route's
// handler, or (none) the web folder.
struct Router::Decision {
  Admission admission;
  Handler handler = nullptr;
};

Router::Admission Router::admit(const http::request_header<>& header, const asio::ip::address& local) const {
  return decide(header, local).admission;
}

Outcome Router::route(const Request& request) const {
  Decision decision = decide(request.message, request.local);
  if (decision.admission.reply) return std::move(*decision.admission.reply);
  if (decision.handler != nullptr) return decision.handler(state_, request);
  return static_file(request);
}

Router::Decision Router::decide(const http::request_header<>& message, const asio::ip::address& local) const {
  auto answer = [](Reply reply) { return Decision{Admission{std::move(reply)}}; };
  // The path as the web folder reads it too: "/%61pi/nope", "//api/nope" and "/./api/nope" are
  // "/api/nope", so what is an API path is decided once, on what it names, and no spelling of an
  // API path reaches the start page.
  const std::optional<std::string> read_path = request_path(to_std(message.target()));
  const std::string_view path = read_path ? std::string_view(*read_path) : to_std(message.target());
  const Route* route = read_path ? route_of(path) : nullptr;
  const bool keyed = route != nullptr && route->keyed;
  // Only under its own names: a page of another site whose name was made to resolve to this
  // server must be refused before anything else, keyed routes included.
  if (!own_host(message, local, *state_.hosts)) return answer(forbidden(path, kOtherHost));
  // What needs no key answers only the pages this server serves: a page of another origin open on
  // a device of the shop's network must not read customers or costs, nor place orders.
  if (!keyed && !own_origin(message, local, *state_.hosts)) return answer(forbidden(path, kOtherOrigin));
  // A target that names no path (an encoded "/", a ".." above the root, a malformed escape) is
  // neither a route nor a page.
  if (!read_path) return answer(empty_reply(http::status::not_found));
  // The API's paths are never the web app's: a client that asks for one that does not exist is
  // told so, whatever its method, rather than handed the start page as if it had data.
  if (route == nullptr && path.starts_with("/api/")) {
    return answer(error_json(http::status::not_found, fmt::format("No existe la ruta {} en este servidor.", path)));
  }
  if (message.method() == http::verb::options) {
    Reply r;
    // A preflight is approved only for the keyed routes, which check the key anyway.
    if (keyed) {
      r.headers.emplace_back(http::field::access_control_allow_methods, "*");
      r.headers.emplace_back(http::field::access_control_allow_headers, "*");
    }
    return answer(std::move(r));
  }

  if (route != nullptr) {
    bool allowed = message.method() == route->method ||
                   (route->method == http::verb::get && message.method() == http::verb::head);
    if (!allowed) return answer(method_not_allowed(route->method == http::verb::get ? "GET,HEAD" : "POST"));
    // The key before anything else: a client without it learns nothing of what the route reads,
    // and none of its body is waited for or held.
    if (route->keyed && !check_api_key(message, state_.token)) return answer(unauthorized());
    return Decision{Admission{std::nullopt, route->body}, route->handler};
  }

  if (!web_root_) return answer(empty_reply(http::status::not_found));
  if (message.method() != http::verb::get && message.method() != http::verb::head) {
    return answer(method_not_allowed("GET,HEAD"));
  }
  return Decision{};
}

Reply Router::static_file(const Request& request) const {
  const auto& message = request.message;
  StaticTarget target = resolve_static(*web_root_, to_std(message.target()));
  const std::string_view cache_control = cache_control_for(*web_root_, target);
  switch (target.kind) {
    case StaticTarget::Kind::forbidden:
    case StaticTarget::Kind::missing:
      return empty_reply(http::status::not_found);
    case StaticTarget::Kind::redirect: {
      Reply r = empty_reply(http::status::temporary_redirect);
      r.headers.emplace_back(http::field::location, target.location);
      return r;
    }
    case StaticTarget::Kind::fallback:
      target.file = *web_root_ / "index.html";
      break;
    case StaticTarget::Kind::file:
      break;
  }

  std::shared_ptr<OpenFile> file;
  std::uint64_t size = 0;
  Reply r;
  r.content_type = std::string(content_type_for(target.file));

  // The build leaves brotli and gzip copies beside the files worth compressing: a browser that
  // takes one gets it instead (not for byte ranges, which count the file's own bytes).
  // Only the copy to be sent is opened; the others are only looked at (one stat), for Vary.
  const auto accept = message.find(http::field::accept_encoding);
  const bool may_take = accept != message.end() && message.find(http::field::range) == message.end();
  bool has_copy = false;
  bool sent_copy = false;
  for (const auto& [coding, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
    if (has_copy && (sent_copy || !may_take)) break;
    fs::path copy = target.file;
    copy += suffix;
    if (sent_copy || !may_take || !accepts_encoding(to_std(accept->value()), coding)) {
      struct stat copy_info {};
      if (::stat(copy.c_str(), &copy_info) == 0 && S_ISREG(copy_info.st_mode)) has_copy = true;
      continue;
    }
    const int copy_fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy_fd < 0) continue;
    auto copy_file = std::make_shared<OpenFile>(copy_fd);
    struct stat copy_info {};
    if (::fstat(copy_fd, &copy_info) != 0 || !S_ISREG(copy_info.st_mode)) continue;
    has_copy = true;
    sent_copy = true;
    file = std::move(copy_file);
    size = static_cast<std::uint64_t>(copy_info.st_size);
    r.headers.emplace_back(http::field::content_encoding, coding);
  }
  // The file itself gives the date either way, but is opened only when it is what goes out.
  struct stat info {};
  if (sent_copy) {
    if (::stat(target.file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return empty_reply(http::status::not_found);
  } else {
    const int fd = ::open(target.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return empty_reply(http::status::not_found);
    file = std::make_shared<OpenFile>(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return empty_reply(http::status::not_found);
    size = static_cast<std::uint64_t>(info.st_size);
  }
  const std::time_t modified = info.st_mtim.tv_sec;
  if (has_copy) r.headers.emplace_back(http::field::vary, "accept-encoding");
  r.headers.emplace_back(http::field::last_modified, format_http_date(modified));
  // Also on 304 and 206 replies: a revalidated copy takes its lifetime from them.
  r.headers.emplace_back(http::field::cache_control, std::string(cache_control));
  r.headers.emplace_back(http::field::accept_ranges, "bytes");

  if (auto since = message.find(http::field::if_unmodified_since); since != message.end()) {
    auto when = parse_http_date(to_std(since->value()));
    if (when && modified > *when) {
      Reply failed = empty_reply(http::status::precondition_failed);
      return failed;
    }
  }
  if (auto since = message.find(http::field::if_modified_since); since != message.end()) {
    auto when = parse_http_date(to_std(since->value()));
    if (when && modified <= *when) {
      r.status = http::status::not_modified;
      r.content_type.clear();
      return r;
    }
  }

  FileBody body{file, 0, size};
  if (auto range = message.find(http::field::range); range != message.end()) {
    RangeRequest wanted = parse_range(to_std(range->value()), size);
    if (wanted.kind == RangeRequest::Kind::unsatisfiable) {
      Reply refused = empty_reply(http::status::range_not_satisfiable);
      refused.headers.emplace_back(http::field::content_range, fmt::format("bytes */{}", size));
      return refused;
    }
    if (wanted.kind == RangeRequest::Kind::partial) {
      r.status = http::status::partial_content;
      r.headers.emplace_back(http::field::content_range,
                             fmt::format("bytes {}-{}/{}", wanted.range.first, wanted.range.last, size));
      body.offset = wanted.range.first;
      body.length = wanted.range.last - wanted.range.first + 1;
    }
  }
  r.file = std::move(body);
  return r;
}

}  // namespace qelo::server
