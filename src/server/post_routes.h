#pragma once

// Handlers of the keyed POST routes (SQL from LAN clients, invoice emission).

#include "server/routes.h"

namespace qelo::server {

Outcome api_query(const AppState& state, const Request& request);
Outcome api_execute(const AppState& state, const Request& request);
Outcome api_factus_emitir(const AppState& state, const Request& request);

}  // namespace qelo::server
