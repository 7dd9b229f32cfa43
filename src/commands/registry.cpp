/*
 * Finds the body of a spawned command by its name and builds the argument errors the bodies share.
 * The table is a constant array, so the span and pointers handed out stay good for the whole run
 * and are never freed. read_arg comes through require_arg for a key's presence and wraps a
 * reader's complaint with invalid_args.
 */
#include <algorithm>
#include <array>

#include "commands/command.h"
#include "commands/factus_commands.h"
#include "commands/red_commands.h"
#include "commands/sync_commands.h"

#include <fmt/format.h>

namespace qelo::commands {

namespace {

// Each service adds its commands here.
constexpr std::array<SpawnedCommand, 13> kSpawned{{
    {"factus_emitir_factura", &factus_emitir_factura},
    {"factus_emitir_nota", &factus_emitir_nota},
    {"factus_emitir_nomina", &factus_emitir_nomina},
    {"factus_probar_conexion", &factus_probar_conexion},
    {"factus_estado_documento", &factus_estado_documento},
    {"factus_proceso", &factus_proceso},
    {"factus_procesos_vivos", &factus_procesos_vivos},
    {"sync_turso_ping", &sync_turso_ping},
    {"sync_turso_verificar_schema", &sync_turso_verificar_schema},
    {"sync_turso_aplicar_schema", &sync_turso_aplicar_schema},
    {"sync_turso_push", &sync_turso_push},
    {"sync_turso_pull", &sync_turso_pull},
    {"red_direccion_lan", &red_direccion_lan},
}};

}  // namespace

std::span<const SpawnedCommand> spawned_commands() {
  return kSpawned;
}

// Compares names exactly, case included, one entry after another; an unknown name gives nullptr,
// which the caller must check before using run.
const SpawnedCommand* find_spawned_command(std::string_view name) {
  auto it =
      std::find_if(kSpawned.begin(), kSpawned.end(), [&](const SpawnedCommand& c) { return c.name == name; });
  return it == kSpawned.end() ? nullptr : &*it;
}

// The parameters take the command first while the text names the key first; both are string views,
// so a swapped call would still compile.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_required_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

// Arguments that are not an object, such as null or an array, get the same missing-key error. The
// pointer reaches into args, so it must not outlive it.
Result<const nlohmann::json*> require_arg(const nlohmann::json& args, std::string_view command,
                                          std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) return &*it;
  }
  return make_error(missing_required_key(command, key));
}

}  // namespace qelo::commands
