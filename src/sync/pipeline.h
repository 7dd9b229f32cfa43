#pragma once

// The remote database's HTTP pipeline protocol (version 2): a list of statements goes out in one
// POST, the list of results comes back. Each call is its own stream: nothing survives between
// calls, an open transaction included.

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"
#include "json/json.h"
#include "sync/records.h"

namespace qelo::sync {

struct TursoStatement {
  std::string sql;
  std::vector<json::Value> args;  // bound to the statement's "?" marks, in order
};

struct PipelineOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{120'000};
};

// "libsql://db.example/" → "https://db.example/v2/pipeline": `url` read by the address rule
// (common/address.h, schemes libsql, https and http), "/v2/pipeline" joined to it by
// `address_with_path` (after its own path, before its query).
// A plain http address is accepted only for this machine's loopback addresses (localhost,
// 127.x.y.z, [::1]), so the token never travels in clear. A refused address is an "http: …" text,
// and nothing is sent.
Result<std::string> pipeline_endpoint(const std::string& url);

// The request body: one execute element per statement, then a close element.
std::string pipeline_body(const std::vector<TursoStatement>& statements);

// Sends the statements in one exchange and answers the `results` array, or one of the texts
// "http: …", "turso {status}: {body}", "parse: …", "respuesta sin 'results'".
Result<std::vector<json::Value>> turso_pipeline(const TursoConfig& config,
                                                const std::vector<TursoStatement>& statements,
                                                const PipelineOptions& options = {});

// One conditional batch: every statement runs only if the one before it succeeded, and when the
// last one (COMMIT) did not run or failed, a ROLLBACK runs. The answer is the batch's first
// statement error, or nullopt when every statement ran.
Result<std::optional<std::string>> turso_transaction(const TursoConfig& config,
                                                     const std::vector<TursoStatement>& statements,
                                                     const PipelineOptions& options = {});

json::Value json_to_turso_value(const json::Value& value);
json::Value turso_value_to_json(const json::Value& value);
std::vector<std::string> collect_column_names(const std::vector<json::Value>& cols);
std::vector<std::vector<json::Value>> rows_to_json(const std::vector<json::Value>& rows);

}  // namespace qelo::sync
