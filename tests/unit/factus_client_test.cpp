#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/address.h"
#include "factus/client.h"
#include "factus/records.h"
#include "factus/tokens.h"
#include "json/json.h"
#include "test_http_server.h"

namespace qelo::factus {
namespace {

using json::Value;
using testing::CannedResponse;
using testing::RecordedRequest;
using testing::TestHttpServer;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QELO_FIXTURES_DIR) + "/json/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

FacturaPayload sample_invoice() {
  return json::read<FacturaPayload>(Value::parse(fixture("factura_payload_input.json"))).value();
}

constexpr const char* kPasswordGrant =
    R"({"client_id":"cid","client_secret":"sec","grant_type":"password","password":"pw","username":"caja@tienda.co"})";

// A fake e-invoicing API: answers the token path and the document paths from replaceable
// handlers, and records every request.
class FakeFactus {
 public:
  using Route = std::function<CannedResponse(const RecordedRequest&)>;

  FakeFactus()
      : server_([this](const RecordedRequest& r) {
          Route route;
          {
            std::lock_guard lock(mutex_);
            route = r.target == "/oauth/token" ? token_ : document_;
          }
          return route(r);
        }) {}

  void on_token(Route route) {
    std::lock_guard lock(mutex_);
    token_ = std::move(route);
  }
  void on_document(Route route) {
    std::lock_guard lock(mutex_);
    document_ = std::move(route);
  }

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> token_requests() const { return only(true); }
  std::vector<RecordedRequest> document_requests() const { return only(false); }
  std::string base_url() const { return server_.base_url(); }
  TestHttpServer& server() { return server_; }

 private:
  std::vector<RecordedRequest> only(bool token) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if ((r.target == "/oauth/token") == token) out.push_back(r);
    }
    return out;
  }

  mutable std::mutex mutex_;
  Route token_ = [](const RecordedRequest&) {
    return CannedResponse{
        200, R"({"access_token":"tok1","refresh_token":"ref1","expires_in":3600,"token_type":"Bearer"})"};
  };
  Route document_ = [](const RecordedRequest&) {
    return CannedResponse{201, R"({"status":"Created","message":"Documento con validación previa",)"
                               R"("data":{"bill":{"number":"SETP12","cufe":"abc","qr":"https://q"}}})"};
  };
  TestHttpServer server_;  // last: stopped first, while the routes still exist
};

class FactusClientTest : public ::testing::Test {
 protected:
  FactusConfig config() const {
    FactusConfig c;
    c.enabled = true;
    c.base_url = fake.base_url();
    c.ambiente = "habilitacion";
    c.client_id = "cid";
    c.client_secret = "sec";
    c.email = "caja@tienda.co";
    c.password = "pw";
    return c;
  }
  // No time limits of the client's own: the fake answers when a loaded machine gets round to it.
  ClientOptions options() {
    ClientOptions o;
    o.connect_timeout = o.timeout = std::chrono::milliseconds(0);
    o.now = [this] { return clock.load(); };
    o.cache = &cache;
    return o;
  }
  FactusClient client() { return FactusClient(config(), options()); }
  FactusClient client(FactusConfig c) { return FactusClient(std::move(c), options()); }

  FakeFactus fake;
  TokenCache cache;
  std::atomic<std::int64_t> clock{1'800'000'000};
};

// ---- requests ----------------------------------------------------------------------------------

TEST_F(FactusClientTest, PasswordGrantThenInvoiceWithBearerAndTheRecordAsBody) {
  auto r = client().emitir_factura(sample_invoice());
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(r->record.has_value());
  EXPECT_EQ(r->record->status, "Created");
  EXPECT_EQ(json::write(*r->record), R"({"status":"Created","message":"Documento con validación previa",)"
                             R"("data":{"bill":{"cufe":"abc","number":"SETP12","qr":"https://q"}}})");

  auto all = fake.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method, "POST");
  EXPECT_EQ(all[0].target, "/oauth/token");
  EXPECT_EQ(all[0].body, kPasswordGrant);
  EXPECT_EQ(all[0].headers.count("authorization"), 0u);
  EXPECT_EQ(all[0].headers.at("content-type"), "application/json");

  EXPECT_EQ(all[1].method, "POST");
  EXPECT_EQ(all[1].target, "/v1/bills/validate");
  EXPECT_EQ(all[1].headers.at("authorization"), "Bearer tok1");
  EXPECT_EQ(all[1].headers.at("content-type"), "application/json");
  EXPECT_EQ(all[1].body, fixture("factura_payload_written.json"));
  // No headers of our own beyond these (no Expect: 100-continue, no Accept, no user agent).
  for (const auto& request : all) {
    for (const auto& [name, value] : request.headers) {
      EXPECT_TRUE(name == "host" || name == "content-type" || name == "content-length" ||
                  name == "authorization")
          << name << ": " << value;
    }
  }
}

TEST_F(FactusClientTest, TokenIsReusedUntilSixtySecondsBeforeExpiry) {
  fake.on_token([](const RecordedRequest&) { return CannedResponse{200, R"({"access_token":"t"})"}; });
  const std::int64_t start = clock;
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  clock = start + 3539;  // no lifetime announced: 3600 s, handed out for 3540 s
  ASSERT_TRUE(client().estado_documento("42").ok());
  EXPECT_EQ(fake.token_requests().size(), 1u);
  clock = start + 3540;
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  auto tokens = fake.token_requests();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1].body, kPasswordGrant) << "no refresh token was given, so the password grant again";
  EXPECT_EQ(fake.document_requests().size(), 3u);
}

TEST_F(FactusClientTest, ShortLivedTokensRenewEveryCallRefreshGrantFirst) {
  std::atomic<int> issued{0};
  fake.on_token([&](const RecordedRequest& r) {
    if (r.body.find("refresh_token\":\"ref2") != std::string::npos)
      return CannedResponse{400, "refresh refused"};
    int n = ++issued;
    return CannedResponse{200, "{\"access_token\":\"tok" + std::to_string(n) + "\",\"refresh_token\":\"ref" +
                                   std::to_string(n) + "\",\"expires_in\":60}"};
  });
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok()) << i;

  auto tokens = fake.token_requests();
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].body, kPasswordGrant);
  EXPECT_EQ(
      tokens[1].body,
      R"({"client_id":"cid","client_secret":"sec","grant_type":"refresh_token","refresh_token":"ref1"})");
  // ref2 is refused: the password grant follows and its token is used; the 400 never shows.
  EXPECT_EQ(
      tokens[2].body,
      R"({"client_id":"cid","client_secret":"sec","grant_type":"refresh_token","refresh_token":"ref2"})");
  EXPECT_EQ(tokens[3].body, kPasswordGrant);
  auto documents = fake.document_requests();
  EXPECT_EQ(documents[0].headers.at("authorization"), "Bearer tok1");
  EXPECT_EQ(documents[1].headers.at("authorization"), "Bearer tok2");
  EXPECT_EQ(documents[2].headers.at("authorization"), "Bearer tok3");
}

TEST_F(FactusClientTest, FailedRenewalKeepsTheStaleEntryAndReportsThePasswordGrant) {
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  const std::string key = token_cache_key(config());
  clock += 4000;
  fake.on_token([](const RecordedRequest& r) {
    if (r.body.find("refresh_token") != std::string::npos) return CannedResponse{500, "caído"};
    return CannedResponse{401, R"({"error":"invalid_grant"})"};
  });
  auto r = client().emitir_factura(sample_invoice());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "autenticación Factus falló: 401 — {\"error\":\"invalid_grant\"}");
  EXPECT_EQ(fake.document_requests().size(), 1u) << "no document is sent without a token";
  ASSERT_TRUE(cache.entry(key).has_value());
  EXPECT_EQ(cache.entry(key)->refresh_token, "ref1");
}

TEST_F(FactusClientTest, ErrorTexts) {
  struct Case {
    const char* what;
    CannedResponse token;
    CannedResponse document;
    std::string message;
  };
  const CannedResponse good_token{200, R"({"access_token":"t"})"};
  const std::vector<Case> cases = {
      {"token refused",
       {401, "Unauthenticated.\nline two"},
       {},
       "autenticación Factus falló: 401 — Unauthenticated.\nline two"},
      {"token 200 empty",
       {200, ""},
       {},
       "autenticación Factus falló: 200 — parse token: EOF while parsing a value at line 1 column 0 — "},
      {"document 500 empty", good_token, {500, ""}, "api: 500 — "},
      {"document 422",
       good_token,
       {422, R"({"message":"El cliente no existe"})"},
       R"(api: 422 — {"message":"El cliente no existe"})"},
      {"document 204",
       good_token,
       {204, ""},
       "api: 204 — parse: EOF while parsing a value at line 1 column 0"},
      {"no message",
       good_token,
       {200, R"({"status":"OK"})"},
       "api: 200 — parse: missing field `message` at line 1 column 15"},
      {"status number",
       good_token,
       {200, R"({"status":1,"message":"m"})"},
       "api: 200 — parse: status: invalid type: integer `1`, expected a string at line 1 column 11"},
      {"trailing text",
       good_token,
       {200, R"({"status":"OK","message":"m"} ok)"},
       "api: 200 — parse: trailing characters at line 1 column 31"},
      {"invalid UTF-8", good_token, {400, "caf\xE9 \xF0\x9F"}, "api: 400 — caf\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"redirect not followed", good_token, {302, "moved"}, "api: 302 — moved"},
  };
  for (const Case& c : cases) {
    TokenCache fresh;
    fake.on_token([&](const RecordedRequest&) { return c.token; });
    fake.on_document([&](const RecordedRequest&) { return c.document; });
    ClientOptions o = options();
    o.cache = &fresh;
    auto r = FactusClient(config(), o).emitir_factura(sample_invoice());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.message(), c.message) << c.what;
  }
}

TEST_F(FactusClientTest, ParseTokenTextNeverCarriesTokens) {
  fake.on_token([](const RecordedRequest&) {
    return CannedResponse{200, R"({"access_token": "SECRET-A", "refresh_token" :null, "expires_in":3600.0})"};
  });
  auto r = client().emitir_factura(sample_invoice());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(),
            "autenticación Factus falló: 200 — parse token: refresh_token: invalid type: null, expected a "
            "string at "
            "line 1 column 47 — {\"access_token\": \"[redactado]\", \"refresh_token\" :null, "
            "\"expires_in\":3600.0}");

  EXPECT_EQ(redact_tokens(R"({"x":"access_token","access_token":"a\"b","refresh_token":123,"k":"v"})"),
            R"({"x":"access_token","access_token":"[redactado]","refresh_token":[redactado],"k":"v"})");
}

TEST_F(FactusClientTest, SuccessfulRepliesPassThroughWhateverTheirStatusText) {
  fake.on_document([](const RecordedRequest&) {
    return CannedResponse{200, R"({"status":"ERROR","message":"Rechazada","data":[1,2]})"};
  });
  auto r = client().emitir_factura(sample_invoice());
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_TRUE(r->record.has_value());
  EXPECT_EQ(json::write(*r->record), R"({"status":"ERROR","message":"Rechazada","data":[1,2]})");
}

TEST_F(FactusClientTest, StalledProviderEndsAsTimeOut) {
  fake.on_token([](const RecordedRequest&) { return CannedResponse{.stall = true}; });
  ClientOptions o = options();
  o.timeout = std::chrono::milliseconds(300);
  auto r = FactusClient(config(), o).emitir_factura(sample_invoice());
  fake.server().release();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "http: operation timed out for url (" + fake.base_url() + "/oauth/token)");
}

TEST_F(FactusClientTest, TransportFailures) {
  // A port nobody listens on: bind one, note it, close it.
  std::string closed_url;
  {
    TestHttpServer gone([](const RecordedRequest&) { return CannedResponse{}; });
    closed_url = gone.base_url();
  }
  FactusConfig c = config();
  c.base_url = closed_url;
  auto refused = client(c).emitir_factura(sample_invoice());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "http: error sending request for url (" + closed_url + "/oauth/token)");

  // An empty base address is not simulated; its bare path is no address at all.
  c.base_url = "";
  auto empty = client(c).emitir_factura(sample_invoice());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.message(), "http: builder error");

  // With a fresh cached token, the document request itself fails the same way.
  cache.store(token_cache_key(c), CachedToken{"t", "", clock + 3600});
  auto cached = client(c).estado_documento("1");
  ASSERT_FALSE(cached.ok());
  EXPECT_EQ(cached.message(), "http: builder error");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FactusClientTest, AddressesKeepTheBasePathAndDropTrailingSlashes) {
  FactusConfig c = config();
  c.base_url = fake.base_url() + "/api///";
  ASSERT_FALSE(client(c).emitir_factura(sample_invoice()).ok());  // the fake knows no /api paths...
  auto requests = fake.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "/api/oauth/token");

  FactusConfig other = config();
  other.base_url = " HTTPS://API.Example.co/V1//\n";
  EXPECT_EQ(address_with_path(base_address(other).value(), "/oauth/token"),
            "https://api.example.co/V1/oauth/token");
  other.base_url = "///";
  EXPECT_EQ(base_address(other).message(), "http: builder error for url (///)");
  other.base_url = "https://x/a\\/ ";
  EXPECT_EQ(base_address(other).message(), "http: builder error for url (https://x/a\\\\/ )");
  other.base_url = " \t";
  EXPECT_EQ(base_address(other).message(), "http: builder error");
}

// A base with a query gets each path before the query: the token and the document go to the host
// the address names, under its path, and nothing goes to a target with the path in the query.
TEST_F(FactusClientTest, APathGoesBeforeTheBasesQuery) {
  struct Case {
    std::string base_url;  // PORT stands for the listener's port
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:PORT/base/?x=1", {"/base/oauth/token?x=1", "/base/v1/bills/validate?x=1"}},
      {"http://127.0.0.1:PORT?@banco.example/p",
       {"/oauth/token?@banco.example/p", "/v1/bills/validate?@banco.example/p"}},
      {"http://127.0.0.1:PORT/base//", {"/base/oauth/token", "/base/v1/bills/validate"}},
      {"http://127.0.0.1:PORT/base?&&", {"/base/oauth/token", "/base/v1/bills/validate"}},
  };
  for (const auto& c : cases) {
    FakeFactus peer;  // a listener per case: what it saw is this case's alone
    peer.on_document([](const RecordedRequest& r) {
      if (r.target.substr(0, r.target.find('?')).ends_with("/oauth/token")) {
        return CannedResponse{
            200, R"({"access_token":"tok1","refresh_token":"ref1","expires_in":3600,"token_type":"Bearer"})"};
      }
      return CannedResponse{201, R"({"status":"Created","message":"Documento con validación previa",)"
                                 R"("data":{"bill":{"number":"SETP12","cufe":"abc","qr":"https://q"}}})"};
    });
    FactusConfig crafted = config();
    crafted.base_url = c.base_url;
    crafted.base_url.replace(crafted.base_url.find("PORT"), 4, std::to_string(peer.server().port()));
    auto sent = FactusClient(crafted, options()).emitir_factura(sample_invoice());
    EXPECT_EQ(sent.ok() ? "sent" : sent.message(), "sent") << crafted.base_url;
    std::vector<std::string> targets;
    for (const auto& r : peer.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, c.targets) << crafted.base_url;
  }
}

// The base address is read by the one rule the web app shows it by: a form on which readers
// disagree (a backslash before "@", one slash, a port or host an HTTP client reads its own way, a
// fragment, a bidi mark) is refused before the token is asked for, so no credential leaves; the
// detail quotes the text as stored, control and bidi characters escaped.
TEST_F(FactusClientTest, RefusesAnAddressReadersDisagreeOnBeforeAnyCredentialLeaves) {
  struct Case {
    std::string base_url;  // PORT stands for the listener's port
    std::string refusal;   // the text of the refusal, or empty when the requests must arrive
  };
  const std::vector<Case> cases = {
      {"http://bank.example\\@127.0.0.1:PORT/", "http: builder error for url (http://bank.example\\\\@127.0.0.1:PORT/)"},
      {"http:/127.0.0.1:PORT", "http: builder error for url (http:/127.0.0.1:PORT)"},
      {"http:///127.0.0.1:PORT/", "http: builder error for url (http:///127.0.0.1:PORT/)"},
      {"http://127.0.0.1:PORT#/x", "http: builder error for url (http://127.0.0.1:PORT#/x)"},
      {"http://127.0.0.1:PORT/\u202e", "http: builder error for url (http://127.0.0.1:PORT/\\u{202e})"},
      {"http://127.0.0.1:PORT\r\n/x", "http: builder error for url (http://127.0.0.1:PORT\\u{d}\\u{a}/x)"},
      {"http://cid:sec@127.0.0.1:PORT", "http: builder error for url (http://cid:sec@127.0.0.1:PORT)"},
      {"http://127.0.0.1:0PORT", "http: builder error for url (http://127.0.0.1:0PORT)"},
      {"http://127.1:PORT", "http: builder error for url (http://127.1:PORT)"},
      {"http://2130706433:PORT", "http: builder error for url (http://2130706433:PORT)"},
      {"ftp://127.0.0.1:PORT", "http: builder error for url (ftp://127.0.0.1:PORT)"},
      {" http://127.0.0.1:PORT", ""},
      {"HTTP://127.0.0.1:PORT\t", ""},
      {"\u00a0http://127.0.0.1:PORT/\r\n", ""},
  };
  for (const auto& c : cases) {
    FakeFactus peer;  // a listener per case: what it saw is this case's alone
    const std::string port = std::to_string(peer.server().port());
    auto with_port = [&](std::string text) {
      for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT")) text.replace(at, 4, port);
      return text;
    };
    FactusConfig crafted = config();
    crafted.base_url = with_port(c.base_url);
    const std::string shown = quoted_address(crafted.base_url);
    FactusClient sender(crafted, options());
    auto sent = sender.emitir_factura(sample_invoice());
    if (c.refusal.empty()) {
      EXPECT_EQ(sent.ok() ? "sent" : sent.message(), "sent") << shown;
      EXPECT_EQ(peer.token_requests().size(), 1u) << shown;
      EXPECT_EQ(peer.document_requests().size(), 1u) << shown;
      continue;
    }
    const std::string refusal = with_port(c.refusal);
    EXPECT_EQ(sent.ok() ? "sent" : sent.message(), refusal) << shown;
    // With a fresh token in the cache the document request is refused the same way.
    cache.store(token_cache_key(crafted), CachedToken{"t", "", clock + 3600});
    auto asked = sender.estado_documento("SETP12");
    EXPECT_EQ(asked.ok() ? "answered" : asked.message(), refusal) << shown;
    auto probed = sender.probar_conexion();
    EXPECT_EQ(probed.ok() ? "connected" : probed.message(), refusal) << shown;
    EXPECT_TRUE(peer.requests().empty()) << shown;
    EXPECT_EQ(peer.server().connection_count(), 0u) << shown;
  }
}

TEST_F(FactusClientTest, NotePathsPayrollAndStatus) {
  NotaPayload nota = json::read<NotaPayload>(Value::parse(fixture("nota_payload_input.json"))).value();
  for (const char* tipo : {"credito", "Credito", " credito", "debito", ""}) {
    nota.tipo = tipo;
    ASSERT_TRUE(client().emitir_nota(nota).ok()) << tipo;
  }
  NominaPayload nomina =
      json::read<NominaPayload>(Value::parse(fixture("nomina_payload_input.json"))).value();
  ASSERT_TRUE(client().emitir_nomina(nomina).ok());
  ASSERT_TRUE(client().estado_documento("a/b?c#d é").ok());
  ASSERT_TRUE(client().estado_documento("").ok());

  auto docs = fake.document_requests();
  ASSERT_EQ(docs.size(), 8u);
  EXPECT_EQ(docs[0].target, "/v1/credit-notes/validate");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(docs[i].target, "/v1/debit-notes/validate") << i;
  EXPECT_EQ(docs[4].body.substr(0, 25), R"({"tipo":"","factura_factu)");
  EXPECT_EQ(docs[5].target, "/v1/payroll/validate");
  EXPECT_EQ(docs[5].body, fixture("nomina_payload_written.json"));
  EXPECT_EQ(docs[6].method, "GET");
  EXPECT_EQ(docs[6].target, "/v1/bills/show/a%2Fb%3Fc%23d%20%C3%A9");
  EXPECT_EQ(docs[6].body, "");
  EXPECT_EQ(docs[6].headers.count("content-type"), 0u);
  EXPECT_EQ(docs[7].target, "/v1/bills/show/");
  EXPECT_EQ(fake.token_requests().size(), 1u);
}

// Only the provider's own "no such document" (a 404 with its JSON reply record) says the document
// is unknown; any other 404 at its address is a failure, so nobody takes it as leave to send again.
TEST_F(FactusClientTest, StatusQuestionTellsTheProvidersNotFoundFromAnyOther404) {
  const std::string not_found = R"({"status":"Not Found","message":"No se encontró la factura"})";
  const std::string proxy_page =
      "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n<center><h1>404 Not Found</h1></center>\r\n"
      "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
  struct Case {
    const char* what;
    CannedResponse reply;
    bool unknown;
  };
  const std::vector<Case> cases = {
      {"the provider's own not-found", {404, not_found}, true},
      {"its content type with a charset", {.status = 404, .body = not_found, .content_type = "Application/JSON; charset=utf-8"}, true},
      {"with data", {404, R"({"status":"Not Found","message":"No existe","data":null})"}, true},
      {"a proxy's HTML page", {.status = 404, .body = proxy_page, .content_type = "text/html"}, false},
      {"the provider's words as HTML", {.status = 404, .body = not_found, .content_type = "text/html"}, false},
      {"no content type", {.status = 404, .body = not_found, .content_type = ""}, false},
      {"JSON of another shape", {404, R"({"error":"Not Found"})"}, false},
      {"a message that is no text", {404, R"({"status":"Not Found","message":404})"}, false},
      {"an empty body", {404, ""}, false},
      {"text that is no JSON", {404, "no existe"}, false},
      {"the provider's words under another status", {410, not_found}, false},
  };
  for (const Case& c : cases) {
    fake.on_document([&](const RecordedRequest&) { return c.reply; });
    auto r = client().estado_documento("SETP12");
    if (c.unknown) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.message();
      EXPECT_FALSE(r->record.has_value()) << c.what;
      EXPECT_EQ(r->unknown, "api: 404 — " + c.reply.body) << c.what;
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.message(), fmt::format("api: {} — {}", c.reply.status, c.reply.body)) << c.what;
    }
    EXPECT_EQ(is_document_unknown(static_cast<std::uint16_t>(c.reply.status), c.reply.content_type, c.reply.body),
              c.unknown)
        << c.what;
  }

  fake.on_document([](const RecordedRequest&) {
    return CannedResponse{200, R"({"status":"OK","message":"Solicitud exitosa","data":{"bill":{"cufe":"abc"}}})"};
  });
  auto held = client().estado_documento("SETP12");
  ASSERT_TRUE(held.ok()) << held.message();
  ASSERT_TRUE(held->record.has_value());
  EXPECT_EQ(json::write(*held->record), R"({"status":"OK","message":"Solicitud exitosa","data":{"bill":{"cufe":"abc"}}})");
  EXPECT_EQ(held->unknown, "");
}

// Only the provider's own refusal of a number (a 409 with its JSON reply record) says it already
// holds a document under that number; any other 409 at its address is a failure, so nobody takes
// it as the provider's word that an earlier note or invoice reached it.
TEST_F(FactusClientTest, SubmissionTellsTheProvidersNumberTakenFromAnyOther409) {
  const std::string taken = R"({"status":"Conflict","message":"La nota NC1 ya existe","data":{"note":{"cufe":"c1"}}})";
  const std::string proxy_page =
      "<html>\r\n<head><title>409 Conflict</title></head>\r\n<body>\r\n<center><h1>409 Conflict</h1></center>\r\n"
      "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
  struct Case {
    const char* what;
    CannedResponse reply;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"the provider's own refusal", {409, taken}, true},
      {"its content type with a charset", {.status = 409, .body = taken, .content_type = "Application/JSON; charset=utf-8"}, true},
      {"without the note", {409, R"({"status":"Conflict","message":"La nota NC1 ya existe"})"}, true},
      {"a proxy's HTML page", {.status = 409, .body = proxy_page, .content_type = "text/html"}, false},
      {"the provider's words as HTML", {.status = 409, .body = taken, .content_type = "text/html"}, false},
      {"no content type", {.status = 409, .body = taken, .content_type = ""}, false},
      {"JSON of another shape", {409, R"({"error":"Conflict","data":{"note":{"cufe":"c1"}}})"}, false},
      {"a status that is no text", {409, R"({"status":409,"message":"ya existe"})"}, false},
      {"an empty body", {409, ""}, false},
      {"text that is no JSON", {409, "ya existe"}, false},
      {"the provider's words under another status", {422, taken}, false},
  };
  NotaPayload nota = json::read<NotaPayload>(Value::parse(fixture("nota_payload_input.json"))).value();
  for (const Case& c : cases) {
    fake.on_document([&](const RecordedRequest&) { return c.reply; });
    const std::string text = fmt::format("api: {} — {}", c.reply.status, c.reply.body);
    for (auto sent : {client().emitir_nota(nota), client().emitir_factura(sample_invoice())}) {
      if (c.taken) {
        ASSERT_TRUE(sent.ok()) << c.what << ": " << sent.message();
        EXPECT_FALSE(sent->record.has_value()) << c.what;
        EXPECT_EQ(sent->taken, text) << c.what;
      } else {
        ASSERT_FALSE(sent.ok()) << c.what;
        EXPECT_EQ(sent.message(), text) << c.what;
      }
    }
    EXPECT_EQ(is_number_taken(static_cast<std::uint16_t>(c.reply.status), c.reply.content_type, c.reply.body), c.taken)
        << c.what;
  }
  // A 404 of the provider's is no refusal of the number, nor its 409 an unknown document.
  EXPECT_FALSE(is_number_taken(404, "application/json", taken));
  EXPECT_FALSE(is_document_unknown(409, "application/json", taken));

  fake.on_document([](const RecordedRequest&) {
    return CannedResponse{200, R"({"status":"OK","message":"Nota validada","data":{"note":{"cufe":"c2"}}})"};
  });
  auto accepted = client().emitir_nota(nota);
  ASSERT_TRUE(accepted.ok()) << accepted.message();
  ASSERT_TRUE(accepted->record.has_value());
  EXPECT_EQ(json::write(*accepted->record), R"({"status":"OK","message":"Nota validada","data":{"note":{"cufe":"c2"}}})");
  EXPECT_EQ(accepted->taken, "");
}

// ---- token cache -------------------------------------------------------------------------------

TEST_F(FactusClientTest, CachedTokensBelongToOneHostAccountAndPassword) {
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  EXPECT_EQ(fake.token_requests().size(), 1u) << "a stable configuration shares its token";

  FactusConfig changed = config();
  changed.password = "nueva";
  ASSERT_TRUE(client(changed).emitir_factura(sample_invoice()).ok());
  EXPECT_EQ(fake.token_requests().size(), 2u) << "a changed password takes a new token";

  FactusConfig other_host = config();
  other_host.base_url = fake.base_url() + "/";  // the same address once trimmed
  ASSERT_TRUE(client(other_host).emitir_factura(sample_invoice()).ok());
  EXPECT_EQ(fake.token_requests().size(), 2u);

  FactusConfig case_differs = config();
  case_differs.client_id = "CID";
  EXPECT_NE(token_cache_key(case_differs), token_cache_key(config()));
  FactusConfig other_base = config();
  other_base.base_url = "https://api-sandbox.example";
  EXPECT_NE(token_cache_key(other_base), token_cache_key(config()));
  // Parts cannot run into each other.
  FactusConfig a = config(), b = config();
  a.client_id = "ab";
  a.email = "c";
  b.client_id = "a";
  b.email = "bc";
  EXPECT_NE(token_cache_key(a), token_cache_key(b));
}

TEST_F(FactusClientTest, RefusedTokenIsDroppedFromTheCache) {
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  fake.on_document([](const RecordedRequest&) { return CannedResponse{401, "Unauthenticated."}; });
  auto r = client().emitir_factura(sample_invoice());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "api: 401 — Unauthenticated.");
  EXPECT_FALSE(cache.entry(token_cache_key(config())).has_value());
  fake.on_document([](const RecordedRequest&) {
    return CannedResponse{200, R"({"status":"OK","message":"m"})"};
  });
  ASSERT_TRUE(client().emitir_factura(sample_invoice()).ok());
  EXPECT_EQ(fake.token_requests().size(), 2u);

  // Another status leaves the token in place.
  fake.on_document([](const RecordedRequest&) { return CannedResponse{403, ""}; });
  ASSERT_FALSE(client().emitir_factura(sample_invoice()).ok());
  EXPECT_TRUE(cache.entry(token_cache_key(config())).has_value());
}

TEST_F(FactusClientTest, ConnectionTestBypassesAndLeavesTheCache) {
  const std::string key = token_cache_key(config());
  cache.store(key, CachedToken{"cached", "r", clock + 3600});
  auto ok = client().probar_conexion();
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_TRUE(*ok);
  ASSERT_EQ(fake.token_requests().size(), 1u);
  EXPECT_EQ(fake.token_requests()[0].body, kPasswordGrant);
  EXPECT_EQ(cache.entry(key)->access_token, "cached");

  fake.on_token([](const RecordedRequest&) { return CannedResponse{401, "bad password"}; });
  auto refused = client().probar_conexion();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "autenticación Factus falló: 401 — bad password");
  EXPECT_EQ(cache.entry(key)->access_token, "cached");
}

TEST(FactusTokens, ExpiryRules) {
  EXPECT_EQ(token_expiry(100, 0), 3700);
  EXPECT_EQ(token_expiry(100, -5), 3700);
  EXPECT_EQ(token_expiry(100, 61), 161);
  EXPECT_EQ(token_expiry(100, std::numeric_limits<std::int64_t>::max()),
            std::numeric_limits<std::int64_t>::max());

  TokenCache cache;
  cache.store("k", CachedToken{"a", "", token_expiry(100, 60)});
  EXPECT_FALSE(cache.fresh_token("k", 100).has_value()) << "a 60-second token is never fresh";
  cache.store("k", CachedToken{"a", "", token_expiry(100, 61)});
  EXPECT_TRUE(cache.fresh_token("k", 100).has_value());
  EXPECT_FALSE(cache.fresh_token("k", 101).has_value());
  cache.store("k", CachedToken{"a", "", std::numeric_limits<std::int64_t>::max()});
  EXPECT_TRUE(cache.fresh_token("k", 100).has_value());
  EXPECT_EQ(cache.refresh_token("k"), "");
  EXPECT_FALSE(cache.refresh_token("other").has_value());
}

TEST(FactusTokens, ReplyForms) {
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"access_token":"a"})", true},
      {R"({"access_token":""})", true},
      {R"(["a"])", true},
      {R"(["a","r",10])", true},
      {R"(["a","r",10,1])", false},
      {R"({"access_token":"a","expires_in":"3600"})", false},
      {R"({"access_token":"a","expires_in":3600.0})", false},
      {R"({"access_token":"a","expires_in":9223372036854775808})", false},
      {R"({"access_token":"a","refresh_token":null})", false},
      {R"({"access_token":"a","access_token":"b"})", false},
      {R"({"refresh_token":"r"})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::read_text<TokenResponse>(c.body, json::Trailing::whitespace_only).ok(), c.ok) << c.body;
  }
}

// ---- simulated mode ------------------------------------------------------------------------------

TEST_F(FactusClientTest, SimulatedWhenOffOrACredentialIsBlank) {
  std::vector<FactusConfig> mocks;
  FactusConfig off = config();
  off.enabled = false;
  mocks.push_back(off);
  for (const char* blank : {"", " \t", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8\n\v\f\r", "\xC2\x85"}) {
    for (int field = 0; field < 4; ++field) {
      FactusConfig c = config();
      std::string* target[] = {&c.client_id, &c.client_secret, &c.email, &c.password};
      *target[field] = blank;
      mocks.push_back(c);
    }
  }
  for (const FactusConfig& c : mocks) {
    EXPECT_TRUE(is_mock(c));
    auto r = client(c).emitir_factura(sample_invoice());
    ASSERT_TRUE(r.ok() && r->record);
    EXPECT_EQ(r->record->status, "MOCK");
    auto p = client(c).probar_conexion();
    ASSERT_TRUE(p.ok());
    EXPECT_FALSE(*p);
  }
  EXPECT_TRUE(fake.requests().empty()) << "simulated answers make no request at all";

  // Blanks around a real value do not count, and are sent as they are.
  FactusConfig padded = config();
  padded.email = " caja@tienda.co ";
  padded.client_id = "\xE2\x80\x8B";  // zero-width space is not white space
  EXPECT_FALSE(is_mock(padded));
  ASSERT_TRUE(client(padded).probar_conexion().ok());
  EXPECT_NE(fake.token_requests()[0].body.find("\"username\":\" caja@tienda.co \""), std::string::npos);
}

TEST_F(FactusClientTest, SimulatedAnswers) {
  FactusConfig off = config();
  off.enabled = false;
  off.base_url = "";
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

  FacturaPayload invoice = sample_invoice();
  auto a_sent = client(off).emitir_factura(invoice);
  auto b_sent = client(off).emitir_factura(invoice);
  ASSERT_TRUE(a_sent.ok() && b_sent.ok() && a_sent->record && b_sent->record);
  const FactusResponse* a = &*a_sent->record;
  const FactusResponse* b = &*b_sent->record;
  EXPECT_EQ(a->message, "Factura simulada localmente (configura Factus en Ajustes)");
  const Value& bill = (*a->data)["bill"];
  EXPECT_TRUE(std::regex_match(bill["cufe"].get<std::string>().substr(10), uuid)) << bill["cufe"];
  EXPECT_EQ(bill["cufe"].get<std::string>().substr(0, 10), "MOCK-CUFE-");
  EXPECT_NE(bill["cufe"], (*b->data)["bill"]["cufe"]);
  EXPECT_EQ(bill["number"], "SETP12-1800000000");
  EXPECT_EQ((*b->data)["bill"]["number"], "SETP12-1800000000");
  const std::string written = json::write(*a);
  const std::string head =
      R"x({"status":"MOCK","message":"Factura simulada localmente (configura Factus en )x"
      R"x(Ajustes)","data":{"bill":{"cufe":")x";
  const std::string tail = R"(","graphic_representation_name":"mock.pdf","number":"SETP12-1800000000",)"
                           R"("qr":"https://catalogo-vpfe.dian.gov.co/mock"}}})";
  EXPECT_EQ(written.substr(0, written.find("MOCK-CUFE-")), head);
  EXPECT_EQ(written.substr(written.find("\",\"graphic")), tail);
  invoice.reference_code = "";
  EXPECT_EQ((*client(off).emitir_factura(invoice)->record->data)["bill"]["number"], "-1800000000");

  NotaPayload nota = json::read<NotaPayload>(Value::parse(fixture("nota_payload_input.json"))).value();
  nota.tipo = "debito";
  auto n_sent = client(off).emitir_nota(nota);
  ASSERT_TRUE(n_sent.ok() && n_sent->record);
  const FactusResponse* n = &*n_sent->record;
  EXPECT_EQ(n->message, "Nota debito simulada");
  std::string note = json::write(*n->data);
  EXPECT_EQ(note.substr(0, 18), R"({"note":{"cufe":"M)");
  EXPECT_EQ(note.substr(note.find("\",\"number")), R"(","number":"NC7","type":"debito"}})");

  NominaPayload nomina =
      json::read<NominaPayload>(Value::parse(fixture("nomina_payload_input.json"))).value();
  nomina.neto_pagar = 2500000;
  auto p = client(off).emitir_nomina(nomina);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->message, "Nómina simulada para María José Peña Ñáñez");
  std::string payroll = json::write(*p->data);
  EXPECT_EQ(payroll.substr(payroll.find("\",\"neto")),
            R"(","neto":2500000.0,"periodo":"2026-11-01 a 2026-11-30"}})");
  EXPECT_EQ((*p->data)["payroll"]["cune"].get<std::string>().substr(0, 10), "MOCK-CUNE-");

  auto s = client(off).estado_documento("");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->record.has_value());
  EXPECT_EQ(json::write(*s->record),
            R"({"status":"MOCK","message":"Estado simulado","data":{"id":"","status":"aceptada"}})");
  EXPECT_TRUE(fake.requests().empty());
}

// ---- concurrency ---------------------------------------------------------------------------------

TEST_F(FactusClientTest, CallsRunSideBySide) {
  // Each invoice is answered only once both have arrived: calls that waited for each other would
  // never both get through.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  fake.on_document([&](const RecordedRequest&) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // Calls that waited for each other never both arrive: the run's time limit ends that.
    cv.wait(lock, [&] { return arrived >= 2; });
    return CannedResponse{200, R"({"status":"OK","message":"m"})"};
  });
  Result<Submission> first = make_error(""), second = make_error("");
  std::thread t1([&] { first = client().emitir_factura(sample_invoice()); });
  std::thread t2([&] { second = client().emitir_factura(sample_invoice()); });
  t1.join();
  t2.join();
  EXPECT_TRUE(first.ok()) << first.message();
  EXPECT_TRUE(second.ok()) << second.message();
}

}  // namespace
}  // namespace qelo::factus
