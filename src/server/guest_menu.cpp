#include "server/guest_menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "common/utf8.h"

namespace qelo::server::guest {

namespace {

using sqlite::Value;

// The web app's own limits and texts for a guest's order (its public-order command): a guest
// sees the same sentence whichever runtime took the order.
constexpr std::size_t kMaxMesa = 60;
constexpr std::size_t kMaxNombre = 120;
constexpr std::size_t kMaxTelefono = 40;
constexpr std::size_t kMaxDireccion = 200;
constexpr std::size_t kMaxNota = 500;
constexpr std::size_t kMaxNotaCocina = 200;
constexpr std::size_t kMaxLineas = 100;
constexpr std::int64_t kMaxCantidad = 999;
constexpr std::size_t kMaxOpciones = 50;
// One order's total as the account charges it (VAT and delivery fee included): a table's big
// night is well under it; past it, staff take the order themselves.
constexpr double kMaxTotal = 5'000'000;
// Guest accounts that staff have not taken up yet, per table and, apart, those without a table
// (deliveries, or a table name the shop does not have): a phone may not bury the kitchen.
constexpr std::int64_t kMaxEsperandoPorMesa = 10;
constexpr std::int64_t kMaxEsperandoSinMesa = 20;

constexpr std::string_view kFaltaMesa = "Indicá el número de mesa.";
constexpr std::string_view kFaltanDatos = "Completá nombre, teléfono y dirección para el domicilio.";
constexpr std::string_view kPedidoVacio = "Tu pedido está vacío.";
constexpr std::string_view kDescripcionEnvio = "Envío a domicilio";
const std::string kPedidoMuyGrande = fmt::format("Un pedido tiene como máximo {} líneas.", kMaxLineas);
const std::string kCantidadNoValida =
    fmt::format("Cada cantidad debe ser un número entero entre 1 y {}.", kMaxCantidad);
// "$ 5.000.000" as the page writes money (a no-break space after the sign).
const std::string kTotalMuyAlto =
    "Un pedido desde la carta puede sumar hasta $\u00a05.000.000. Para uno más grande, hablá con el mesero.";
constexpr std::string_view kMesaConPedidosEsperando = "Esta mesa ya tiene varios pedidos esperando: llamá al mesero.";
constexpr std::string_view kPedidosEsperando = "Ya hay varios pedidos esperando: llamá al mesero.";
constexpr std::string_view kProductoNoDisponible =
    "Un producto de tu pedido ya no está disponible. Recargá la carta.";

std::string agotado(const std::string& nombre) {
  return fmt::format("{} está agotado.", nombre);
}
std::string opcion_no_disponible(const std::string& nombre) {
  return fmt::format("Una opción de {} ya no está disponible. Recargá la carta.", nombre);
}
std::string falta_opcion(const std::string& nombre, const std::string& grupo) {
  return fmt::format("Elegí {} para {}.", grupo, nombre);
}
std::string opciones_no_validas(const std::string& nombre) {
  return fmt::format("Las opciones de {} no son válidas. Recargá la carta.", nombre);
}

// The catalogue's module keys: a stored list with none of them means the vertical's preset.
const std::set<std::string, std::less<>> kModulos = {
    "pos",      "mesas",    "cocina",    "facturas", "cotizaciones", "recurrentes", "cartera",
    "gastos",   "por_pagar", "clientes", "productos", "inventario",  "caja",        "banco",
    "nomina",   "reportes", "certificados", "resoluciones"};
const std::set<std::string, std::less<>> kVerticales = {"restaurante", "tienda_barrio", "retail", "servicios",
                                                         "general"};

Refusal refused(std::string_view text) {
  return Refusal{Refusal::Kind::refused, std::string(text)};
}
Refusal failed(std::string text) {
  return Refusal{Refusal::Kind::failed, std::move(text)};
}

// One statement with its parameters bound, stepped row by row.
class Query {
 public:
  Query(const sqlite::Connection& db, std::string_view sql, std::initializer_list<Value> args) : db_(db) {
    auto prepared = db.prepare(sql);
    if (!prepared || !prepared->statement) {
      error_ = prepared ? "sentencia vacía" : prepared.message();
      return;
    }
    statement_ = std::move(prepared->statement);
    int index = 1;
    for (const auto& arg : args) {
      if (int rc = sqlite::bind(statement_.get(), index++, arg); rc != SQLITE_OK) {
        error_ = db.message(rc);
        return;
      }
    }
  }

  // True on a row; false at the end or on a failure (see `error`).
  bool next() {
    if (!error_.empty() || !statement_) return false;
    int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) error_ = db_.message(rc);
    return false;
  }

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
  double real(int column) const { return sqlite3_column_double(statement_.get(), column); }
  bool is_null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }
  std::string text(int column) const {
    const auto* p = sqlite3_column_text(statement_.get(), column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
             : std::string();
  }
  std::optional<std::string> optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
  }

  const std::string& error() const { return error_; }

 private:
  const sqlite::Connection& db_;
  sqlite::Statement statement_;
  std::string error_;
};

// A statement that returns no rows; its error text, empty on success.
std::string run(const sqlite::Connection& db, std::string_view sql, std::initializer_list<Value> args) {
  Query q(db, sql, args);
  q.next();
  return q.error();
}

struct Company {
  std::int64_t id = 0;
};

// Whether a company's modules include table service: its stored list when it names any module
// of the catalogue, else its vertical's preset (only the restaurant's has it).
bool has_table_service(const std::optional<std::string>& modulos, const std::string& tipo,
                       const std::optional<std::string>& subtipo) {
  if (modulos && !modulos->empty()) {
    auto list = json::parse(*modulos);
    if (list && list->is_array()) {
      bool any = false;
      bool mesas = false;
      for (const auto& key : *list) {
        if (!key.is_string()) continue;
        const auto& k = key.get_ref<const std::string&>();
        if (kModulos.count(k) != 0) any = true;
        if (k == "mesas") mesas = true;
      }
      if (any) return mesas;
    }
  }
  const std::string vertical =
      subtipo && kVerticales.count(*subtipo) != 0 ? *subtipo : (kVerticales.count(tipo) != 0 ? tipo : "general");
  return vertical == "restaurante";
}

// The company guests order from: the active one (the stored setting, else the oldest company, as
// the app resolves it), and only while it offers table service.
Outcome<Company> menu_company(const sqlite::Connection& db) {
  Query q(db,
          "SELECT e.id, e.tipo_negocio, e.subtipo_negocio, e.modulos FROM empresa e "
          "ORDER BY (CAST(e.id AS TEXT) = (SELECT valor FROM configuracion WHERE clave = 'empresa_activa_id')) "
          "DESC, e.id LIMIT 1",
          {});
  if (!q.next()) {
    if (!q.error().empty()) return failed(q.error());
    return Refusal{Refusal::Kind::not_available, std::string(kNotAvailable)};
  }
  Company company{q.integer(0)};
  if (!has_table_service(q.optional_text(3), q.text(1), q.optional_text(2))) {
    return Refusal{Refusal::Kind::not_available, std::string(kNotAvailable)};
  }
  return company;
}

void write_money(json::Writer& w, double v) {
  // As the page's own JSON writes amounts: whole pesos without a fraction.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9007199254740992.0) {
    w.signed_integer(static_cast<std::int64_t>(v));
  } else {
    w.number(v);
  }
}

// A member whose value is a text or null.
void write_optional(json::Writer& w, std::string_view key, const std::optional<std::string>& s) {
  w.key(key);
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

// The menu settings the page reads, by key; null when not stored.
constexpr std::array<std::string_view, 6> kConfigKeys = {"carta_color", "carta_slogan_pre", "carta_slogan",
                                                         "carta_sub",   "carta_envio",      "carta_envio_gratis"};

std::optional<std::string> setting(const sqlite::Connection& db, std::string_view key, std::string& error) {
  Query q(db, "SELECT valor FROM configuracion WHERE clave = ?1", {std::string(key)});
  if (!q.next()) {
    error = q.error();
    return std::nullopt;
  }
  return q.optional_text(0);
}

// Trimmed as the page trims what the guest typed, so that a text the page takes for empty is
// empty here too.
std::string trim(std::string_view s) {
  return std::string(utf8::trim(s));
}

// A stored amount as the menu settings read it: missing is the default, empty is 0, and a text
// that is no number is taken as not stored.
double amount(const std::optional<std::string>& stored, double fallback) {
  if (!stored) return fallback;
  std::string t = trim(*stored);
  if (t.empty()) return 0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return fallback;
  return v;
}

// UTF-16 code units, as the page counts a text's length.
std::size_t text_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// A text the guest typed: trimmed, null when empty, refused when too long or not a text.
std::variant<std::optional<std::string>, Refusal> guest_text(const json::Value& body, const char* key,
                                                              std::string_view field, std::size_t max) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return refused(fmt::format("{} no es un texto válido.", field));
  std::string t = trim(it->get_ref<const std::string&>());
  if (text_length(t) > max) return refused(fmt::format("{} admite como máximo {} caracteres.", field, max));
  if (t.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(t));
}

struct Line {
  std::int64_t producto_id = 0;
  std::string descripcion;
  std::int64_t cantidad = 0;
  double precio_unitario = 0;
  double iva_tarifa = 0;
  std::optional<std::string> modificadores;  // the JSON list, or none
  std::optional<std::string> nota_cocina;
};

bool is_id(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= 9007199254740991ULL;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= 9007199254740991LL;
  if (v.is_number_float()) {
    double d = v.get<double>();
    return d >= 1 && d <= 9007199254740991.0 && d == std::floor(d);
  }
  return false;
}
std::int64_t as_id(const json::Value& v) {
  return v.is_number_float() ? static_cast<std::int64_t>(v.get<double>()) : v.get<std::int64_t>();
}

struct Offered {
  std::optional<std::int64_t> opcion_id;
  std::string nombre;
  double precio_extra = 0;
  std::int64_t grupo_id = 0;
  std::string grupo;
  std::int64_t min = 0;
  std::int64_t max = 1;
};

// One cart line read again from the database: price, VAT, name and options as they are now.
// Only the members the menu page sends: anything else (a price, a description, a company) is a
// forged order, refused rather than ignored.
bool only_members(const json::Value& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& member : object.items()) {
    if (std::find(allowed.begin(), allowed.end(), member.key()) == allowed.end()) return false;
  }
  return true;
}

std::variant<Line, Refusal> line_from_db(const sqlite::Connection& db, std::int64_t empresa, const json::Value& item) {
  if (!item.is_object()) return refused(kProductoNoDisponible);
  if (!only_members(item, {"producto_id", "cantidad", "opciones", "nota_cocina"})) return refused(kPedidoNoValido);
  auto producto_it = item.find("producto_id");
  if (producto_it == item.end() || !is_id(*producto_it)) return refused(kProductoNoDisponible);
  auto cantidad_it = item.find("cantidad");
  if (cantidad_it == item.end() || !cantidad_it->is_number()) return refused(kCantidadNoValida);
  const double cantidad_d = cantidad_it->get<double>();
  if (cantidad_d != std::floor(cantidad_d) || cantidad_d < 1 || cantidad_d > static_cast<double>(kMaxCantidad)) {
    return refused(kCantidadNoValida);
  }

  Query p(db,
          "SELECT p.id, p.nombre, p.precio_venta, COALESCE(i.tarifa, 0), p.activo, p.inventariable, p.stock "
          "FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id WHERE p.id = ?1 AND p.empresa_id = ?2",
          {as_id(*producto_it), empresa});
  if (!p.next()) {
    if (!p.error().empty()) return failed(p.error());
    return refused(kProductoNoDisponible);
  }
  Line line;
  line.producto_id = p.integer(0);
  const std::string nombre = p.text(1);
  const double precio = p.real(2);
  line.iva_tarifa = p.real(3);
  // For sale: active and with a price (an ingredient kept at price 0 is inventory only).
  if (p.integer(4) != 1 || !(precio > 0)) return refused(kProductoNoDisponible);
  if (p.integer(5) == 1 && p.real(6) <= 0) return refused(agotado(nombre));
  line.cantidad = static_cast<std::int64_t>(cantidad_d);

  std::optional<std::vector<std::int64_t>> ids;
  if (auto it = item.find("opciones"); it != item.end() && !it->is_null()) {
    if (!it->is_array() || it->size() > kMaxOpciones) return refused(opciones_no_validas(nombre));
    ids.emplace();
    for (const auto& v : *it) {
      if (!is_id(v)) return refused(opciones_no_validas(nombre));
      ids->push_back(as_id(v));
    }
    if (std::set<std::int64_t>(ids->begin(), ids->end()).size() != ids->size()) {
      return refused(opcion_no_disponible(nombre));
    }
  }

  // The options the product offers now: active options of its active linked groups. Read also
  // when none were sent, since a group may ask for at least one.
  std::vector<Offered> offered;
  Query o(db,
          "SELECT o.id, o.nombre, o.precio_extra, g.id, g.nombre, g.min_seleccion, g.max_seleccion "
          "FROM modificador_grupo g "
          "JOIN producto_modificador_grupo pg ON pg.grupo_id = g.id AND pg.producto_id = ?1 "
          "LEFT JOIN modificador o ON o.grupo_id = g.id AND o.activo = 1 "
          "WHERE g.activo = 1 AND g.empresa_id = ?2 ORDER BY g.id, o.orden, o.id",
          {line.producto_id, empresa});
  while (o.next()) {
    offered.push_back(Offered{o.is_null(0) ? std::nullopt : std::optional<std::int64_t>(o.integer(0)), o.text(1),
                              o.real(2), o.integer(3), o.text(4), o.integer(5), o.integer(6)});
  }
  if (!o.error().empty()) return failed(o.error());

  std::string chosen_json = "[";
  std::string chosen_names;
  double surcharge = precio;
  std::map<std::int64_t, std::int64_t> per_group;
  for (std::int64_t id : ids.value_or(std::vector<std::int64_t>{})) {
    auto found = std::find_if(offered.begin(), offered.end(), [&](const Offered& x) { return x.opcion_id == id; });
    if (found == offered.end()) return refused(opcion_no_disponible(nombre));
    ++per_group[found->grupo_id];
    surcharge += found->precio_extra;
    if (chosen_json.size() > 1) chosen_json += ",";
    std::string element;
    json::Writer w(element);
    w.begin_object();
    w.key("grupo");
    w.string(found->grupo);
    w.key("nombre");
    w.string(found->nombre);
    w.key("precio");
    write_money(w, found->precio_extra);
    w.end_object();
    chosen_json += element;
    if (!chosen_names.empty()) chosen_names += ", ";
    chosen_names += found->nombre;
  }
  chosen_json += "]";
  std::set<std::int64_t> seen;
  for (const auto& g : offered) {
    if (!seen.insert(g.grupo_id).second) continue;
    const std::int64_t n = per_group.count(g.grupo_id) ? per_group[g.grupo_id] : 0;
    if (n < g.min) return refused(falta_opcion(nombre, g.grupo));
    if (n > g.max) return refused(opcion_no_disponible(nombre));
  }

  line.descripcion = chosen_names.empty() ? nombre : fmt::format("{} ({})", nombre, chosen_names);
  line.precio_unitario = round_cents(surcharge);
  if (ids) line.modificadores = chosen_json;
  auto nota = guest_text(item, "nota_cocina", "La nota del plato", kMaxNotaCocina);
  if (auto* r = std::get_if<Refusal>(&nota)) return std::move(*r);
  line.nota_cocina = std::get<0>(std::move(nota));
  return line;
}

struct LineFigures {
  double subtotal;
  double iva;
};

// One line without discount, through the invoice line rule.
LineFigures figures(double cantidad, double precio, double tarifa) {
  const double subtotal = round_cents(std::max(0.0, cantidad) * std::max(0.0, precio));
  return {subtotal, round_cents(subtotal * std::max(0.0, tarifa) / 100)};
}

struct Totals {
  double subtotal = 0;
  double impuestos = 0;
  double total = 0;
};

Totals totals_of(const std::vector<std::array<double, 3>>& lines) {
  double subtotal = 0;
  double impuestos = 0;
  for (const auto& [cantidad, precio, tarifa] : lines) {
    auto f = figures(cantidad, precio, tarifa);
    subtotal += f.subtotal;
    impuestos += f.iva;
  }
  Totals t{round_cents(subtotal), round_cents(impuestos), 0};
  t.total = round_cents(t.subtotal + t.impuestos);
  return t;
}

std::string account_note(const std::optional<std::string>& nombre, const std::optional<std::string>& telefono,
                         const std::optional<std::string>& direccion, const std::optional<std::string>& mesa_no_encontrada,
                         const std::optional<std::string>& nota) {
  std::vector<std::string> parts;
  if (nombre) parts.push_back("Cliente: " + *nombre);
  if (telefono) parts.push_back("Tel: " + *telefono);
  if (direccion) parts.push_back("Dir: " + *direccion);
  if (mesa_no_encontrada) parts.push_back("Mesa: " + *mesa_no_encontrada);
  if (nota) parts.push_back(*nota);
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

Value text_or_null(const std::optional<std::string>& s) {
  if (s) return *s;
  return std::monostate{};
}

// The guest accounts of a table (or, without one, those without a table) that staff have not
// taken up yet: still as the guest left them (in the kitchen, no waiter), with dishes still being
// prepared, and none that the kitchen has marked ready or handed over. Charged, cancelled or
// otherwise moved on by staff, or emptied of its dishes, an account no longer counts.
Outcome<std::int64_t> guest_accounts_waiting(const sqlite::Connection& db, std::int64_t empresa,
                                             std::optional<std::int64_t> mesa) {
  Query q(db,
          "SELECT COUNT(*) FROM orden o WHERE o.empresa_id = ?1 AND o.mesa_id IS ?2 AND o.canal = 'web' "
          "AND o.estado = 'en_cocina' AND o.mesero_id IS NULL "
          "AND EXISTS (SELECT 1 FROM orden_item i WHERE i.orden_id = o.id AND i.estado_cocina = 'preparando') "
          "AND NOT EXISTS (SELECT 1 FROM orden_item i WHERE i.orden_id = o.id AND i.enviado_at IS NOT NULL "
          "AND i.estado_cocina <> 'preparando')",
          {empresa, mesa ? Value(*mesa) : Value(std::monostate{})});
  if (!q.next()) return failed(q.error().empty() ? std::string("sin resultado") : q.error());
  return q.integer(0);
}

// The order's writes, inside the transaction the caller opened.
Outcome<std::int64_t> write_order(const sqlite::Connection& db, const json::Value& body) {
  auto company = menu_company(db);
  if (auto* r = std::get_if<Refusal>(&company)) return std::move(*r);
  const std::int64_t empresa = std::get<Company>(company).id;
  if (!body.is_object() ||
      !only_members(body, {"tipo", "mesaNombre", "cliente_nombre", "cliente_telefono", "direccion", "nota", "items"})) {
    return refused(kPedidoNoValido);
  }

  auto tipo_it = body.find("tipo");
  const bool mesa = tipo_it != body.end() && tipo_it->is_string() && tipo_it->get_ref<const std::string&>() == "mesa";
  std::optional<std::string> mesa_nombre, nombre, telefono, direccion, nota;
  struct Field {
    std::optional<std::string>* into;
    const char* key;
    std::string_view label;
    std::size_t max;
    bool wanted;
  };
  for (const Field& f : {Field{&mesa_nombre, "mesaNombre", "El número de mesa", kMaxMesa, mesa},
                         Field{&nombre, "cliente_nombre", "El nombre", kMaxNombre, true},
                         Field{&telefono, "cliente_telefono", "El teléfono", kMaxTelefono, true},
                         Field{&direccion, "direccion", "La dirección", kMaxDireccion, !mesa},
                         Field{&nota, "nota", "La nota", kMaxNota, true}}) {
    if (!f.wanted) continue;
    auto read = guest_text(body, f.key, f.label, f.max);
    if (auto* r = std::get_if<Refusal>(&read)) return std::move(*r);
    *f.into = std::get<0>(std::move(read));
  }
  if (mesa && !mesa_nombre) return refused(kFaltaMesa);
  if (!mesa && (!nombre || !telefono || !direccion)) return refused(kFaltanDatos);
  auto items = body.find("items");
  if (items == body.end() || !items->is_array() || items->empty()) return refused(kPedidoVacio);
  if (items->size() > kMaxLineas) return refused(kPedidoMuyGrande);

  std::vector<Line> lines;
  for (const auto& item : *items) {
    auto line = line_from_db(db, empresa, item);
    if (auto* r = std::get_if<Refusal>(&line)) return std::move(*r);
    lines.push_back(std::get<Line>(std::move(line)));
  }

  std::vector<std::array<double, 3>> new_lines;
  for (const auto& l : lines) new_lines.push_back({static_cast<double>(l.cantidad), l.precio_unitario, l.iva_tarifa});
  // The fee the guest was shown: only for delivery, while 0 < the lines' total < the threshold.
  double fee = 0;
  if (!mesa) {
    std::string error;
    const double envio = amount(setting(db, "carta_envio", error), 3000);
    const double gratis = amount(setting(db, "carta_envio_gratis", error), 30000);
    if (!error.empty()) return failed(error);
    const double subtotal = totals_of(new_lines).total;
    fee = subtotal > 0 && subtotal < gratis ? std::max(0.0, envio) : 0;
  }
  {
    auto with_fee = new_lines;
    if (fee > 0) with_fee.push_back({1, fee, 0});
    if (totals_of(with_fee).total > kMaxTotal) return refused(kTotalMuyAlto);
  }

  std::optional<std::int64_t> mesa_id;
  if (mesa_nombre) {
    Query q(db, "SELECT id FROM mesa WHERE empresa_id = ?1 AND nombre = ?2 ORDER BY id LIMIT 1", {empresa, *mesa_nombre});
    if (q.next()) mesa_id = q.integer(0);
    if (!q.error().empty()) return failed(q.error());
  }
  {
    auto waiting = guest_accounts_waiting(db, empresa, mesa_id);
    if (auto* r = std::get_if<Refusal>(&waiting)) return std::move(*r);
    if (std::get<std::int64_t>(waiting) >= (mesa_id ? kMaxEsperandoPorMesa : kMaxEsperandoSinMesa)) {
      return refused(mesa_id ? kMesaConPedidosEsperando : kPedidosEsperando);
    }
  }
  const std::string note = account_note(nombre, telefono, direccion,
                                        mesa_nombre && !mesa_id ? mesa_nombre : std::nullopt, nota);

  // Always an account of its own on the web channel, even where the table has one open: a guest
  // never adds to what staff are serving or charging, nor changes its state or note.
  if (auto e = run(db, "INSERT INTO orden (empresa_id, mesa_id, tipo, canal, nota) VALUES (?1, ?2, ?3, 'web', ?4)",
                   {empresa, mesa_id ? Value(*mesa_id) : Value(std::monostate{}),
                    std::string(mesa ? "mesa" : "domicilio"), note.empty() ? Value(std::monostate{}) : Value(note)});
      !e.empty()) {
    return failed(e);
  }
  const std::int64_t orden = sqlite3_last_insert_rowid(db.handle());

  constexpr std::string_view insert_line =
      "INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, "
      "modificadores, nota_cocina, curso, estado_cocina, enviado_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, CASE WHEN ?9 = 'preparando' THEN datetime('now') END)";
  for (const auto& l : lines) {
    auto e = run(db, insert_line,
                 {orden, l.producto_id, l.descripcion, l.cantidad, l.precio_unitario,
                  l.iva_tarifa, text_or_null(l.modificadores), text_or_null(l.nota_cocina), std::string("preparando")});
    if (!e.empty()) return failed(e);
  }
  if (fee > 0) {
    // No kitchen work: the line goes on the account already handed over.
    auto e = run(db, insert_line,
                 {orden, std::monostate{}, std::string(kDescripcionEnvio), std::int64_t{1}, fee, 0.0, std::monostate{},
                  std::monostate{}, std::string("entregado")});
    if (!e.empty()) return failed(e);
  }

  if (auto e = run(db, "UPDATE orden SET estado = 'en_cocina', updated_at = CURRENT_TIMESTAMP WHERE id = ?1", {orden});
      !e.empty()) {
    return failed(e);
  }

  // The account's stored totals from all its current lines and its tip percent.
  std::vector<std::array<double, 3>> all;
  {
    Query q(db,
            "SELECT cantidad, precio_unitario, iva_tarifa FROM orden_item WHERE orden_id = ?1 AND estado_cocina != 'anulado'",
            {orden});
    while (q.next()) all.push_back({q.real(0), q.real(1), q.real(2)});
    if (!q.error().empty()) return failed(q.error());
  }
  double pct = 0;
  {
    Query q(db, "SELECT propina_pct FROM orden WHERE id = ?1", {orden});
    if (q.next()) pct = q.real(0);
    if (!q.error().empty()) return failed(q.error());
  }
  const Totals t = totals_of(all);
  const double propina = round_cents(t.total * std::max(0.0, std::isfinite(pct) ? pct : 0.0) / 100);
  if (auto e = run(db,
                   "UPDATE orden SET subtotal = ?2, impuestos_total = ?3, total = ?4, propina = ?5, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1",
                   {orden, t.subtotal, t.impuestos, t.total, propina});
      !e.empty()) {
    return failed(e);
  }
  return orden;
}

// The web app's catalogue search folds letter case the same in memory and in SQL: A to Z (what
// SQLite's lower() folds) and the capitals of Spanish. `expr` folded so.
std::string folded(std::string_view expr) {
  std::string sql(expr);
  for (const auto& [grande, chica] : {std::pair{"Á", "á"}, std::pair{"É", "é"}, std::pair{"Í", "í"}, std::pair{"Ó", "ó"},
                                      std::pair{"Ú", "ú"}, std::pair{"Ü", "ü"}, std::pair{"Ñ", "ñ"}}) {
    sql = fmt::format("replace({}, '{}', '{}')", sql, grande, chica);
  }
  return fmt::format("lower({})", sql);
}

// A dish's section: its category, or the menu's name for the dishes without one.
const std::string kSeccion = fmt::format("COALESCE(NULLIF(p.categoria_menu, ''), '{}')", kSinCategoria);

// The dishes the menu offers: for sale, of the company bound as ?1.
constexpr std::string_view kOfrecidos = "p.activo = 1 AND p.precio_venta > 0 AND p.empresa_id = ?1";

// The dishes offered that pass a filter, bound as ?1 company, ?3 text (folded here; empty: any)
// and ?4 section (null: any); ?2 is the cap where the statement has one. The guest's words are
// only ever bound values, compared as plain text.
const std::string kFiltro = fmt::format(
    "{0} "
    "AND (?3 = '' OR instr({1}, {3}) > 0 OR instr({2}, {3}) > 0) "
    "AND (?4 IS NULL OR {4} = ?4)",
    kOfrecidos, folded("p.nombre"), folded("COALESCE(p.descripcion, '')"), folded("?3"), kSeccion);

constexpr std::string_view kColumnasProducto =
    "SELECT p.id, p.nombre, p.descripcion, p.precio_venta, COALESCE(i.tarifa, 0), p.categoria_menu, "
    "p.inventariable = 1 AND p.stock <= 0 "
    "FROM producto p LEFT JOIN impuesto i ON i.id = p.iva_id ";

// The menu's statements, written once: every section with its number of dishes; the first dishes
// of the whole menu; the first dishes that pass a filter, and how many pass it in all.
const std::string kSecciones = fmt::format(
    "SELECT {0}, COUNT(*) FROM producto p WHERE {1} GROUP BY 1 ORDER BY MIN(COALESCE(p.categoria_menu, ''))",
    kSeccion, kOfrecidos);
const std::string kProductos =
    fmt::format("{}WHERE {} ORDER BY p.categoria_menu, p.nombre LIMIT ?2", kColumnasProducto, kOfrecidos);
const std::string kProductosFiltrados =
    fmt::format("{}WHERE {} ORDER BY p.categoria_menu, p.nombre, p.id LIMIT ?2", kColumnasProducto, kFiltro);
const std::string kProductosQuePasan = fmt::format("SELECT COUNT(*) FROM producto p WHERE {}", kFiltro);

}  // namespace

double round_cents(double x) {
  return std::floor((x + DBL_EPSILON) * 100 + 0.5) / 100 + 0.0;
}

Outcome<std::string> menu_json(const sqlite::Connection& db, const std::optional<MenuFilter>& filter) {
  auto company = menu_company(db);
  if (auto* r = std::get_if<Refusal>(&company)) return std::move(*r);
  const std::int64_t empresa = std::get<Company>(company).id;

  std::string out;
  json::Writer w(out);
  w.begin_object();

  if (filter) {
    Query q(db, kSecciones, {empresa});
    w.key("categorias");
    w.begin_array();
    while (q.next()) {
      w.begin_object();
      w.key("nombre");
      w.string(q.text(0));
      w.key("productos");
      w.signed_integer(q.integer(1));
      w.end_object();
    }
    if (!q.error().empty()) return failed(q.error());
    w.end_array();
  }

  w.key("config");
  w.begin_object();
  for (auto key : kConfigKeys) {
    std::string error;
    auto value = setting(db, key, error);
    if (!error.empty()) return failed(error);
    write_optional(w, key, value);
  }
  w.end_object();

  {
    Query q(db,
            "SELECT razon_social, nombre_comercial, tipo_negocio, direccion, "
            "CASE WHEN logo_base64 LIKE 'data:image/%' THEN logo_base64 END FROM empresa WHERE id = ?1",
            {empresa});
    if (!q.next()) return failed(q.error().empty() ? std::string(kNotAvailable) : q.error());
    w.key("empresa");
    w.begin_object();
    w.key("razon_social");
    w.string(q.text(0));
    write_optional(w, "nombre_comercial", q.optional_text(1));
    write_optional(w, "tipo_negocio", q.optional_text(2));
    write_optional(w, "direccion", q.optional_text(3));
    write_optional(w, "logo_base64", q.optional_text(4));
    w.end_object();
  }

  // The options of the products for sale, by product: active groups of the company with their
  // active options, groups by id and options by their order.
  struct Option {
    std::int64_t id;
    std::string nombre;
    double precio_extra;
  };
  struct Group {
    std::int64_t id;
    std::string nombre;
    std::int64_t min, max;
    std::vector<Option> opciones;
  };
  std::map<std::int64_t, std::vector<Group>> groups;
  {
    Query q(db,
            "SELECT pg.producto_id, g.id, g.nombre, g.min_seleccion, g.max_seleccion, o.id, o.nombre, o.precio_extra "
            "FROM producto_modificador_grupo pg JOIN modificador_grupo g ON g.id = pg.grupo_id "
            "JOIN producto p ON p.id = pg.producto_id "
            "LEFT JOIN modificador o ON o.grupo_id = g.id AND o.activo = 1 "
            "WHERE g.activo = 1 AND g.empresa_id = ?1 AND p.empresa_id = ?1 AND p.activo = 1 AND p.precio_venta > 0 "
            "ORDER BY pg.producto_id, g.id, o.orden, o.id",
            {empresa});
    while (q.next()) {
      auto& list = groups[q.integer(0)];
      if (list.empty() || list.back().id != q.integer(1)) {
        list.push_back(Group{q.integer(1), q.text(2), q.integer(3), q.integer(4), {}});
      }
      if (!q.is_null(5)) list.back().opciones.push_back(Option{q.integer(5), q.text(6), q.real(7)});
    }
    if (!q.error().empty()) return failed(q.error());
  }

  const Value texto = filter ? Value(filter->texto) : Value(std::string());
  const Value categoria = filter && filter->categoria ? Value(*filter->categoria) : Value(std::monostate{});
  w.key("productos");
  w.begin_array();
  std::optional<Query> read;
  if (filter) {
    read.emplace(db, kProductosFiltrados,
                 std::initializer_list<Value>{empresa, std::int64_t{kMaxProductos}, texto, categoria});
  } else {
    // A request without a filter is answered as it always was, byte for byte.
    read.emplace(db, kProductos, std::initializer_list<Value>{empresa, std::int64_t{kMaxProductos}});
  }
  Query& q = *read;
  std::int64_t sent = 0;
  while (q.next()) {
    ++sent;
    w.begin_object();
    w.key("id");
    w.signed_integer(q.integer(0));
    w.key("nombre");
    w.string(q.text(1));
    write_optional(w, "descripcion", q.optional_text(2));
    w.key("precio_venta");
    write_money(w, q.real(3));
    w.key("iva_tarifa");
    write_money(w, q.real(4));
    write_optional(w, "categoria_menu", q.optional_text(5));
    w.key("agotado");
    w.boolean(q.integer(6) != 0);
    w.key("grupos");
    w.begin_array();
    if (auto found = groups.find(q.integer(0)); found != groups.end()) {
      for (const auto& g : found->second) {
        w.begin_object();
        w.key("id");
        w.signed_integer(g.id);
        w.key("nombre");
        w.string(g.nombre);
        w.key("min_seleccion");
        w.signed_integer(g.min);
        w.key("max_seleccion");
        w.signed_integer(g.max);
        w.key("opciones");
        w.begin_array();
        for (const auto& o : g.opciones) {
          w.begin_object();
          w.key("id");
          w.signed_integer(o.id);
          w.key("nombre");
          w.string(o.nombre);
          w.key("precio_extra");
          write_money(w, o.precio_extra);
          w.end_object();
        }
        w.end_array();
        w.end_object();
      }
    }
    w.end_array();
    w.end_object();
  }
  if (!q.error().empty()) return failed(q.error());
  w.end_array();

  if (filter) {
    // Counted only when the dishes sent fill the cap: below it they are all there are.
    std::int64_t total = sent;
    if (sent >= kMaxProductos) {
      Query count(db, kProductosQuePasan, {empresa, std::int64_t{kMaxProductos}, texto, categoria});
      if (!count.next()) return failed(count.error().empty() ? std::string("sin resultado") : count.error());
      total = std::max(sent, count.integer(0));
    }
    w.key("total");
    w.signed_integer(total);
  }
  w.end_object();
  return out;
}

Outcome<std::int64_t> place_order(const sqlite::Connection& db, const json::Value& body) {
  if (auto e = run(db, "BEGIN IMMEDIATE", {}); !e.empty()) return failed(e);
  auto placed = write_order(db, body);
  if (std::holds_alternative<Refusal>(placed)) {
    (void)run(db, "ROLLBACK", {});
    return placed;
  }
  if (auto e = run(db, "COMMIT", {}); !e.empty()) {
    (void)run(db, "ROLLBACK", {});
    return failed(e);
  }
  return placed;
}

}  // namespace qelo::server::guest
