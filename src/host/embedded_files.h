#pragma once

// The web application's files, compiled into the program by tools/embed_web_files and served to
// the window from memory. Every file is stored Brotli-compressed and decompressed when served;
// nothing is unpacked to disk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qelo::host {

struct EmbeddedFile {
  std::string_view path;    // from the site root, beginning with "/", e.g. "/assets/index-1a2b3c4d.js"
  std::size_t offset;       // of the compressed bytes in the table's blob
  std::size_t stored_size;  // compressed length
  std::size_t plain_size;   // length of the original file
};

struct EmbeddedTable {
  const unsigned char* blob = nullptr;
  std::span<const EmbeddedFile> files;              // sorted by path (byte order)
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of every ".js" file, in table order
};

// The table generated from dist/ at build time; linked into the executable only.
const EmbeddedTable& embedded_web_files();

// Exact-path lookup; nullptr when absent.
const EmbeddedFile* find_file(const EmbeddedTable& table, std::string_view path);

// Percent-escapes decoded byte for byte; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

// The file that answers a request path: escapes decoded, one trailing "/" removed (the empty path
// means "index.html"), then the path itself, path + ".html", path + "/index.html" and finally
// "/index.html", so client-side routes load the start page. nullptr for a file missing under
// /download/ (the start page never stands in for a file to save), and when the table has no start
// page.
const EmbeddedFile* resolve_request(const EmbeddedTable& table, std::string_view request_path);

// The file's original bytes.
Result<std::string> decompress(const EmbeddedTable& table, const EmbeddedFile& file);

// Content type by extension; module scripts must be served as JavaScript.
std::string_view content_type_for(std::string_view path);

// The Cache-Control value for the file that answers a request. The build names every file under
// /assets/ by a hash of its content, so such a file never changes under its name and is kept for
// good; everything else (the start page, also when it answers a client route or a missing file,
// the service worker, the manifest, icons) keeps its name across builds and is revalidated.
std::string_view cache_control_for(const EmbeddedFile& file);

}  // namespace qelo::host
