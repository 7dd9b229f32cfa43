#pragma once

// The five `factus_` commands: read `config` (then `payload` or `factusId`), run one operation of
// the e-invoicing client and answer its result as JSON, or its error text. Two answers are not
// failures, so that nothing else in the provider's place can pass for them: the provider's own "no
// such document" to `factus_estado_documento` is null, and its own refusal of a note whose number
// it already holds is {"conflicto": "api: 409 — …"} (the refusal as the client's text).

#include <nlohmann/json.hpp>

#include "commands/command.h"
#include "factus/client.h"

namespace qelo::commands {

CommandResult factus_emitir_factura(const nlohmann::json& args);
CommandResult factus_emitir_nota(const nlohmann::json& args);
CommandResult factus_emitir_nomina(const nlohmann::json& args);
CommandResult factus_probar_conexion(const nlohmann::json& args);
CommandResult factus_estado_documento(const nlohmann::json& args);

// Who holds an emission: this process's id ("pid:start ticks"), and which of the given process ids
// still run. An emission claim left by a process that is gone is released; one of a live window is
// respected.
CommandResult factus_proceso(const nlohmann::json& args);
CommandResult factus_procesos_vivos(const nlohmann::json& args);

// The same commands with the client's clock, time-outs and token cache chosen by the caller.
CommandResult factus_emitir_factura(const nlohmann::json& args, const factus::ClientOptions& options);
CommandResult factus_emitir_nota(const nlohmann::json& args, const factus::ClientOptions& options);
CommandResult factus_emitir_nomina(const nlohmann::json& args, const factus::ClientOptions& options);
CommandResult factus_probar_conexion(const nlohmann::json& args, const factus::ClientOptions& options);
CommandResult factus_estado_documento(const nlohmann::json& args, const factus::ClientOptions& options);

}  // namespace qelo::commands
