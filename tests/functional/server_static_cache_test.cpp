#include <gtest/gtest.h>

#include <sys/time.h>

#include "server_support.h"

namespace qelo::test {
namespace {

constexpr const char* kImmutable = "public, max-age=31536000, immutable";
constexpr const char* kFileTime = "Tue, 14 Nov 2023 22:13:20 GMT";  // every file's mtime below

void set_mtime(const fs::path& file) {
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimes(file.c_str(), times), 0) << file;
}

// The real server over `dist`, its database folder under `dir`.
std::unique_ptr<ServerProcess> serve_folder(const fs::path& dir, const fs::path& dist) {
  make_migrated_db(dir / "data" / "app.qelo" / "qelo.db");
  return std::make_unique<ServerProcess>(ServerProcess::Options{{"--serve", "--port", "0"},
                                                                {{"APPDATA", (dir / "data").string()},
                                                                 {"QELO_FRONTEND_DIST", dist.string()},
                                                                 {"QELO_SERVER_TOKEN", "clave-de-prueba"},
                                                                 {"QELO_LOG", std::nullopt},
                                                                 {"QELO_SERVE", std::nullopt}},
                                                                dir});
}

// What the browser may keep, as the real process answers it: build files for good, the rest
// revalidated (and answered 304 while unchanged), error replies with no lifetime at all.
TEST(ServerStaticCache, EachReplyTellsHowLongTheBrowserMayKeepIt) {
  TempDir dir;
  const fs::path dist = dir.path() / "dist";
  write_file(dist / "index.html", "<!doctype html><div id=\"root\"></div>");
  write_file(dist / "sw.js", "self.addEventListener('fetch', () => {});");
  write_file(dist / "manifest.webmanifest", "{}");
  write_file(dist / "assets" / "index-Ab12Cd34.js", "console.log('qelo')");
  write_file(dist / "assets" / "sql-wasm-Bu87Kycj.wasm", "wasm");
  write_file(dist / "download" / "index.html", "descargas");
  write_file(dir.path() / "secret.txt", "outside secret");
  // Folders too: the download page's time is also its folder's (installers added or removed).
  for (const auto& entry : fs::recursive_directory_iterator(dist)) set_mtime(entry.path());

  auto server = serve_folder(dir.path(), dist);
  const auto shown = server->serving_port();
  ASSERT_TRUE(shown) << server->out() << server->err();
  const std::uint16_t port = *shown;

  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    http::verb method;
    const char* target;
    Headers headers;
    int status;
    const char* cache_control;  // "<absent>": no such header
  };
  const Case cases[] = {
      {http::verb::get, "/assets/index-Ab12Cd34.js", {}, 200, kImmutable},
      {http::verb::head, "/assets/sql-wasm-Bu87Kycj.wasm", {}, 200, kImmutable},
      {http::verb::get, "/assets/index-Ab12Cd34.js", {{"If-Modified-Since", kFileTime}}, 304, kImmutable},
      {http::verb::get, "/assets/index-Ab12Cd34.js", {{"Range", "bytes=0-6"}}, 206, kImmutable},
      {http::verb::get, "/", {}, 200, "no-cache"},
      {http::verb::get, "/index.html", {{"If-Modified-Since", kFileTime}}, 304, "no-cache"},
      {http::verb::get, "/index.html", {{"If-Modified-Since", "Wed, 01 Jan 2025 00:00:00 GMT"}}, 304, "no-cache"},
      {http::verb::get, "/index.html", {{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}}, 200, "no-cache"},
      {http::verb::get, "/clientes/7", {{"If-Modified-Since", kFileTime}}, 304, "no-cache"},
      {http::verb::get, "/assets/index-Zz99Yy88.js", {}, 200, "no-cache"},  // missing: the start page
      {http::verb::get, "/sw.js", {}, 200, "no-cache"},
      {http::verb::get, "/manifest.webmanifest", {}, 200, "no-cache"},
      {http::verb::get, "/download/", {}, 200, "no-cache"},
      {http::verb::get, "/../secret.txt", {}, 404, "<absent>"},
      {http::verb::get, "/assets/index-Ab12Cd34.js", {{"Range", "bytes=500-"}}, 416, "<absent>"},
      {http::verb::get, "/assets/index-Ab12Cd34.js",
       {{"If-Unmodified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 412, "<absent>"},
      {http::verb::get, "/download", {}, 307, "<absent>"},
      {http::verb::get, "/download/qelo-app-0.1.0-x64.msi", {}, 404, "<absent>"},  // never the start page
      {http::verb::post, "/assets/index-Ab12Cd34.js", {}, 405, "<absent>"},
  };
  HttpConnection c(port);
  for (const auto& k : cases) {
    const std::string label = std::string(http::to_string(k.method)) + " " + k.target;
    auto r = c.request(k.method, k.target, k.method == http::verb::post ? "x" : "", k.headers);
    EXPECT_EQ(r.result_int(), k.status) << label;
    EXPECT_EQ(header(r, http::field::cache_control), k.cache_control) << label;
    if (k.status == 200 || k.status == 206 || k.status == 304) {
      EXPECT_EQ(header(r, http::field::last_modified), kFileTime) << label;
    }
    if (k.status == 304) {
      EXPECT_EQ(r.body(), "") << label;
    }
  }
}

// The build's brotli and gzip copies go to browsers that take them, named in Vary; the file
// itself to the others, to byte ranges, and where the build left no copy.
TEST(ServerStaticCache, CompressedCopiesGoToBrowsersThatTakeThem) {
  TempDir dir;
  const fs::path dist = dir.path() / "dist";
  write_file(dist / "index.html", "<!doctype html>");
  write_file(dist / "index.html.gz", "gzip start page");
  write_file(dist / "assets" / "app-Ab12Cd34.js", "console.log('qelo')");
  write_file(dist / "assets" / "app-Ab12Cd34.js.br", "brotli app");
  write_file(dist / "assets" / "app-Ab12Cd34.js.gz", "gzip app");
  write_file(dist / "assets" / "small-Zz11Yy22.js", "1");
  // The copies are written after their files (a later date): a reply is dated by the file itself.
  for (const char* name : {"index.html", "assets/app-Ab12Cd34.js", "assets/small-Zz11Yy22.js"}) set_mtime(dist / name);

  auto server = serve_folder(dir.path(), dist);
  const auto shown = server->serving_port();
  ASSERT_TRUE(shown) << server->out() << server->err();
  const std::uint16_t port = *shown;

  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string vary = "origin, access-control-request-method, access-control-request-headers";
  struct Case {
    const char* target;
    Headers headers;
    int status;
    const char* body;
    const char* encoding;  // "<absent>": sent as it is
    bool varies;           // Vary names accept-encoding
  };
  const Case cases[] = {
      {"/assets/app-Ab12Cd34.js", {{"Accept-Encoding", "gzip, deflate, br"}}, 200, "brotli app", "br", true},
      {"/assets/app-Ab12Cd34.js", {{"Accept-Encoding", "GZIP"}}, 200, "gzip app", "gzip", true},
      {"/assets/app-Ab12Cd34.js", {{"Accept-Encoding", "br;q=0, gzip;q=0.5"}}, 200, "gzip app", "gzip", true},
      {"/assets/app-Ab12Cd34.js", {{"Accept-Encoding", "br;q=0.0, gzip;q=0"}}, 200, "console.log('qelo')", "<absent>", true},
      {"/assets/app-Ab12Cd34.js", {}, 200, "console.log('qelo')", "<absent>", true},
      {"/assets/app-Ab12Cd34.js", {{"Accept-Encoding", "br"}, {"Range", "bytes=0-6"}}, 206, "console", "<absent>", true},
      {"/", {{"Accept-Encoding", "br, gzip"}}, 200, "gzip start page", "gzip", true},
      {"/ventas/nueva", {{"Accept-Encoding", "gzip"}}, 200, "gzip start page", "gzip", true},
      {"/assets/small-Zz11Yy22.js", {{"Accept-Encoding", "br, gzip"}}, 200, "1", "<absent>", false},
  };
  HttpConnection c(port);
  for (const auto& k : cases) {
    auto r = c.request(http::verb::get, k.target, "", k.headers);
    EXPECT_EQ(r.result_int(), k.status) << k.target;
    EXPECT_EQ(r.body(), k.body) << k.target;
    EXPECT_EQ(header(r, http::field::content_encoding), k.encoding) << k.target;
    EXPECT_EQ(header(r, http::field::vary), k.varies ? vary + ", accept-encoding" : vary) << k.target;
    EXPECT_EQ(header(r, http::field::last_modified), kFileTime) << k.target;
  }
  // Revalidated by the file's date, whichever copy the browser holds.
  auto again = c.request(http::verb::get, "/", "", {{"Accept-Encoding", "gzip"}, {"If-Modified-Since", kFileTime}});
  EXPECT_EQ(again.result_int(), 304);
  // HEAD tells the length of what a GET would send.
  auto head = c.request(http::verb::head, "/assets/app-Ab12Cd34.js", "", {{"Accept-Encoding", "br"}});
  EXPECT_EQ(header(head, http::field::content_length), "10");
  EXPECT_EQ(header(head, http::field::content_encoding), "br");
}

}  // namespace
}  // namespace qelo::test
