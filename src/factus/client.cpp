#include "factus/client.h"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "common/address.h"
#include "common/content_types.h"
#include "common/utf8.h"
#include "http/client.h"

namespace qelo::factus {

namespace {

constexpr std::array<std::string_view, 2> kBaseSchemes{"http", "https"};

// A header value may hold visible characters, blanks and tabs only.
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

bool is_success(std::uint16_t status) {
  return status >= 200 && status <= 299;
}

}  // namespace

std::string FactusError::text() const {
  switch (kind) {
    case Kind::http:
      return "http: " + detail;
    case Kind::auth:
      return fmt::format("autenticación Factus falló: {} — {}", status, detail);
    case Kind::api:
      return fmt::format("api: {} — {}", status, detail);
  }
  return detail;
}

Result<Address> base_address(const FactusConfig& config) {
  const auto read = read_address(config.base_url, kBaseSchemes);
  if (!read) {
    // The text as stored may hold line breaks or bidi marks: quoted, it cannot reshape the line it
    // is shown or logged in.
    std::string detail = read.fault() == AddressFault::empty
                             ? "builder error"
                             : fmt::format("builder error for url ({})", quoted_address(config.base_url));
    return FactusError{FactusError::Kind::http, 0, std::move(detail)}.to_error();
  }
  return *read;
}

bool is_blank_text(std::string_view text) {
  return utf8::white_space_prefix(text) == text.size();
}

bool is_mock(const FactusConfig& config) {
  return !config.enabled || is_blank_text(config.client_id) || is_blank_text(config.client_secret) ||
         is_blank_text(config.email) || is_blank_text(config.password);
}

bool is_provider_reply(std::string_view content_type, std::string_view body) {
  return is_media_type(content_type, "application/json") && parse_factus_response(body).ok();
}

bool is_document_unknown(std::uint16_t status, std::string_view content_type, std::string_view body) {
  return status == 404 && is_provider_reply(content_type, body);
}

bool is_number_taken(std::uint16_t status, std::string_view content_type, std::string_view body) {
  return status == 409 && is_provider_reply(content_type, body);
}

FactusClient::FactusClient(FactusConfig config, ClientOptions options)
    : config_(std::move(config)), options_(std::move(options)), base_(base_address(config_)) {}

std::int64_t FactusClient::now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TokenCache& FactusClient::cache() const {
  return options_.cache ? *options_.cache : process_token_cache();
}

std::optional<Error> FactusClient::send(std::string_view method, const std::string& path,
                                        const std::optional<std::string>& bearer, const std::string* body,
                                        Reply& reply) {
  // Every request, the token's included, goes only to an address the rule takes, and to the
  // address it names.
  if (!base_) return base_.error();
  const std::string url = address_with_path(*base_, path);

  http::Request request;
  request.method = std::string(method);
  request.url = url;
  request.connect_timeout = options_.connect_timeout;
  request.timeout = options_.timeout;
  if (bearer) {
    std::string value = "Bearer " + *bearer;
    if (!valid_header_value(value)) {
      return FactusError{FactusError::Kind::http, 0, fmt::format("builder error for url ({})", url)}.to_error();
    }
    request.headers.emplace_back("authorization", std::move(value));
  }
  if (body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = *body;
  }
  auto response = http::send(request);
  if (!response.ok()) {
    // A time-out is told apart: the page says the provider did not answer in time, and knows the
    // request may have reached it.
    const bool timed_out = response.message().find("timed out") != std::string::npos;
    return FactusError{FactusError::Kind::http, 0,
                       fmt::format("{} for url ({})", timed_out ? "operation timed out" : "error sending request", url)}
        .to_error();
  }
  reply.status = static_cast<std::uint16_t>(response->status);
  reply.body = utf8::lossy(response->body);
  reply.content_type = std::move(response->content_type);
  return std::nullopt;
}

Result<CachedToken> FactusClient::solicitar_token(const std::optional<std::string>& refresh_token) {
  const std::string body = token_request_body(config_, refresh_token);
  Reply reply;
  if (auto error = send("POST", "/oauth/token", std::nullopt, &body, reply)) return *error;
  if (!is_success(reply.status))
    return FactusError{FactusError::Kind::auth, reply.status, reply.body}.to_error();

  auto parsed = json::read_text<TokenResponse>(reply.body, json::Trailing::whitespace_only);
  if (!parsed.ok()) {
    // The body is quoted for diagnosis, but a token in it must not reach the screen or a log.
    return FactusError{FactusError::Kind::auth, reply.status,
                       fmt::format("parse token: {} — {}", parsed.message(), redact_tokens(reply.body))}
        .to_error();
  }
  TokenResponse token = std::move(parsed).value();
  return CachedToken{std::move(token.access_token), std::move(token.refresh_token),
                     token_expiry(now(), token.expires_in)};
}

Result<std::string> FactusClient::obtener_token() {
  const std::string key = token_cache_key(config_);
  if (auto fresh = cache().fresh_token(key, now())) return *fresh;

  std::optional<std::string> refresh = cache().refresh_token(key);
  std::optional<Result<CachedToken>> renewed;
  if (refresh && !refresh->empty()) {
    renewed.emplace(solicitar_token(*refresh));
    // A refused refresh is not reported: the password grant follows at once.
    if (!renewed->ok()) renewed.reset();
  }
  if (!renewed) renewed.emplace(solicitar_token(std::nullopt));
  if (!renewed->ok()) return renewed->error();

  std::string access_token = (*renewed)->access_token;
  cache().store(key, std::move(renewed->value()));
  return access_token;
}

std::optional<Error> FactusClient::request_document(std::string_view method, const std::string& path,
                                                    const std::string* body, Reply& reply) {
  auto token = obtener_token();
  if (!token.ok()) return token.error();

  if (auto error = send(method, path, *token, body, reply)) return *error;
  // A refused token is not offered again; the next call takes a new one.
  if (reply.status == 401) cache().evict(token_cache_key(config_), *token);
  return std::nullopt;
}

Result<FactusResponse> FactusClient::read_document_reply(const Reply& reply) {
  if (!is_success(reply.status)) {
    return FactusError{FactusError::Kind::api, reply.status, reply.body}.to_error();
  }
  auto response = parse_factus_response(reply.body);
  if (!response.ok()) {
    return FactusError{FactusError::Kind::api, reply.status, "parse: " + response.message()}.to_error();
  }
  return response;
}

Result<FactusResponse> FactusClient::send_document(std::string_view method, const std::string& path,
                                                   const std::string* body) {
  Reply reply;
  if (auto error = request_document(method, path, body, reply)) return *error;
  return read_document_reply(reply);
}

Result<Submission> FactusClient::submit_document(const std::string& path, const std::string& body) {
  Reply reply;
  if (auto error = request_document("POST", path, &body, reply)) return *error;
  // Only the provider's own refusal says it holds a document under that number; a 409 of whatever
  // stood in its place is a failure like any other.
  if (is_number_taken(reply.status, reply.content_type, reply.body)) {
    return Submission{std::nullopt, FactusError{FactusError::Kind::api, reply.status, reply.body}.text()};
  }
  auto record = read_document_reply(reply);
  if (!record.ok()) return record.error();
  return Submission{std::move(record).value(), {}};
}

}  // namespace qelo::factus
