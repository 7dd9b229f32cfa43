#pragma once

// The e-invoicing client: one value per command call, built from the settings the page sent.
// Each operation first asks `is_mock` (Factus off or a credential blank) and then answers a
// simulated document without any request; otherwise it takes an access token (from the cache
// when fresh) and sends one document request. Errors come back as the `FactusError` display
// texts, the only error texts of the invoicing commands.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/address.h"
#include "common/result.h"
#include "factus/records.h"
#include "factus/tokens.h"

namespace qelo::factus {

// The client's error, one of three kinds, and its display text.
struct FactusError {
  enum class Kind { http, auth, api };
  Kind kind = Kind::http;
  std::uint16_t status = 0;  // auth and api only
  std::string detail;        // the transport's description, or the reply / parse text

  // "http: {detail}" (a time-out's detail begins "operation timed out"), "autenticación Factus falló: {status} — {detail}", "api: {status} — {detail}"
  std::string text() const;
  Error to_error() const { return Error{text()}; }
};

struct ClientOptions {
  // Limits that fit a till: a provider that does not take the connection within a few seconds, or
  // does not answer one request within twenty, is reported as not answering in time.
  std::chrono::milliseconds connect_timeout{5'000};
  std::chrono::milliseconds timeout{20'000};
  // Current UTC time in whole Unix seconds.
  std::function<std::int64_t()> now;
  // The token cache; null means the process-wide one.
  TokenCache* cache = nullptr;
};

// Where the requests go: `base_url` read by the address rule (common/address.h, schemes http and
// https); each request goes to `address_with_path(base, path)`, its path after the base's own and
// before the base's query. Any other form is the transport error "http: builder error for url
// (<base_url, quoted>)" ("http: builder error" when it is blank), and no request leaves, the token
// request included.
Result<Address> base_address(const FactusConfig& config);
// Factus off, or any of client_id, client_secret, email, password blank (Unicode white space).
bool is_mock(const FactusConfig& config);
// Whether a reply is the provider speaking: the JSON content type and a body of its reply record
// (`status` and `message` texts), as it words every answer, its failures too. Whatever else stands
// at its address (a proxy's "404 Not Found" page, another server's JSON) says nothing about the
// documents the provider holds, whatever its status.
bool is_provider_reply(std::string_view content_type, std::string_view body);
// Whether a reply to a status question is the provider's own "no such document": 404 and
// `is_provider_reply`.
bool is_document_unknown(std::uint16_t status, std::string_view content_type, std::string_view body);
// Whether the refusal of a document sent under its own number is the provider's own "it already
// holds one under that number": 409 and `is_provider_reply`. Any other 409 is a failure like any
// other.
bool is_number_taken(std::uint16_t status, std::string_view content_type, std::string_view body);
// True when the text is empty or made only of Unicode White_Space characters.
bool is_blank_text(std::string_view text);

// What a status question learned: the provider's record of the document, or, when the provider
// says it holds none under that id, no record and that reply as the client's text ("api: 404 — …").
struct DocumentStatus {
  std::optional<FactusResponse> record;
  std::string unknown;
};

// What sending a document under its own number got: the provider's reply record, or, when the
// provider itself refused it because it already holds one under that number, no record and that
// refusal as the client's text ("api: 409 — …").
struct Submission {
  std::optional<FactusResponse> record;
  std::string taken;
};

class FactusClient {
 public:
  explicit FactusClient(FactusConfig config, ClientOptions options = {});

  Result<Submission> emitir_factura(const FacturaPayload& payload);
  Result<Submission> emitir_nota(const NotaPayload& payload);
  Result<FactusResponse> emitir_nomina(const NominaPayload& payload);
  Result<DocumentStatus> estado_documento(const std::string& factus_id);
  // False when `is_mock`; otherwise a password grant that bypasses and leaves the cache.
  Result<bool> probar_conexion();

  // One token request: the refresh grant with a refresh token, else the password grant.
  Result<CachedToken> solicitar_token(const std::optional<std::string>& refresh_token);
  // A usable access token: from the cache when fresh, else renewed and stored.
  Result<std::string> obtener_token();

  const FactusConfig& config() const { return config_; }

 private:
  struct Reply {
    std::uint16_t status = 0;
    std::string body;  // as UTF-8, bad bytes replaced
    std::string content_type;
  };
  // One request to the base address + `path`.
  std::optional<Error> send(std::string_view method, const std::string& path,
                            const std::optional<std::string>& bearer, const std::string* body, Reply& reply);
  // The token, then the document request: its reply, or the error that kept it from coming.
  std::optional<Error> request_document(std::string_view method, const std::string& path,
                                        const std::string* body, Reply& reply);
  // A document reply as the record it must be: a success is read as the provider's reply record,
  // any other status is a failure carrying the body.
  static Result<FactusResponse> read_document_reply(const Reply& reply);
  Result<FactusResponse> send_document(std::string_view method, const std::string& path,
                                       const std::string* body);
  // A document posted under its own number, its reply read as `Submission` says.
  Result<Submission> submit_document(const std::string& path, const std::string& body);
  std::int64_t now() const;
  TokenCache& cache() const;

  FactusConfig config_;
  ClientOptions options_;
  Result<Address> base_;  // `base_address`
};

}  // namespace qelo::factus
