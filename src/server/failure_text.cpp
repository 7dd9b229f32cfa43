#include "server/failure_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "json/json.h"

namespace qelo::server {

namespace {

constexpr std::string_view kProveedor = "El proveedor de facturación electrónica";
// A successful status whose body is not the record asked for (an HTML page from a proxy, a wrong
// address): nothing was refused, the answer could not be read; for the token request as for any
// other.
constexpr std::string_view kUnreadableAnswer =
    "El proveedor de facturación electrónica respondió algo que no se pudo leer.";

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// What follows `prefix` up to the end of the line (or of the text); nothing when `s` lacks it.
std::optional<std::string_view> after(std::string_view s, std::string_view prefix) {
  const std::size_t at = s.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = s.substr(at + prefix.size());
  return rest.substr(0, rest.find('\n'));
}

// The engine adds where a statement failed (" in <sql> at offset N"): not part of the sentence.
std::string_view without_place(std::string_view s) {
  const std::size_t at = s.find(" in ");
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// One of the server's own Spanish texts ("transacciones no permitidas"): as a sentence.
std::string as_sentence(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') out.front() = static_cast<char>(out.front() - 'a' + 'A');
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// The Spanish texts of the server's own guard, of the statement deadline and of the reply cap.
constexpr std::array<std::string_view, 7> kOwnTexts = {
    "transacciones no permitidas", "no hay ninguna sentencia", "no se permite", "la consulta superó",
    "la consulta se detuvo",       "el resultado pasa",        "la sentencia no es de solo lectura"};

std::optional<int> number(std::string_view digits) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return value;
}

// The "message" a JSON reply of the service carries, if any.
std::optional<std::string> service_message(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("message");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  std::string message = it->get<std::string>();
  if (message.empty()) return std::nullopt;
  return message;
}

}  // namespace

std::string database_sentence(std::string_view raw) {
  for (auto own : kOwnTexts) {
    if (starts_with(raw, own)) return as_sentence(raw);
  }
  if (auto columns = after(raw, "UNIQUE constraint failed: ")) {
    return fmt::format("Ya existe un registro con esos datos: {} no admite valores repetidos.", *columns);
  }
  if (auto column = after(raw, "NOT NULL constraint failed: ")) {
    return fmt::format("Falta un dato obligatorio: {} no puede quedar vacío.", *column);
  }
  if (auto check = after(raw, "CHECK constraint failed: ")) {
    return fmt::format("Un valor no cumple las reglas de la tabla ({}).", *check);
  }
  if (raw.find("FOREIGN KEY constraint failed") != std::string_view::npos) {
    return "La sentencia apunta a un registro que no existe, o borra uno del que dependen otros.";
  }
  if (starts_with(raw, "near \"")) {
    const std::string_view rest = raw.substr(6);
    const std::size_t end = rest.find("\": syntax error");
    if (end != std::string_view::npos) {
      return fmt::format("La sentencia SQL tiene un error de sintaxis cerca de «{}».", rest.substr(0, end));
    }
  }
  if (starts_with(raw, "incomplete input")) return "La sentencia SQL está incompleta.";
  if (auto table = after(raw, "no such table: ")) return fmt::format("No existe la tabla {}.", without_place(*table));
  if (auto column = after(raw, "no such column: ")) {
    return fmt::format("No existe la columna {}.", without_place(*column));
  }
  if (auto got = after(raw, "Wrong number of parameters passed to query. Got ")) {
    const std::size_t comma = got->find(", needed ");
    if (comma != std::string_view::npos) {
      return fmt::format("La sentencia espera {} parámetros y recibió {}.", got->substr(comma + 9),
                         got->substr(0, comma));
    }
  }
  if (starts_with(raw, "Execute returned results")) {
    return "/api/execute no ejecuta sentencias que devuelven filas (SELECT, RETURNING) y esta no se ejecutó: "
           "para leer usá /api/query; para escribir, quitá el RETURNING.";
  }
  if (raw.find("database is locked") != std::string_view::npos ||
      raw.find("database table is locked") != std::string_view::npos) {
    return "La base de datos está ocupada por otro programa; intentá de nuevo en un momento.";
  }
  return "La base de datos no pudo ejecutar la sentencia.";
}

std::string refusal_sentence(std::string_view raw) {
  return as_sentence(raw);
}

std::string body_shape_sentence(std::string_view raw) {
  // "path: message": the member the reader was in.
  std::string_view field;
  std::string_view message = raw;
  const std::size_t colon = raw.find(": ");
  if (colon != std::string_view::npos && colon > 0 &&
      std::all_of(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '[' || c == ']';
      })) {
    field = raw.substr(0, colon);
    message = raw.substr(colon + 2);
  }
  auto quoted = [](std::string_view s, std::string_view prefix) -> std::optional<std::string_view> {
    if (!starts_with(s, prefix)) return std::nullopt;
    s.remove_prefix(prefix.size());
    const std::size_t end = s.find('`');
    if (end == std::string_view::npos) return std::nullopt;
    return s.substr(0, end);
  };
  auto named = [&](std::string_view member) {
    return field.empty() ? std::string(member) : fmt::format("{}.{}", field, member);
  };
  if (auto missing = quoted(message, "missing field `")) {
    return fmt::format("Al cuerpo le falta el campo «{}».", named(*missing));
  }
  if (auto repeated = quoted(message, "duplicate field `")) {
    return fmt::format("El campo «{}» está repetido en el cuerpo.", named(*repeated));
  }
  if (!field.empty()) return fmt::format("El campo «{}» no tiene el tipo o el valor esperado.", field);
  return "El cuerpo no tiene la forma que espera esta ruta.";
}

std::string factus_sentence(std::string_view raw, bool sent_document) {
  // Without an answer the document may have arrived all the same (not when it was the token that
  // was being asked for: the document goes only after the token).
  const bool token = raw.find("/oauth/token)") != std::string_view::npos;
  const std::string_view maybe =
      " Puede que lo haya recibido: preguntá por él en /api/factus/estado antes de enviarlo de nuevo.";
  const std::string_view uncertain = sent_document && !token ? maybe : std::string_view();

  if (starts_with(raw, "http: operation timed out")) return fmt::format("{} no respondió a tiempo.{}", kProveedor, uncertain);
  if (starts_with(raw, "http: builder error")) {
    return "La dirección del proveedor de facturación electrónica (base_url) no es válida.";
  }
  if (starts_with(raw, "http: ")) {
    return fmt::format("No hubo conexión con el proveedor de facturación electrónica.{}", uncertain);
  }
  if (auto auth = after(raw, "autenticación Factus falló: ")) {
    const std::size_t dash = auth->find(" — ");
    if (dash != std::string_view::npos && starts_with(auth->substr(dash + 5), "parse token: ")) {
      return std::string(kUnreadableAnswer);
    }
    auto status = number(auth->substr(0, auth->find(' ')));
    if (status && *status >= 500) return fmt::format("{} no está disponible en este momento (error {}).", kProveedor, *status);
    return fmt::format("{} rechazó las credenciales (client_id, client_secret, email, password).", kProveedor);
  }
  if (starts_with(raw, "api: ")) {
    const std::string_view rest = raw.substr(5);
    const std::size_t dash = rest.find(" — ");
    auto status = number(rest.substr(0, std::min(dash, rest.find(' '))));
    const std::string_view body = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 5);
    if (starts_with(body, "parse: ")) return std::string(kUnreadableAnswer);
    if (status && (*status == 401 || *status == 403)) {
      return fmt::format("{} rechazó las credenciales (client_id, client_secret, email, password).", kProveedor);
    }
    // The provider's own "no such document" and its own "that number is taken" are no failures
    // (the routes answer them apart): a 404 of the status question, or a 409, came from something
    // else in its place, and the provider was never asked.
    if (status && ((*status == 404 && !sent_document) || *status == 409)) {
      return fmt::format(
          "Llegó un error {} que no es del proveedor de facturación electrónica (¿un proxy, o la dirección base_url "
          "equivocada?): no se sabe si tiene ese documento. {}",
          *status,
          sent_document ? "Preguntá por él en /api/factus/estado antes de enviarlo de nuevo."
                        : "Preguntá de nuevo más tarde, sin enviarlo otra vez.");
    }
    if (status && *status >= 500) {
      return fmt::format("{} tuvo un error ({}).{}", kProveedor, *status, sent_document ? maybe : std::string_view());
    }
    if (auto message = service_message(body)) {
      return fmt::format("{} rechazó el documento: {}", kProveedor, as_sentence(*message));
    }
    if (status) return fmt::format("{} rechazó el documento (error {}).", kProveedor, *status);
  }
  return "Falló la comunicación con el proveedor de facturación electrónica.";
}

}  // namespace qelo::server
