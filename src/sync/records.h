#pragma once

// What the remote sync exchanges with the settings page, and the fixed list of tables that may be
// copied to or read from the remote database.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace qelo::sync {

struct TursoConfig {
  std::string url;
  std::string token;
};

// Read only: it carries the access token.
constexpr auto json_record(json::tag<TursoConfig>) {
  return json::record("TursoConfig", json::field("url", &TursoConfig::url),
                      json::field("token", &TursoConfig::token))
      .read_only();
}

// The whole content of one table; each row follows `columnas`. A table the remote read could not
// give comes without columns, with why in `error`.
struct SnapshotTabla {
  std::string nombre;
  std::vector<std::string> columnas;
  std::vector<std::vector<json::Value>> filas;
  std::optional<std::string> error;
};

constexpr auto json_record(json::tag<SnapshotTabla>) {
  return json::record("SnapshotTabla", json::field("nombre", &SnapshotTabla::nombre),
                      json::field("columnas", &SnapshotTabla::columnas),
                      json::field("filas", &SnapshotTabla::filas),
                      json::field("error", &SnapshotTabla::error));
}

struct TablaResultado {
  std::string nombre;
  std::uint64_t filas = 0;
  bool ok = false;
  std::optional<std::string> error;
};

constexpr auto json_record(json::tag<TablaResultado>) {
  return json::record("TablaResultado", json::field("nombre", &TablaResultado::nombre),
                      json::field("filas", &TablaResultado::filas), json::field("ok", &TablaResultado::ok),
                      json::field("error", &TablaResultado::error));
}

struct SyncResumen {
  std::string direccion;
  std::vector<TablaResultado> tablas;
  std::uint64_t total_filas = 0;
  std::string timestamp;
};

constexpr auto json_record(json::tag<SyncResumen>) {
  return json::record("SyncResumen", json::field("direccion", &SyncResumen::direccion),
                      json::field("tablas", &SyncResumen::tablas),
                      json::field("total_filas", &SyncResumen::total_filas),
                      json::field("timestamp", &SyncResumen::timestamp));
}

inline constexpr std::array<std::string_view, 28> TABLAS_SYNC = {
    "configuracion",
    "empresa",
    "resolucion_dian",
    "impuesto",
    "cliente",
    "proveedor",
    "producto",
    "factura",
    "factura_item",
    "pago",
    "pago_entrante",
    "gasto",
    "factus_log",
    "movimiento_inventario",
    "nota_motivo",
    "nota_fiscal",
    "nota_fiscal_item",
    "empleado",
    "nomina_periodo",
    "nomina_item",
    "usuario",
    "audit_log",
    "mesa",
    "modificador_grupo",
    "modificador",
    "producto_modificador_grupo",
    "orden",
    "orden_item",
};

// Byte-for-byte membership: no case folding, trimming or schema prefix.
bool en_tablas_sync(std::string_view nombre);

// UTC in RFC 3339 with "+00:00"; a fraction only when there is one, as 3, 6 or 9 digits.
std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> when);

}  // namespace qelo::sync
