#pragma once

// Handlers of the keyed POST routes (SQL from LAN clients, invoice emission and its status question).

#include "server/routes.h"

namespace qelo::server {

Outcome api_query(const AppState& state, const Request& request);
Outcome api_execute(const AppState& state, const Request& request);
Outcome api_factus_emitir(const AppState& state, const Request& request);
// Asks the e-invoicing service whether it holds an invoice: what a client does before sending
// again an invoice whose emission got no answer.
Outcome api_factus_estado(const AppState& state, const Request& request);

}  // namespace qelo::server
