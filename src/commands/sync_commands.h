#pragma once

// The five `sync_turso_` commands: read `config` (and `sql` or `snapshots`), run one remote-sync
// operation and answer its result as JSON, or its error text.

#include <nlohmann/json.hpp>

#include "commands/command.h"
#include "sync/pipeline.h"

namespace qelo::commands {

CommandResult sync_turso_ping(const nlohmann::json& args);
CommandResult sync_turso_verificar_schema(const nlohmann::json& args);
CommandResult sync_turso_aplicar_schema(const nlohmann::json& args);
CommandResult sync_turso_push(const nlohmann::json& args);
CommandResult sync_turso_pull(const nlohmann::json& args);

// The same commands with the exchange's time-outs chosen by the caller.
CommandResult sync_turso_ping(const nlohmann::json& args, const sync::PipelineOptions& options);
CommandResult sync_turso_verificar_schema(const nlohmann::json& args, const sync::PipelineOptions& options);
CommandResult sync_turso_aplicar_schema(const nlohmann::json& args, const sync::PipelineOptions& options);
CommandResult sync_turso_push(const nlohmann::json& args, const sync::PipelineOptions& options);
CommandResult sync_turso_pull(const nlohmann::json& args, const sync::PipelineOptions& options);

}  // namespace qelo::commands
