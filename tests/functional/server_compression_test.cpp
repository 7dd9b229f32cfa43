#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <zlib.h>

#include <map>
#include <regex>
#include <set>

#include "server_support.h"

namespace qelo::test {
namespace {

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

// The standard decoders: zlib for gzip, the reference brotli decoder for br. Nothing when the bytes
// are not a whole, valid stream of that coding.
std::optional<std::string> gunzip(const std::string& in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  char buffer[65536];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? std::optional<std::string>(out) : std::nullopt;
}

std::optional<std::string> unbrotli(const std::string& in) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  std::size_t avail_in = in.size();
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[65536];
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    rc = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  return rc == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// The body as the client reads it once decoded by its Content-Encoding.
std::optional<std::string> decoded(const Response& r) {
  const std::string coding = header(r, http::field::content_encoding);
  if (coding == "gzip") return gunzip(r.body());
  if (coding == "br") return unbrotli(r.body());
  if (coding == "<absent>") return r.body();
  return std::nullopt;
}

// The real server on a port the system picks (read from its start-up box), over a database with
// `products` products.
class ServerCompression : public ::testing::Test {
 protected:
  void SetUp() override {
    make_migrated_db(data() / "app.qelo" / "qelo.db");
    run_sql(data() / "app.qelo" / "qelo.db",
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, stock) "
            "SELECT 'P' || i, 'Producto ñandú ' || i, 'producto', 1000 + i, 600 + i * 0.5, i % 7 FROM n;");
    server_ = std::make_unique<ServerProcess>(ServerProcess::Options{
        {"--serve", "--port", "0"},
        {{"APPDATA", data().string()},
         {"QELO_SERVER_TOKEN", "clave"},
         {"QELO_FRONTEND_DIST", std::nullopt},
         {"QELO_SERVE", std::nullopt},
         {"QELO_LOG", std::nullopt}},
        dir_.path()});
    const auto port = server_->serving_port();
    ASSERT_TRUE(port) << server_->out() << server_->err();
    port_ = *port;
  }

  fs::path data() const { return dir_.path() / "data"; }

  Response get(HttpConnection& c, const std::string& target, const std::string& accept, http::verb verb = http::verb::get) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!accept.empty()) headers.emplace_back("Accept-Encoding", accept);
    return c.request(verb, target, "", headers);
  }

  Response query(HttpConnection& c, const std::string& sql, const std::string& accept) {
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}, {"x-api-key", "clave"}};
    if (!accept.empty()) headers.emplace_back("Accept-Encoding", accept);
    return c.request(http::verb::post, "/api/query", R"({"sql":")" + sql + R"("})", headers);
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::uint16_t port_ = 0;
};

// A JSON reply worth compressing goes in the coding the client takes, and reads, once decoded,
// byte for byte as the reply sent to a client that takes none. Every such reply says that it
// depends on Accept-Encoding; a reply too small to compress goes as it is, and says nothing of it.
TEST_F(ServerCompression, JsonRepliesGoInTheCodingTheClientTakes) {
  HttpConnection c(port_);
  const std::string products = get(c, "/api/productos", "").body();
  ASSERT_GT(products.size(), 100'000u);
  const std::string fifty = query(c, "SELECT * FROM producto ORDER BY id LIMIT 50", "").body();
  const std::string all = query(c, "SELECT * FROM producto ORDER BY id", "").body();
  ASSERT_GT(fifty.size(), 2'000u);
  ASSERT_LT(fifty.size(), 64'000u);  // compressed on the network thread
  ASSERT_GT(all.size(), 64'000u);    // compressed off it
  const std::string health = get(c, "/api/health", "").body();
  const std::string company = get(c, "/api/empresa", "").body();
  ASSERT_LT(company.size(), 1'400u);

  struct Case {
    const char* what;
    std::function<Response()> ask;
    const std::string* plain;  // the body as sent without compression
    bool compressible;         // large enough to be worth compressing
    const char* coding;        // "<absent>": sent as it is
  };
  const Case cases[] = {
      // Kept read replies prefer brotli, the smaller; replies made once prefer gzip, the quicker.
      {"products, gzip", [&] { return get(c, "/api/productos", "gzip"); }, &products, true, "gzip"},
      {"products, br", [&] { return get(c, "/api/productos", "br"); }, &products, true, "br"},
      {"products, a browser on https", [&] { return get(c, "/api/productos", "gzip, deflate, br"); }, &products, true, "br"},
      {"products, brotli refused", [&] { return get(c, "/api/productos", "br;q=0, gzip"); }, &products, true, "gzip"},
      {"products, deflate only", [&] { return get(c, "/api/productos", "deflate"); }, &products, true, "<absent>"},
      {"products, identity", [&] { return get(c, "/api/productos", "identity"); }, &products, true, "<absent>"},
      {"products, nothing said", [&] { return get(c, "/api/productos", ""); }, &products, true, "<absent>"},
      {"query, gzip", [&] { return query(c, "SELECT * FROM producto ORDER BY id LIMIT 50", "gzip, br"); }, &fifty, true, "gzip"},
      {"query, br", [&] { return query(c, "SELECT * FROM producto ORDER BY id LIMIT 50", "br"); }, &fifty, true, "br"},
      {"large query, gzip", [&] { return query(c, "SELECT * FROM producto ORDER BY id", "gzip"); }, &all, true, "gzip"},
      {"large query, br", [&] { return query(c, "SELECT * FROM producto ORDER BY id", "br"); }, &all, true, "br"},
      {"health", [&] { return get(c, "/api/health", "gzip, br"); }, &health, false, "<absent>"},
      {"company", [&] { return get(c, "/api/empresa", "gzip"); }, &company, false, "<absent>"},
  };
  for (const auto& k : cases) {
    auto r = k.ask();
    EXPECT_EQ(r.result_int(), 200) << k.what;
    EXPECT_EQ(header(r, http::field::content_type), "application/json") << k.what;
    EXPECT_EQ(header(r, http::field::content_encoding), k.coding) << k.what;
    EXPECT_EQ(header(r, http::field::vary), k.compressible ? std::string(kVary) + ", accept-encoding" : std::string(kVary))
        << k.what;
    auto body = decoded(r);
    ASSERT_TRUE(body) << k.what << ": not a whole " << k.coding << " stream";
    EXPECT_TRUE(*body == *k.plain) << k.what << ": " << body->size() << " bytes decoded, " << k.plain->size()
                                   << " sent plain";
    if (std::string(k.coding) != "<absent>") {
      EXPECT_LT(r.body().size(), k.plain->size() / 3) << k.what;
    }
  }
}

// HEAD tells what a GET would send: the compressed length and its coding.
TEST_F(ServerCompression, HeadTellsTheCompressedLength) {
  HttpConnection c(port_);
  for (const char* accept : {"gzip", "br"}) {
    auto got = get(c, "/api/productos", accept);
    auto head = get(c, "/api/productos", accept, http::verb::head);
    EXPECT_EQ(head.result_int(), 200) << accept;
    EXPECT_EQ(header(head, http::field::content_encoding), accept);
    EXPECT_EQ(header(head, http::field::content_length), std::to_string(got.body().size())) << accept;
    EXPECT_EQ(head.body(), "") << accept;
  }
}

// The compressed copy of a kept reply goes with the data it was made from: once the data changes,
// a client gets the new rows in its coding, never the old copy.
TEST_F(ServerCompression, ACompressedCopyNeverOutlivesItsData) {
  HttpConnection c(port_);
  for (const char* accept : {"gzip", "br"}) {
    auto before = decoded(get(c, "/api/productos", accept));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->find(std::string("Renombrado ") + accept), std::string::npos);
    auto changed = c.request(http::verb::post, "/api/execute",
                             std::string(R"({"sql":"UPDATE producto SET nombre = 'Renombrado )") + accept +
                                 R"(' WHERE id = 7"})",
                             {{"Content-Type", "application/json"}, {"x-api-key", "clave"}});
    ASSERT_EQ(changed.result_int(), 200) << changed.body();
    auto after = get(c, "/api/productos", accept);
    EXPECT_EQ(header(after, http::field::content_encoding), accept);
    auto body = decoded(after);
    ASSERT_TRUE(body) << accept;
    EXPECT_NE(body->find(std::string("Renombrado ") + accept), std::string::npos) << accept;
    EXPECT_TRUE(*body == get(c, "/api/productos", "").body()) << accept;
  }
}

// A kept reply carries a tag of its bytes in the coding they go in, and a client that shows it back
// is answered 304 without a body while the data stands, on any connection. Once the data changes,
// from the server or from another process, the old tag gets the whole new reply, never a 304.
TEST_F(ServerCompression, AKeptReplyIsRevalidatedByItsTag) {
  HttpConnection c(port_);
  auto ask = [&](HttpConnection& on, const std::string& accept, const std::string& tag,
                 http::verb verb = http::verb::get) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!accept.empty()) headers.emplace_back("Accept-Encoding", accept);
    if (!tag.empty()) headers.emplace_back("If-None-Match", tag);
    return on.request(verb, "/api/productos", "", headers);
  };
  std::map<std::string, std::string> tags;  // by Accept-Encoding
  for (const char* accept : {"", "gzip", "br"}) {
    auto r = ask(c, accept, "");
    ASSERT_EQ(r.result_int(), 200) << accept;
    EXPECT_EQ(header(r, http::field::cache_control), "no-cache") << accept;
    const std::string tag = header(r, http::field::etag);
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"[!#-~]+\""))) << accept << ": " << tag;
    tags[accept] = tag;
  }
  EXPECT_EQ(std::set<std::string>({tags[""], tags["gzip"], tags["br"]}).size(), 3u) << "one tag per coding";

  for (const auto& [accept, tag] : tags) {
    for (http::verb verb : {http::verb::get, http::verb::head}) {
      auto r = ask(c, accept, tag, verb);
      EXPECT_EQ(r.result_int(), 304) << accept;
      EXPECT_EQ(r.body(), "") << accept;
      EXPECT_EQ(header(r, http::field::etag), tag) << accept;
      EXPECT_EQ(header(r, http::field::cache_control), "no-cache") << accept;
      EXPECT_EQ(header(r, http::field::vary), std::string(kVary) + ", accept-encoding") << accept;
    }
  }
  // Another connection, which the server may serve on another network thread and database connection.
  HttpConnection other(port_);
  EXPECT_EQ(ask(other, "gzip", tags["gzip"]).result_int(), 304);

  struct Case {
    const char* what;
    std::string if_none_match;
    int status;
  };
  const std::string gzip = tags["gzip"];
  const Case cases[] = {
      {"its tag among others", "\"x\", " + gzip + " , \"y\"", 304},
      {"its tag, weak", "W/" + gzip, 304},
      {"any copy at all", "*", 304},
      {"the tag of another coding", tags["br"], 200},
      {"the plain reply's tag", tags[""], 200},
      {"another tag", "\"otro\"", 200},
      {"another tag, weak", "W/\"otro\"", 200},
      {"its tag unquoted", gzip.substr(1, gzip.size() - 2), 200},
      {"its tag after garbage", "basura " + gzip, 200},
      {"an unterminated tag", "\"abc", 200},
      {"empty", "", 200},
  };
  for (const auto& k : cases) {
    auto r = ask(c, "gzip", k.if_none_match);
    EXPECT_EQ(r.result_int(), k.status) << k.what;
    EXPECT_EQ(header(r, http::field::etag), gzip) << k.what;
    if (k.status == 200) {
      auto body = decoded(r);
      ASSERT_TRUE(body) << k.what;
      EXPECT_TRUE(*body == ask(c, "", "").body()) << k.what;
    }
  }

  // A change made through the server, then one made by another program on the file.
  const std::function<void(const std::string&)> changes[] = {
      [&](const std::string& name) {
        auto r = c.request(http::verb::post, "/api/execute",
                           R"({"sql":"UPDATE producto SET nombre = ')" + name + R"(' WHERE id = 9"})",
                           {{"Content-Type", "application/json"}, {"x-api-key", "clave"}});
        ASSERT_EQ(r.result_int(), 200) << r.body();
      },
      [&](const std::string& name) {
        run_sql(data() / "app.qelo" / "qelo.db", "UPDATE producto SET nombre = '" + name + "' WHERE id = 9");
      },
  };
  std::string held = gzip;
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    const std::string name = "Cambiado " + std::to_string(i);
    changes[i](name);
    for (HttpConnection* on : {&c, &other}) {
      auto r = ask(*on, "gzip", held);
      ASSERT_EQ(r.result_int(), 200) << name;
      auto body = decoded(r);
      ASSERT_TRUE(body) << name;
      EXPECT_NE(body->find(name), std::string::npos) << name;
      EXPECT_NE(header(r, http::field::etag), held) << name;
    }
    held = header(ask(c, "gzip", ""), http::field::etag);
    EXPECT_EQ(ask(c, "gzip", held).result_int(), 304) << name;
    EXPECT_EQ(ask(other, "gzip", held).result_int(), 304) << name;
  }
}

}  // namespace
}  // namespace qelo::test
