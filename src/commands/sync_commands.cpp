/*
 * Runs the sync operations for the page: each body reads its arguments from the JSON object, calls
 * one function of the sync namespace and turns the outcome into JSON text or an error text.
 * Arguments are read before the operation is called, so a bad one stops the command before any
 * sync work starts. The bodies take the pipeline options from the caller; the one-argument
 * overloads at the end pass default ones and have the signature the command table needs.
 */
#include "commands/sync_commands.h"

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "sync/operations.h"

namespace qelo::commands {

CommandResult sync_turso_ping(const nlohmann::json& args, const sync::PipelineOptions& options) {
  auto config = read_arg<sync::TursoConfig>(args, "sync_turso_ping", "config");
  if (!config) return config.error();
  auto answer = sync::ping(*config, options);
  if (!answer) return answer.error();
  return json::write(*answer);
}

CommandResult sync_turso_verificar_schema(const nlohmann::json& args, const sync::PipelineOptions& options) {
  auto config = read_arg<sync::TursoConfig>(args, "sync_turso_verificar_schema", "config");
  if (!config) return config.error();
  auto missing = sync::verificar_schema(*config, options);
  if (!missing) return missing.error();
  return json::write(*missing);
}

CommandResult sync_turso_aplicar_schema(const nlohmann::json& args, const sync::PipelineOptions& options) {
  constexpr std::string_view kName = "sync_turso_aplicar_schema";
  auto config = read_arg<sync::TursoConfig>(args, kName, "config");
  if (!config) return config.error();
  // Read after config, so when both keys are absent the error names config.
  auto sql = read_arg<std::string>(args, kName, "sql");
  if (!sql) return sql.error();
  auto applied = sync::aplicar_schema(*config, *sql, options);
  if (!applied) return applied.error();
  // Success carries no value, so the page gets the JSON text null.
  return std::string("null");
}

CommandResult sync_turso_push(const nlohmann::json& args, const sync::PipelineOptions& options) {
  constexpr std::string_view kName = "sync_turso_push";
  auto config = read_arg<sync::TursoConfig>(args, kName, "config");
  if (!config) return config.error();
  auto snapshots = read_arg<std::vector<sync::SnapshotTabla>>(args, kName, "snapshots");
  if (!snapshots) return snapshots.error();
  // What push returns is written as it comes, with no error branch as in ping: the only error
  // texts this body picks out itself are those about its arguments.
  return json::write(sync::push(*config, *snapshots, options));
}

CommandResult sync_turso_pull(const nlohmann::json& args, const sync::PipelineOptions& options) {
  auto config = read_arg<sync::TursoConfig>(args, "sync_turso_pull", "config");
  if (!config) return config.error();
  // As with push, the result of pull is serialised without a check for failure here.
  return json::write(sync::pull(*config, options));
}

// The empty braces make default PipelineOptions and also select the two-argument overload, so this
// does not call itself. CommandFn takes args alone, which is how the table picks this overload
// from the two of the same name.
CommandResult sync_turso_ping(const nlohmann::json& args) {
  return sync_turso_ping(args, {});
}
CommandResult sync_turso_verificar_schema(const nlohmann::json& args) {
  return sync_turso_verificar_schema(args, {});
}
CommandResult sync_turso_aplicar_schema(const nlohmann::json& args) {
  return sync_turso_aplicar_schema(args, {});
}
CommandResult sync_turso_push(const nlohmann::json& args) {
  return sync_turso_push(args, {});
}
CommandResult sync_turso_pull(const nlohmann::json& args) {
  return sync_turso_pull(args, {});
}

}  // namespace qelo::commands
