#pragma once

// The public menu as guests' phones reach it through the LAN server: what the menu shows (the
// active company's public name and menu settings, its products for sale with their prices, VAT
// rates and options) and a guest's order, checked as the web app's own order command checks it
// and written in one transaction. Nothing here takes SQL, a company or a price from the request:
// every product and option is read again by id, and the delivery fee is worked out from the
// shop's settings. Transport-free; guest_routes.cpp puts it on HTTP.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"
#include "sqlite/sqlite.h"

namespace qelo::server::guest {

// Why a guest's request was not served: the menu is not offered (no active company, or table
// service is off), the order is refused (the text says why, in the guest's words), or the
// database failed.
struct Refusal {
  enum class Kind { not_available, refused, failed };
  Kind kind;
  std::string text;
};

template <class T>
using Outcome = std::variant<T, Refusal>;

inline constexpr std::string_view kNotAvailable = "La carta no está disponible en este momento.";
// An order that cannot be read, whether its body is no JSON or its lines are malformed.
inline constexpr std::string_view kPedidoNoValido = "El pedido no se pudo leer. Recargá la carta.";

// The menu sends at most this many dishes at once; a search or a section reaches the others.
inline constexpr int kMaxProductos = 200;

// The section of the dishes without a category, as the menu page names it.
inline constexpr std::string_view kSinCategoria = "Menú";

// What a guest narrows the menu by: a text held by a dish's name or description (letter case
// folded as the web app's catalogue rule folds it; "%" and "_" are plain text), and one section.
struct MenuFilter {
  std::string texto;                     // trimmed; empty: every dish
  std::optional<std::string> categoria;  // a section's name; none: every section
};

// The menu's JSON: {"config":{carta_* key: text or null},"empresa":{...},"productos":[...]}, the
// first dishes for sale in the menu's order. With a filter, the dishes that pass it, and besides
// "categorias" (every section of the whole menu with its number of dishes, in the menu's order)
// and "total" (how many dishes pass the filter in all): {"categorias":[...],"config":...,
// "empresa":...,"productos":[...],"total":n}. Runs only SELECTs; any connection will do.
Outcome<std::string> menu_json(const sqlite::Connection& db,
                               const std::optional<MenuFilter>& filter = std::nullopt);

// Records a guest's order (the parsed request body) and sends it to the kitchen; the account id.
// Opens and ends its own transaction on `db`, which must allow one.
Outcome<std::int64_t> place_order(const sqlite::Connection& db, const json::Value& body);

// Cents, halves upwards, as the web app's money rule rounds (exact halves stored a hair below).
double round_cents(double x);

}  // namespace qelo::server::guest
