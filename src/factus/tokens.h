#pragma once

// Access tokens of the e-invoicing API: what the token endpoint answers, what is kept of it, and
// the process-wide cache that lets a burst of documents share one token.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "factus/records.h"
#include "json/json.h"

namespace qelo::factus {

// The token endpoint's 2xx reply.
struct TokenResponse {
  std::string access_token;
  std::string refresh_token;    // absent: empty
  std::int64_t expires_in = 0;  // absent: 0, meaning the default lifetime
};

constexpr auto json_record(json::tag<TokenResponse>) {
  using T = TokenResponse;
  return json::record("TokenResponse", json::field("access_token", &T::access_token),
                      json::field_or_default("refresh_token", &T::refresh_token),
                      json::field_or_default("expires_in", &T::expires_in))
      .read_only();
}

struct CachedToken {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;  // Unix seconds, UTC
};

inline constexpr std::int64_t kDefaultTokenLifetime = 3600;
// A token is no longer handed out this many seconds before its announced expiry.
inline constexpr std::int64_t kTokenMargin = 60;

// `now` + the lifetime the endpoint announced (3600 when it announced none), saturating.
std::int64_t token_expiry(std::int64_t now, std::int64_t expires_in);

// The JSON body of a token request: the password grant without a refresh token, else the
// refresh grant. Members in byte order of their keys.
std::string token_request_body(const FactusConfig& config, const std::optional<std::string>& refresh_token);

// The token reply body with the values of `access_token` and `refresh_token` blanked, for error
// texts that quote the reply.
std::string redact_tokens(std::string_view body);

// Which configuration a cached token belongs to: the API address, the account and a digest of the
// secrets, so a token never goes to another host or outlives a changed password.
std::string token_cache_key(const FactusConfig& config);

// Tokens by cache key. The lock is held only for one lookup or one insertion, never across a
// request.
class TokenCache {
 public:
  // The access token when the entry is still fresh at `now`.
  std::optional<std::string> fresh_token(const std::string& key, std::int64_t now) const;
  // The entry's refresh token (possibly empty) when an entry exists, fresh or stale.
  std::optional<std::string> refresh_token(const std::string& key) const;
  void store(const std::string& key, CachedToken token);
  // Drops the entry if it still holds `access_token` (a token the API has just refused).
  void evict(const std::string& key, const std::string& access_token);
  std::optional<CachedToken> entry(const std::string& key) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CachedToken> entries_;
};

// The cache shared by every command of this process.
TokenCache& process_token_cache();

}  // namespace qelo::factus
