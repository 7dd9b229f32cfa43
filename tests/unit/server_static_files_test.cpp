/*
 * Checks how request targets become files, redirects and cache headers, and how content types,
 * byte ranges and HTTP dates are read and written. The fixture builds a real folder tree with
 * symbolic links in a temporary directory, because resolution depends on what is on disk; the
 * tests of pure text functions need no fixture. Most tests walk a table of inputs and expected
 * answers and print the input when a row fails. In the cache test the two steps are chained: the
 * result of resolve_static goes straight into cache_control_for, with the same root.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "server/static_files.h"

namespace qelo::server {
namespace {

namespace fs = std::filesystem;

// base_ is the temporary directory and root_ the served folder inside it. What lies in base_ but
// outside root_ exists so that a path or link that gets out would find a real file there.
class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qelo-static-XXXXXX";
    base_ = mkdtemp(pattern);
    root_ = base_ / "dist";
    fs::create_directories(root_ / "assets");
    fs::create_directories(root_ / "sub");
    fs::create_directories(root_ / "download");
    write(root_ / "index.html", "root index");
    write(root_ / "download" / "index.html", "download page");
    write(root_ / "download" / "app.msi", "installer");
    write(root_ / "assets" / "app.js", "js");
    write(root_ / "sub" / "index.html", "sub index");
    write(root_ / "a b.txt", "spaced");
    // One level above the served folder: "/../secret.txt" would reach this file if dot segments
    // were simply joined to root_.
    write(base_ / "secret.txt", "outside");
    fs::create_directories(base_ / "outside_dir");
    write(base_ / "outside_dir" / "index.html", "outside index");
    // The link's name is inside root_ and its destination is not, so the name alone cannot reveal
    // the escape; the link has to be followed.
    fs::create_symlink(base_ / "secret.txt", root_ / "escape.txt");
    fs::create_symlink(base_ / "outside_dir", root_ / "escape_dir");
    fs::create_symlink(root_ / "assets" / "app.js", root_ / "alias.js");
    // Links further down: the walk below the folder must see them too, not only the first name.
    fs::create_symlink(base_ / "secret.txt", root_ / "sub" / "escape.txt");
    fs::create_symlink(base_ / "outside_dir", root_ / "sub" / "escape_dir");
    fs::create_symlink(root_ / "assets" / "app.js", root_ / "sub" / "alias.js");
    // canonical needs an existing path, so it comes after the folders are made. Without it, a
    // temporary directory that is itself reached through a link would make the comparisons with
    // root_ fail.
    root_ = fs::canonical(root_);
  }
  // remove_all deletes a symbolic link itself and does not follow it.
  void TearDown() override { fs::remove_all(base_); }

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next step. ofstream makes no folders: the parent must exist first.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path base_;
  fs::path root_;
};

TEST_F(StaticFiles, PathsResolveInsideTheFolder) {
  using K = StaticTarget::Kind;
  struct Case {
    const char* target;
    K kind;
    // A path relative to root_ for a file, the exact location for a redirect, and not compared for
    // the other kinds.
    const char* file_or_location;
  };
  const Case cases[] = {
      {"/assets/app.js", K::file, "assets/app.js"},
      {"/assets/app.js?v=3", K::file, "assets/app.js"},
      {"/assets/%61pp.js", K::file, "assets/app.js"},
      {"/a%20b.txt", K::file, "a b.txt"},
      {"/./assets//app.js", K::file, "assets/app.js"},
      {"/alias.js", K::file, "alias.js"},  // a link that stays inside is fine
      {"/sub/alias.js", K::file, "sub/alias.js"},
      {"/sub/", K::file, "sub/index.html"},
      {"/", K::file, "index.html"},
      {"/sub", K::redirect, "/sub/"},
      {"/sub?x=1", K::redirect, "/sub/?x=1"},
      {"/assets/", K::fallback, ""},  // a folder without its own index.html
      {"/clientes/7", K::fallback, ""},
      {"/api/nope", K::fallback, ""},
      {"//etc/passwd", K::fallback, ""},  // stays under the folder, where there is no such file
      // Files to save: a missing one is never answered with the start page.
      {"/download/app.msi", K::file, "download/app.msi"},
      {"/download/", K::file, "download/index.html"},
      {"/download", K::redirect, "/download/"},
      {"/download/qelo-app-0.1.0-x64.msi", K::missing, ""},
      {"/download/sub/", K::missing, ""},
      {"/./download//otro.exe", K::missing, ""},
      {"/download%2Dx/otro.exe", K::fallback, ""},  // another folder ("download-x"): a client route
      {"/downloads/otro.exe", K::fallback, ""},
      // Dot segments are resolved as the route table resolves them, never above the folder.
      {"/assets/../index.html", K::file, "index.html"},
      {"/sub/.", K::file, "sub/index.html"},
      {"/sub/x/..", K::file, "sub/index.html"},
      {"/%2e/assets/%2E/app.js", K::file, "assets/app.js"},
      // The redirect names the path read, written as a URI path: never "//sub/", another host to a
      // browser.
      {"//sub", K::redirect, "/sub/"},
      {"/./sub?x=1", K::redirect, "/sub/?x=1"},
  };
  for (const auto& c : cases) {
    auto got = resolve_static(root_, c.target);
    EXPECT_EQ(got.kind, c.kind) << c.target;
    if (c.kind == K::file) {
      // The file keeps the name that was asked for: "/alias.js" gives root_/alias.js and not the
      // script it links to. The cache test relies on this difference.
      EXPECT_EQ(got.file, root_ / c.file_or_location) << c.target;
    }
    if (c.kind == K::redirect) {
      EXPECT_EQ(got.location, c.file_or_location) << c.target;
    }
  }
}

// An empty optional means the target is refused. "/x/y/../../api/nope" drops y, then x, and leaves
// "/api/nope"; "/api/../.." drops api and then has nothing left to drop, so it is refused. An
// encoded slash or backslash is refused rather than decoded, since it would change where segments
// end. A final "." or ".." leaves a trailing slash.
TEST(RequestPath, ReadsThePathTheTargetNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/", "/"},
      {"/api/health", "/api/health"},
      {"/api/health?x=1#y", "/api/health"},
      {"/api/health/", "/api/health/"},
      {"/%61pi/nope", "/api/nope"},
      {"//api//nope", "/api/nope"},
      {"/./api/./nope", "/api/nope"},
      {"/x/y/../../api/nope", "/api/nope"},
      {"/api/nope/.", "/api/nope/"},
      {"/api/nope/x/..", "/api/nope/"},
      {"/api/..", "/"},
      {"///", "/"},
      {"/%2e%2E/x", std::nullopt},
      {"/a%20b", "/a b"},
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/..", std::nullopt},
      {"/api/../..", std::nullopt},
      {"/api/../../etc/passwd", std::nullopt},
      {"/api%2fnope", std::nullopt},
      {"/api%2Fnope", std::nullopt},
      {"/api%5cnope", std::nullopt},
      {"/api\\nope", std::nullopt},
      {"/api/%00", std::nullopt},
      {"/api/%zz", std::nullopt},
      {"/api/%4", std::nullopt},
      {"api/nope", std::nullopt},
      {"http://host/api/nope", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(request_path(target), path) << target;
}

// Malformed targets belong here too, not only those that climb out: broken escapes, a zero byte,
// or no leading slash. They must be forbidden and not fall back to the start page. "/escape_dir"
// is refused before any redirect to "/escape_dir/" is offered.
TEST_F(StaticFiles, AttemptsToLeaveTheFolderAreForbidden) {
  for (const char* target : {
           "/../secret.txt",
           "/..%2fsecret.txt",
           "/..%2Fsecret.txt",
           "/%2e%2e/secret.txt",
           "/%2E%2E/secret.txt",
           "/assets/../../secret.txt",
           "/assets/..%5c..%5csecret.txt",
           "/%2Ftmp%2Fsecret.txt",
           "/..\\secret.txt",
           "/escape.txt",
           "/escape_dir/",
           "/escape_dir/index.html",
           "/escape_dir",
           "/sub/escape.txt",
           "/sub/escape_dir/index.html",
           "/sub/escape_dir/",
           "/index.html%00.js",
           "/bad%zzescape",
           "/trailing%2",
           "secret.txt",
           "http://host/../secret.txt",
           "*",
           "",
       }) {
    EXPECT_EQ(resolve_static(root_, target).kind, StaticTarget::Kind::forbidden) << target;
  }
}

TEST_F(StaticFiles, OnlyBuildFilesUnderAssetsAreKeptForGood) {
  fs::create_directories(root_ / "assets" / "workers");
  // assets-old and assets.js begin with the same letters as assets, so a plain prefix comparison
  // without the separator would wrongly mark them as immutable.
  fs::create_directories(root_ / "assets-old");
  fs::create_directories(root_ / "icons");
  // SetUp has already made this folder; create_directories accepts that without an error.
  fs::create_directories(root_ / "download");
  write(root_ / "assets" / "sql-wasm-Bu87Kycj.wasm", "wasm");
  write(root_ / "assets" / "workers" / "ocr-DQ1x.js", "worker");
  write(root_ / "assets-old" / "app.js", "old");
  write(root_ / "assets.js", "named like the folder");
  write(root_ / "sw.js", "worker");
  write(root_ / "manifest.webmanifest", "{}");
  write(root_ / "icons" / "pwa-192.png", "png");
  write(root_ / "download" / "index.html", "downloads");
  write(root_ / "download" / "qelo-app-0.1.0-x64.msi", "msi");

  const std::string immutable(kImmutable);
  const std::string revalidate(kRevalidate);
  struct Case {
    const char* target;
    std::string expected;
  };
  const Case cases[] = {
      {"/assets/app.js", immutable},
      {"/assets/app.js?v=3", immutable},
      {"/./assets//app.js", immutable},
      {"/assets/%61pp.js", immutable},
      {"/assets/sql-wasm-Bu87Kycj.wasm", immutable},
      {"/assets/workers/ocr-DQ1x.js", immutable},
      {"/", revalidate},
      {"/index.html", revalidate},
      {"/clientes/7", revalidate},          // a client route: the start page
      {"/assets/app-Zz9new.js", revalidate},  // missing: the start page, never kept under that name
      {"/assets/", revalidate},              // the folder itself has no index.html
      {"/assets-old/app.js", revalidate},
      {"/assets.js", revalidate},
      {"/alias.js", revalidate},  // a link into assets/ under another name
      {"/sw.js", revalidate},
      {"/manifest.webmanifest", revalidate},
      {"/icons/pwa-192.png", revalidate},
      {"/download/", revalidate},
      {"/download/qelo-app-0.1.0-x64.msi", revalidate},
      {"/sub", ""},  // a redirect carries no file
      {"/../secret.txt", ""},
  };
  for (const auto& c : cases) {
    // The second step sees only the resolved result, not the target, so "/./assets//app.js" and
    // "/assets/app.js" must end with the same header.
    EXPECT_EQ(cache_control_for(root_, resolve_static(root_, c.target)), c.expected) << c.target;
  }
}

TEST(StaticContentTypes, CommonExtensionsAndTheDefault) {
  EXPECT_EQ(content_type_for("index.html"), "text/html");
  // The upper-case extension shows that case is ignored. An unknown extension and a name without
  // one share the octet-stream default.
  EXPECT_EQ(content_type_for("a/app.JS"), "text/javascript");
  EXPECT_EQ(content_type_for("s.css"), "text/css");
  EXPECT_EQ(content_type_for("sql-wasm.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("f.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("p.jpg"), "image/jpeg");
  EXPECT_EQ(content_type_for("spa.traineddata"), "application/octet-stream");
  EXPECT_EQ(content_type_for("LICENSE"), "application/octet-stream");
}

TEST(StaticRanges, SingleByteRanges) {
  using K = RangeRequest::Kind;
  struct Case {
    const char* header;
    K kind;
    // Both ends are inclusive, as in the header, so 0 to 9 is ten bytes.
    std::uint64_t first, last;
  };
  const Case cases[] = {
      {"bytes=0-9", K::partial, 0, 9},      {"bytes=10-", K::partial, 10, 99},
      {"bytes=-5", K::partial, 95, 99},     {"bytes=-500", K::partial, 0, 99},
      {"bytes=90-200", K::partial, 90, 99}, {"bytes=100-", K::unsatisfiable, 0, 0},
      {"bytes=-0", K::unsatisfiable, 0, 0}, {"bytes=5-2", K::whole, 0, 0},
      {"bytes=0-1,5-6", K::whole, 0, 0},    {"items=0-1", K::whole, 0, 0},
      {"bytes=x-1", K::whole, 0, 0},        {"bytes=", K::whole, 0, 0},
  };
  for (const auto& c : cases) {
    // With 100 bytes the last position is 99. "-5" means the final five, 95 to 99; "-500" is cut
    // to the whole content; "90-200" ends at 99; "100-" starts past the end. Reversed, multiple or
    // unreadable ranges are ignored and the whole file is sent.
    auto got = parse_range(c.header, 100);
    EXPECT_EQ(got.kind, c.kind) << c.header;
    if (c.kind == K::partial) {
      EXPECT_EQ(got.range.first, c.first) << c.header;
      EXPECT_EQ(got.range.last, c.last) << c.header;
    }
  }
  // Empty content has no byte 0, so even the widest range cannot be met.
  EXPECT_EQ(parse_range("bytes=0-", 0).kind, K::unsatisfiable);
}

TEST(StaticDates, ImfFixdateRoundTrip) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), std::optional<std::time_t>(784111777));
  // Of the date forms HTTP has known, this older one with a full weekday and two-digit year is not
  // accepted; the caller gets an empty optional, as with a misspelt month.
  EXPECT_FALSE(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_FALSE(parse_http_date("Sun, 06 Nox 1994 08:49:37 GMT"));
  EXPECT_FALSE(parse_http_date("garbage"));
}

}  // namespace
}  // namespace qelo::server
