#include "commands/factus_commands.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "factus/records.h"
#include "json/json.h"

namespace qelo::commands {

namespace {

template <class T>
CommandResult answer(Result<T> result) {
  if (!result.ok()) return result.error();
  return json::write(result.value());
}

CommandResult answer(CommandResult result) {
  return result;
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

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), which
// tells a process from a later one that got the same pid; empty when there is no such process, or
// when it has ended and only waits for its parent to collect it (a killed window stays such a
// "zombie" until then, and is gone for every purpose of ours).
std::string start_ticks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) is in parentheses and may hold blanks: count from the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return {};
    if (i == 3 && (field == "Z" || field == "X" || field == "x")) return {};
  }
  return field;
}

std::string process_id() {
  const long pid = static_cast<long>(::getpid());
  return std::to_string(pid) + ":" + start_ticks(pid);
}

bool process_alive(const std::string& id) {
  const auto colon = id.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == id.size()) return false;
  long pid = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (id[i] < '0' || id[i] > '9' || pid > 100'000'000) return false;
    pid = pid * 10 + (id[i] - '0');
  }
  return pid > 0 && start_ticks(pid) == id.substr(colon + 1);
}

}  // namespace

CommandResult factus_proceso(const nlohmann::json&) {
  return nlohmann::json(process_id()).dump();
}

CommandResult factus_procesos_vivos(const nlohmann::json& args) {
  auto ids = read_arg<std::vector<std::string>>(args, "factus_procesos_vivos", "procesos");
  if (!ids.ok()) return ids.error();
  nlohmann::json alive = nlohmann::json::array();
  for (const std::string& id : ids.value()) {
    if (process_alive(id)) alive.push_back(id);
  }
  return alive.dump();
}

CommandResult factus_emitir_factura(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<factus::FacturaPayload>(
      "factus_emitir_factura", args, "payload", options,
      [](factus::FactusClient& c, const factus::FacturaPayload& p) -> CommandResult {
        auto sent = c.emitir_factura(p);
        if (!sent.ok()) return sent.error();
        // The page acts on no refusal of an invoice (it asks the status question before sending one
        // again), so the provider's own refusal of the number stays the failure it always was.
        if (!sent->record) return Error{sent->taken};
        return json::write(*sent->record);
      });
}

CommandResult factus_emitir_nota(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<factus::NotaPayload>(
      "factus_emitir_nota", args, "payload", options,
      [](factus::FactusClient& c, const factus::NotaPayload& p) -> CommandResult {
        auto sent = c.emitir_nota(p);
        if (!sent.ok()) return sent.error();
        // Notes have no status question: the provider's own refusal of the number is how the page
        // learns that an earlier attempt reached it. Answered apart, never as a failure, so that no
        // other 409 (a proxy's) can pass for it.
        if (!sent->record) return nlohmann::json{{"conflicto", sent->taken}}.dump();
        return json::write(*sent->record);
      });
}

CommandResult factus_emitir_nomina(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<factus::NominaPayload>(
      "factus_emitir_nomina", args, "payload", options,
      [](factus::FactusClient& c, const factus::NominaPayload& p) { return c.emitir_nomina(p); });
}

CommandResult factus_estado_documento(const nlohmann::json& args, const factus::ClientOptions& options) {
  return run_document<std::string>(
      "factus_estado_documento", args, "factusId", options,
      [](factus::FactusClient& c, const std::string& id) -> CommandResult {
        auto status = c.estado_documento(id);
        if (!status.ok()) return status.error();
        // The provider's own "no such document" answers the question: null, never a failure, so
        // that no other 404 (a proxy's page) can pass for it.
        if (!status->record) return std::string("null");
        return json::write(*status->record);
      });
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
