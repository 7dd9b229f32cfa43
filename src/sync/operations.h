#pragma once

// The five remote-sync operations behind the settings page's commands. The native side keeps no
// sync state and never touches the local database: the page hands whole tables over.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sync/pipeline.h"
#include "sync/records.h"

namespace qelo::sync {

Result<std::string> ping(const TursoConfig& config, const PipelineOptions& options = {});

// The tables of TABLAS_SYNC missing remotely, in list order.
Result<std::vector<std::string>> verificar_schema(const TursoConfig& config,
                                                  const PipelineOptions& options = {});

// Cuts a script where the engine ends each statement: at a ";" outside comments and quotes that
// completes a statement (a trigger's body keeps its own ";" inside BEGIN ... END). Pieces are trimmed,
// without their final ";", and empty ones dropped.
std::vector<std::string> split_sql_statements(std::string_view sql);

// Sends every statement of the script in one exchange; refusals of single statements (a table
// that already exists) do not fail it, so preparing twice succeeds.
Result<void> aplicar_schema(const TursoConfig& config, std::string_view sql,
                            const PipelineOptions& options = {});

// Replaces each remote table with its snapshot, all or nothing per table.
SyncResumen push(const TursoConfig& config, const std::vector<SnapshotTabla>& snapshots,
                 const PipelineOptions& options = {});

// Reads every table of TABLAS_SYNC; a table that cannot be read comes back empty.
std::vector<SnapshotTabla> pull(const TursoConfig& config, const PipelineOptions& options = {});

}  // namespace qelo::sync
