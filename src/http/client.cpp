/*
 * Performs one blocking HTTP request with libcurl and returns the reply as a Response. send()
 * builds a fresh easy handle, fills it from the Request and lets append_body collect the reply
 * while curl_easy_perform runs; the unique_ptr deleters release the handle and the header list on
 * return. A status such as 404 or a redirect is still a successful result, since neither failing
 * on status nor following redirects is switched on.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qelo::http {

namespace {

// curl_global_init must finish before the first handle is made; call_once makes concurrent first
// callers wait for it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning less than size * count would make libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<Response> send(const Request& request) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return make_error("no se pudo crear el cliente HTTP");

  char error_text[CURL_ERROR_SIZE] = {};
  Response response;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
    // transfer ends; the explicit size lets it hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Time-outs must not rely on signals, which do not suit a program with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);

  // Only the headers the caller names go out: curl's own "Expect: 100-continue" and a default
  // Accept are suppressed.
  curl_slist* raw = nullptr;
  raw = curl_slist_append(raw, "Expect:");
  raw = curl_slist_append(raw, "Accept:");
  for (const auto& [name, value] : request.headers) {
    // A line break here would start a header of its own. `raw` has no owner yet, so this exit
    // frees it by hand.
    if (value.find_first_of("\r\n") != std::string::npos) {
      curl_slist_free_all(raw);
      return make_error("valor de cabecera HTTP inválido: " + name);
    }
    raw = curl_slist_append(raw, (name + ": " + value).c_str());
  }
  std::unique_ptr<curl_slist, ListDeleter> headers(raw);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    std::string text = error_text[0] ? error_text : curl_easy_strerror(code);
    return make_error(text);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  const char* content_type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
    response.content_type = content_type;
  }
  return response;
}

}  // namespace qelo::http
