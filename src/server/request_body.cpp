/*
 * Screens keyed POST requests and builds the replies for those turned away. The key is checked
 * from the headers alone, while refuse_body needs to know how the reading of the body ended. An
 * empty optional from refuse_body lets extract_body go on to parse; a parse that fails is then
 * answered through body_syntax_refusal or body_shape_refusal.
 */
#include "server/request_body.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "common/utf8.h"
#include "server/failure_text.h"

namespace qelo::server {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// all_of is true for an empty range, so emptiness has to be tested apart.
bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, which a plain char above
           // 0x7F can be; hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The sentence goes out under "error" and the text under "detalle".
Reply refusal(http::status status, std::string_view sentence, const std::string& text) {
  return error_json(status, sentence, text);
}

}  // namespace

bool is_json_content_type(std::optional<std::string_view> header) {
  if (!header) return false;
  // The whole header is scanned, parameters included; past this loop nothing after the first ';'
  // is looked at.
  for (char c : *header) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b >= 0x7F) return false;
  }
  std::string_view media = trim(header->substr(0, header->find(';')));
  std::size_t slash = media.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = media.substr(0, slash);
  std::string_view subtype = media.substr(slash + 1);
  // Blanks around the slash fail here, since trim only cleans the ends: "application / json"
  // leaves the type as "application ". A second slash stays in the subtype and fails too.
  if (!is_token(type) || !is_token(subtype) || !iequals(type, "application")) return false;
  if (iequals(subtype, "json")) return true;
  // The last '+' counts: "problem+json" and "a+b+json" pass, "json+xml" does not.
  std::size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && iequals(subtype.substr(plus + 1), "json");
}

// The content type is judged first, so an oversized body of the wrong type gets 415, not 413. A
// missing header also gives 415.
std::optional<Reply> refuse_body(const Request& request) {
  auto content_type = request.message.find(http::field::content_type);
  std::optional<std::string_view> header;
  if (content_type != request.message.end()) header = to_std(content_type->value());
  if (!is_json_content_type(header)) {
    return refusal(http::status::unsupported_media_type,
                   "El cuerpo debe ir en JSON, con el encabezado Content-Type: application/json.",
                   "Expected request with `Content-Type: application/json`");
  }
  switch (request.body) {
    case Request::Body::complete:
      return std::nullopt;
    case Request::Body::too_large:
      return refusal(http::status::payload_too_large, "El cuerpo pasa de 2 MiB, lo más que acepta el servidor.",
                     "Failed to buffer the request body: length limit exceeded");
    case Request::Body::failed:
      return refusal(http::status::bad_request, "El cuerpo llegó incompleto o mal armado; no se pudo leer.",
                     "Failed to buffer the request body: " + request.body_error);
  }
  return std::nullopt;
}

Reply body_syntax_refusal(const std::string& description) {
  return refusal(http::status::bad_request, "El cuerpo no es JSON válido.",
                 "Failed to parse the request body as JSON: " + description);
}

Reply body_shape_refusal(const std::string& description) {
  return refusal(http::status::unprocessable_entity, body_shape_sentence(description),
                 "Failed to deserialize the JSON body into the target type: " + description);
}

// A missing or unprintable key leaves `presented` empty and is still digested and compared, like a
// wrong one.
bool check_api_key(const http::fields& headers, std::string_view token) {
  std::string_view presented;
  if (auto key = headers.find("x-api-key"); key != headers.end()) {
    std::string_view value = to_std(key->value());
    bool printable = std::all_of(value.begin(), value.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return c == '\t' || (b >= 0x20 && b <= 0x7E);
    });
    if (printable) presented = value;
  }
  // Digests of equal length compared without an early exit: the time taken says nothing about
  // how much of the key was right, nor about its length. The token's digest is worked out once
  // per thread (the token is fixed for the server's life), and the digest's algorithm is looked
  // up once, not on every request.
  using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  auto digest = [](std::string_view text) {
    Digest out{};
    // Both ways compute SHA-256, so digests agree whichever one made them.
    if (sha256 == nullptr || EVP_Digest(text.data(), text.size(), out.data(), nullptr, sha256, nullptr) != 1) {
      SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
    }
    return out;
  };
  thread_local std::string token_seen;
  thread_local Digest token_digest = digest("");
  // This comparison may exit early because the presented key takes no part in it. Text and digest
  // must change together, or later calls on this thread would compare against a stale digest.
  if (token != token_seen) {
    token_seen = std::string(token);
    token_digest = digest(token);
  }
  const Digest a = digest(presented);
  return CRYPTO_memcmp(a.data(), token_digest.data(), a.size()) == 0;
}

Reply unauthorized() {
  Reply r;
  r.status = http::status::unauthorized;
  return r;
}

// "  SELECT 1" skips two bytes and compares "SELECT". With fewer than six bytes left, substr
// returns what there is and iequals fails on the size.
bool starts_with_select(std::string_view sql) {
  const std::size_t i = utf8::white_space_prefix(sql);
  // No character outside ASCII lower-cases to one of these letters, so an ASCII comparison of the
  // next six bytes is the full Unicode rule.
  return iequals(sql.substr(i, 6), "select");
}

}  // namespace qelo::server
