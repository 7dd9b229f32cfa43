#include "commands/factus_commands.h"

#include <string_view>

#include "factus/records.h"
#include "json/json.h"

namespace qelo::commands {

namespace {

template <class T>
CommandResult answer(Result<T> result) {
  if (!result.ok()) return result.error();
  return json::write(result.value());
}

// `config` first, then the document under `key`; neither is looked at further here.
template <class Payload, class Operation>
CommandResult run_document(std::string_view command, const nlohmann::json& args, std::string_view key,
                           const factus::ClientOptions& options, Operation operation) {
  auto config = read_arg<factus::FactusConfig>(args, command, "config");
  if (!config.ok()) return config.error();
  auto payload = read_arg<Payload>(args, command, key);
  if (!payload.ok()) return payload.error();
  factus::FactusClient client(std::move(config).value(), options);
  return answer(operation(client, payload.value()));
}

}  // namespace

CommandResult factus_emitir_factura(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<factus::FacturaPayload>(
      "factus_emitir_factura", args, "payload", options,
      [](factus::FactusClient& c, const factus::FacturaPayload& p) { return c.emitir_factura(p); });
}

CommandResult factus_emitir_nota(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<factus::NotaPayload>(
      "factus_emitir_nota", args, "payload", options,
      [](factus::FactusClient& c, const factus::NotaPayload& p) { return c.emitir_nota(p); });
}

CommandResult factus_emitir_nomina(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<factus::NominaPayload>(
      "factus_emitir_nomina", args, "payload", options,
      [](factus::FactusClient& c, const factus::NominaPayload& p) { return c.emitir_nomina(p); });
}

CommandResult factus_estado_documento(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<std::string>(
      "factus_estado_documento", args, "factusId", options,
      [](factus::FactusClient& c, const std::string& id) { return c.estado_documento(id); });
}

CommandResult factus_probar_conexion(const nlohmann::json& args, const factus::ClientOptions& options) {
  auto config = read_arg<factus::FactusConfig>(args, "factus_probar_conexion", "config");
  if (!config.ok()) return config.error();
  factus::FactusClient client(std::move(config).value(), options);
  return answer(client.probar_conexion());
}

CommandResult factus_emitir_factura(const nlohmann::json& args) {
  return factus_emitir_factura(args, {});
}
CommandResult factus_emitir_nota(const nlohmann::json& args) {
  return factus_emitir_nota(args, {});
}
CommandResult factus_emitir_nomina(const nlohmann::json& args) {
  return factus_emitir_nomina(args, {});
}
CommandResult factus_probar_conexion(const nlohmann::json& args) {
  return factus_probar_conexion(args, {});
}
CommandResult factus_estado_documento(const nlohmann::json& args) {
  return factus_estado_documento(args, {});
}

}  // namespace qelo::commands
