// The five operations of the e-invoicing client and their simulated answers.

#include <openssl/rand.h>

#include <random>

#include <fmt/format.h>

#include "factus/client.h"

namespace qelo::factus {

namespace {

// A fixed placeholder on the tax authority's public document-lookup site; never fetched.
constexpr const char* kMockQr = "https://catalogo-vpfe.dian.gov.co/mock";

std::string uuid_v4() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device device;
    for (unsigned char& byte : b) byte = static_cast<unsigned char>(device());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

FactusResponse simulated(std::string message, json::Value data) {
  return FactusResponse{"MOCK", std::move(message), std::move(data)};
}

// The document id as one path segment: only unreserved characters stay as they are, so an id
// cannot add segments, a query or a fragment to the address.
std::string path_segment(std::string_view id) {
  std::string out;
  for (char c : id) {
    const auto u = static_cast<unsigned char>(c);
    const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                            u == '-' || u == '.' || u == '_' || u == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

}  // namespace

Result<Submission> FactusClient::emitir_factura(const FacturaPayload& payload) {
  if (is_mock(config_)) {
    json::Value bill = json::Value::object();
    bill["cufe"] = "MOCK-CUFE-" + uuid_v4();
    bill["number"] = fmt::format("{}-{}", payload.reference_code, now());
    bill["qr"] = kMockQr;
    bill["graphic_representation_name"] = "mock.pdf";
    return Submission{simulated("Factura simulada localmente (configura Factus en Ajustes)",
                                json::Value::object({{"bill", bill}})),
                      {}};
  }
  return submit_document("/v1/bills/validate", json::write(payload));
}

Result<Submission> FactusClient::emitir_nota(const NotaPayload& payload) {
  if (is_mock(config_)) {
    json::Value note = json::Value::object();
    note["cufe"] = "MOCK-NOTA-" + uuid_v4();
    note["number"] = payload.reference_code;
    note["type"] = payload.tipo;
    return Submission{simulated(fmt::format("Nota {} simulada", payload.tipo), json::Value::object({{"note", note}})),
                      {}};
  }
  const std::string path =
      payload.tipo == "credito" ? "/v1/credit-notes/validate" : "/v1/debit-notes/validate";
  return submit_document(path, json::write(payload));
}

Result<FactusResponse> FactusClient::emitir_nomina(const NominaPayload& payload) {
  if (is_mock(config_)) {
    json::Value payroll = json::Value::object();
    payroll["cune"] = "MOCK-CUNE-" + uuid_v4();
    payroll["periodo"] = payload.periodo_inicio + " a " + payload.periodo_fin;
    payroll["neto"] = payload.neto_pagar;
    return simulated(
        fmt::format("Nómina simulada para {} {}", payload.empleado.nombres, payload.empleado.apellidos),
        json::Value::object({{"payroll", payroll}}));
  }
  const std::string body = json::write(payload);
  return send_document("POST", "/v1/payroll/validate", &body);
}

Result<DocumentStatus> FactusClient::estado_documento(const std::string& factus_id) {
  if (is_mock(config_)) {
    json::Value data = json::Value::object();
    data["status"] = "aceptada";
    data["id"] = factus_id;
    return DocumentStatus{simulated("Estado simulado", data), {}};
  }
  Reply reply;
  const std::string path = "/v1/bills/show/" + path_segment(factus_id);
  if (auto error = request_document("GET", path, nullptr, reply)) return *error;
  // Only the provider's own "no such document" says the document is unknown; whatever else stood in
  // its place is a failure like any other, and nobody knows yet whether the provider holds it.
  if (is_document_unknown(reply.status, reply.content_type, reply.body)) {
    return DocumentStatus{std::nullopt, FactusError{FactusError::Kind::api, reply.status, reply.body}.text()};
  }
  auto record = read_document_reply(reply);
  if (!record.ok()) return record.error();
  return DocumentStatus{std::move(record).value(), {}};
}

Result<bool> FactusClient::probar_conexion() {
  if (is_mock(config_)) return false;
  auto token = solicitar_token(std::nullopt);
  if (!token.ok()) return token.error();
  return true;
}

}  // namespace qelo::factus
