/*
 * Builds token request bodies, works out expiry times, blanks tokens in replies that get quoted,
 * and keeps tokens in a mutex-guarded map shared by the process. token_cache_key names an entry;
 * fresh_token looks it up, and after a miss the stored refresh token can feed token_request_body.
 * The new token goes in through store, with its expiry from token_expiry. The lock covers single
 * calls, not the whole sequence, so two callers that miss together may both request a token, and
 * the later store wins.
 */
#include "factus/tokens.h"

#include <openssl/evp.h>

#include <limits>

#include <fmt/format.h>

namespace qelo::factus {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  // Two digits per byte keep leading zeros: a byte of 10 gives "0a", and the 32 bytes of SHA-256
  // give 64 characters.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// The end of the JSON string starting with the quote at `open`, or npos.
std::size_t string_end(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped character, so an escaped quote does not end the string.
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::int64_t token_expiry(std::int64_t now, std::int64_t expires_in) {
  // Zero and negative lifetimes both take the default: now = 1000 with expires_in = 0 gives 4600.
  const std::int64_t lifetime = expires_in > 0 ? expires_in : kDefaultTokenLifetime;
  // The lifetime is positive here, so this subtraction cannot overflow, whereas adding first
  // could, which is undefined for signed integers.
  if (now > std::numeric_limits<std::int64_t>::max() - lifetime)
    return std::numeric_limits<std::int64_t>::max();
  return now + lifetime;
}

std::string token_request_body(const FactusConfig& config, const std::optional<std::string>& refresh_token) {
  json::Value body = json::Value::object();
  body["client_id"] = config.client_id;
  body["client_secret"] = config.client_secret;
  // Tests presence, not content: an engaged but empty string still selects the refresh grant, and
  // TokenCache::refresh_token can return one.
  if (refresh_token) {
    body["grant_type"] = "refresh_token";
    body["refresh_token"] = *refresh_token;
  } else {
    body["grant_type"] = "password";
    body["username"] = config.email;
    body["password"] = config.password;
  }
  return json::write_value(body);
}

std::string redact_tokens(std::string_view body) {
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '"') {
      out.push_back(body[i++]);
      continue;
    }
    const std::size_t close = string_end(body, i);
    // With no closing quote there is no key left to recognise, so the remainder is copied as it
    // stands.
    if (close == std::string_view::npos) {
      out.append(body.substr(i));
      break;
    }
    const std::string_view key = body.substr(i + 1, close - i - 1);
    out.append(body.substr(i, close - i + 1));
    i = close + 1;
    if (key != "access_token" && key != "refresh_token") continue;
    std::size_t j = i;
    while (j < body.size() && is_blank(body[j])) ++j;
    // Without a colon the string was a value, not a key; scanning resumes right after it.
    if (j >= body.size() || body[j] != ':') continue;
    ++j;
    while (j < body.size() && is_blank(body[j])) ++j;
    out.append(body.substr(i, j - i));
    i = j;
    if (i < body.size() && body[i] == '"') {
      const std::size_t value_close = string_end(body, i);
      out += "\"[redactado]\"";
      // A token cut off before its closing quote is dropped through to the end of the body, so a
      // truncated reply does not show part of it.
      i = value_close == std::string_view::npos ? body.size() : value_close + 1;
    } else {
      // A bare value up to the next separator; only a number could carry a token.
      std::size_t end = i;
      while (end < body.size() && body[end] != ',' && body[end] != '}' && body[end] != ']' &&
             !is_blank(body[end])) {
        ++end;
      }
      const std::string_view bare = body.substr(i, end - i);
      if (bare == "null" || bare == "true" || bare == "false") {
        out.append(bare);
      } else if (!bare.empty()) {
        out += "[redactado]";
      }
      i = end;
    }
  }
  return out;
}

std::string token_cache_key(const FactusConfig& config) {
  // Trailing slashes are dropped so that the same address written with or without them shares one
  // entry.
  std::string base = config.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Length-prefixed parts cannot run into each other whatever they hold.
  const std::string secrets = fmt::format("{}:{}{}:{}", config.client_secret.size(), config.client_secret,
                                          config.password.size(), config.password);
  // With the prefixes, secret "ab" and password "c" hash as "2:ab1:c", while "a" and "bc" hash as
  // "1:a2:bc". The digest comes last and needs no prefix.
  return fmt::format("{}:{}{}:{}{}:{}{}", base.size(), base, config.client_id.size(), config.client_id,
                     config.email.size(), config.email, sha256_hex(secrets));
}

std::optional<std::string> TokenCache::fresh_token(const std::string& key, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Compared as now + margin < expiry, so an expiry near the bottom of the range cannot wrap.
  if (now >= it->second.expires_at || it->second.expires_at - now <= kTokenMargin) return std::nullopt;
  // With expires_at = 4600 the token is returned at 4539 (61 seconds left) but no longer at 4540
  // (60 left).
  return it->second.access_token;
}

std::optional<std::string> TokenCache::refresh_token(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.refresh_token;
}

void TokenCache::store(const std::string& key, CachedToken token) {
  std::lock_guard lock(mutex_);
  // Replaces the whole entry, so a token stored without a refresh token also discards the earlier
  // one.
  entries_[key] = std::move(token);
}

void TokenCache::evict(const std::string& key, const std::string& access_token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  // The comparison protects a newer token that another thread stored after the refused one was
  // read.
  if (it != entries_.end() && it->second.access_token == access_token) entries_.erase(it);
}

std::optional<CachedToken> TokenCache::entry(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

TokenCache& process_token_cache() {
  // Constructed on the first call; C++ makes that initialisation thread-safe.
  static TokenCache cache;
  return cache;
}

}  // namespace qelo::factus
