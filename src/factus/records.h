#pragma once

// The records exchanged with the page and the e-invoicing API: the settings the page sends with
// every call, the three documents (invoice, note, payroll) in the field names the API receives,
// and the API's reply. They carry values only; nothing here checks content.
//
// Read with json::read<T> (command arguments) or json::read_text<T> (request and reply bodies);
// documents are written with json::write, which gives the exact body the API receives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "json/json.h"

namespace qelo::factus {

// The e-invoicing settings, sent with every call; the native side keeps none of its own.
struct FactusConfig {
  bool enabled = false;
  std::string base_url;
  std::string ambiente;
  std::string client_id;
  std::string client_secret;
  std::string email;
  std::string password;
  std::string api_key;
};

// Read only: it holds the API credentials and is never written anywhere.
constexpr auto json_record(json::tag<FactusConfig>) {
  using C = FactusConfig;
  return json::record(
             "FactusConfig", json::field("enabled", &C::enabled), json::field("base_url", &C::base_url),
             json::field("ambiente", &C::ambiente), json::field_or_default("client_id", &C::client_id),
             json::field_or_default("client_secret", &C::client_secret),
             json::field_or_default("email", &C::email), json::field_or_default("password", &C::password),
             json::field_or_default("api_key", &C::api_key))
      .read_only();
}

struct FactusCustomer {
  std::string identification;
  std::optional<std::string> dv;
  std::string company;
  std::optional<std::string> trade_name;
  std::optional<std::string> names;
  std::optional<std::string> address;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::string legal_organization_id;
  std::string tribute_id;
  std::string identification_document_id;
  std::string municipality_id;
};

constexpr auto json_record(json::tag<FactusCustomer>) {
  using C = FactusCustomer;
  return json::record(
      "FactusCustomer", json::field("identification", &C::identification), json::field("dv", &C::dv),
      json::field("company", &C::company), json::field("trade_name", &C::trade_name),
      json::field("names", &C::names), json::field("address", &C::address), json::field("email", &C::email),
      json::field("phone", &C::phone), json::field("legal_organization_id", &C::legal_organization_id),
      json::field("tribute_id", &C::tribute_id),
      json::field("identification_document_id", &C::identification_document_id),
      json::field("municipality_id", &C::municipality_id));
}

struct FactusItem {
  std::string code_reference;
  std::string name;
  double quantity = 0;
  double discount_rate = 0;
  double price = 0;
  std::string tax_rate;
  std::uint32_t unit_measure_id = 0;
  std::uint32_t standard_code_id = 0;
  std::uint32_t is_excluded = 0;
  std::uint32_t tribute_id = 0;
  std::vector<json::Value> withholding_taxes;
};

constexpr auto json_record(json::tag<FactusItem>) {
  using I = FactusItem;
  return json::record(
      "FactusItem", json::field("code_reference", &I::code_reference), json::field("name", &I::name),
      json::field("quantity", &I::quantity), json::field("discount_rate", &I::discount_rate),
      json::field("price", &I::price), json::field("tax_rate", &I::tax_rate),
      json::field("unit_measure_id", &I::unit_measure_id),
      json::field("standard_code_id", &I::standard_code_id), json::field("is_excluded", &I::is_excluded),
      json::field("tribute_id", &I::tribute_id), json::field("withholding_taxes", &I::withholding_taxes));
}

// One sales invoice, in the API's own field names.
struct FacturaPayload {
  std::uint32_t numbering_range_id = 0;
  std::string reference_code;
  std::optional<std::string> observation;
  std::string payment_form;
  std::string payment_method_code;
  FactusCustomer customer;
  std::vector<FactusItem> items;
};

constexpr auto json_record(json::tag<FacturaPayload>) {
  using F = FacturaPayload;
  return json::record("FacturaPayload", json::field("numbering_range_id", &F::numbering_range_id),
                      json::field("reference_code", &F::reference_code),
                      json::field("observation", &F::observation),
                      json::field("payment_form", &F::payment_form),
                      json::field("payment_method_code", &F::payment_method_code),
                      json::field("customer", &F::customer), json::field("items", &F::items));
}

// A credit note ("credito") or a debit note (any other `tipo`) correcting an invoice.
struct NotaPayload {
  std::string tipo;
  std::optional<std::string> factura_factus_id;
  std::string factura_numero;
  std::string motivo_codigo;
  std::string motivo_descripcion;
  std::string reference_code;
  FactusCustomer customer;
  std::vector<FactusItem> items;
};

constexpr auto json_record(json::tag<NotaPayload>) {
  using N = NotaPayload;
  return json::record(
      "NotaPayload", json::field("tipo", &N::tipo), json::field("factura_factus_id", &N::factura_factus_id),
      json::field("factura_numero", &N::factura_numero), json::field("motivo_codigo", &N::motivo_codigo),
      json::field("motivo_descripcion", &N::motivo_descripcion),
      json::field("reference_code", &N::reference_code), json::field("customer", &N::customer),
      json::field("items", &N::items));
}

struct NominaEmpleado {
  std::string tipo_documento;
  std::string numero_documento;
  std::string nombres;
  std::string apellidos;
  std::string tipo_contrato;
  double salario = 0;
  std::optional<std::string> cuenta_bancaria;
  std::optional<std::string> banco;
};

constexpr auto json_record(json::tag<NominaEmpleado>) {
  using E = NominaEmpleado;
  return json::record("NominaEmpleado", json::field("tipo_documento", &E::tipo_documento),
                      json::field("numero_documento", &E::numero_documento),
                      json::field("nombres", &E::nombres), json::field("apellidos", &E::apellidos),
                      json::field("tipo_contrato", &E::tipo_contrato), json::field("salario", &E::salario),
                      json::field("cuenta_bancaria", &E::cuenta_bancaria), json::field("banco", &E::banco));
}

// One employee's payroll document for one period. The breakdowns travel as generic values (a
// present null included), so their object keys go out in byte order.
struct NominaPayload {
  std::string periodo_inicio;
  std::string periodo_fin;
  std::string fecha_pago;
  NominaEmpleado empleado;
  json::Value devengados;
  json::Value deducciones;
  double total_devengado = 0;
  double total_deducciones = 0;
  double neto_pagar = 0;
};

constexpr auto json_record(json::tag<NominaPayload>) {
  using P = NominaPayload;
  return json::record(
      "NominaPayload", json::field("periodo_inicio", &P::periodo_inicio),
      json::field("periodo_fin", &P::periodo_fin), json::field("fecha_pago", &P::fecha_pago),
      json::field("empleado", &P::empleado), json::field("devengados", &P::devengados),
      json::field("deducciones", &P::deducciones), json::field("total_devengado", &P::total_devengado),
      json::field("total_deducciones", &P::total_deducciones), json::field("neto_pagar", &P::neto_pagar));
}

// The reply of every document operation, from the API or simulated.
struct FactusResponse {
  std::string status;
  std::string message;
  std::optional<json::Value> data;  // absent and null both read as none; written as null
};

constexpr auto json_record(json::tag<FactusResponse>) {
  using R = FactusResponse;
  return json::record("FactusResponse", json::field("status", &R::status),
                      json::field("message", &R::message), json::field("data", &R::data));
}

// Reads a 2xx reply body: one value, only blanks after it, at most 128 levels deep. The error is
// the reader's description, for the caller's "parse: " detail.
Result<FactusResponse> parse_factus_response(std::string_view body);

// The record as a generic value (keys then sorted: `data`, `message`, `status`), for replies
// that carry it inside other generic JSON.
json::Value to_value(const FactusResponse& response);

}  // namespace qelo::factus
