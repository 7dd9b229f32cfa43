/*
 * Turns the SQL files compiled into the program into a list of migrations, and that list into one
 * printable text. The version number ties the two sources together: it comes with the embedded
 * file and picks the description by position in the array below. Nothing here sorts, so the order
 * of the embedded table is the order of both the list and the text. No state is kept, and each
 * call copies the texts again.
 */
#include "lib/migrations.h"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <utility>

#include "lib/embedded_migrations.h"

namespace qelo {
namespace {

// The descriptions are stored by the desktop bookkeeping and printed in the remote schema text;
// like the texts themselves they never change once shipped.
constexpr std::array<std::string_view, 29> kDescriptions = {
    "schema inicial: empresa, clientes, productos, impuestos, facturas",
    "seeds: impuestos DIAN por defecto",
    "notas credito/debito y documento soporte",
    "nomina electronica + usuarios/audit",
    "empresa logo + plantillas + ajustes OCR",
    "multi-empresa: empresa_id en tablas raiz + usuario_empresa",
    "cola DIAN: contador de intentos de emisión",
    "cotizaciones / proformas + items",
    "cuentas por pagar: forma_pago/vencimiento en gasto + pago_proveedor",
    "arqueo de caja: turno_caja + comprobante_caja",
    "inventario avanzado: bodegas + bodega_id/motivo en kardex",
    "multi-usuario: pin_hash + color en usuario",
    "facturas recurrentes / suscripciones + items",
    "presupuesto mensual por categoría",
    "pagos entrantes: verificación de pagos (Wompi/Nequi/PSE)",
    "tipo de negocio (verticales) + módulos activos en empresa",
    "vertical restaurante: mesas, ordenes, items KDS, modificadores, menu",
    "subtipo_negocio: vertical fino (ej. tienda_barrio) sobre tipo canonico",
    "recetas: insumos por plato (receta_item) + producto.es_insumo",
    "empresa.cloud_id: vincula empresa local con tenant Supabase",
    "unicidad por empresa: cliente/proveedor/empleado/factura scoped",
    "factura.cloud_synced: marca de sincronización a la nube",
    "producto/cliente.cloud_synced: marca de sincronización",
    "gasto.cloud_synced + sync_uid: sync a la nube",
    "producto_vendido: unidades vendidas por producto, al día por disparadores",
    "usuario_sesion: sesiones recordadas por token (hash) al lado del usuario",
    "índices: cifras de la lista de facturas y orden de cada factura",
    "índices: cifras de la lista de clientes",
    "nube_base: copia compartida con la nube de clientes, productos y gastos, por disparadores",
};

// Version 1 reads entry 0 and version 29 reads entry 28. Versions outside 1 to 29 give an empty
// view, so a file added without a description here is still listed, with an empty one. Inserting
// an entry in the middle would shift the descriptions of later versions.
std::string_view description_of(std::int64_t version) {
  if (version < 1 || version > static_cast<std::int64_t>(kDescriptions.size())) return {};
  return kDescriptions[static_cast<std::size_t>(version - 1)];
}

}  // namespace

std::vector<Migration> build_migrations() {
  std::vector<Migration> migrations;
  for (const auto& file : detail::embedded_migration_files()) {
    Migration migration;
    migration.version = file.version;
    migration.description = std::string(description_of(file.version));
    // Copying by explicit length needs no terminating NUL and keeps the bytes exactly as embedded.
    migration.sql.assign(reinterpret_cast<const char*>(file.bytes), file.size);
    migration.kind = MigrationKind::forward;
    migrations.push_back(std::move(migration));
  }
  return migrations;
}

std::string migrations_sql_text() {
  std::string text;
  // The temporary list lives until the loop ends, because the range-for binds it directly.
  for (const auto& migration : build_migrations()) {
    text += fmt::format("-- migration {}: {}\n", migration.version, migration.description);
    text += migration.sql;
    text += "\n\n";
  }
  return text;
}

}  // namespace qelo
