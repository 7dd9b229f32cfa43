/*
 * Finds embedded web files for request paths and unpacks them. resolve_request decodes the path
 * and tries several spellings through find_file; decompress then expands the chosen entry from the
 * table's shared blob. The last two functions supply the content type and caching header values.
 */
#include "host/embedded_files.h"

#include "common/cache_control.h"
#include "common/content_types.h"
#include "common/site_paths.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace qelo::host {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const EmbeddedFile* find_file(const EmbeddedTable& table, std::string_view path) {
  // Relies on table.files being sorted by path in byte order.
  auto it = std::lower_bound(table.files.begin(), table.files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == table.files.end() || it->path != path) return nullptr;
  return &*it;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Incomplete or invalid escapes such as "%4" or "%zz" stay as they are. Decoding happens once:
    // "%2541" becomes "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const EmbeddedFile* resolve_request(const EmbeddedTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  // The empty case must be settled before front() is called: "/" becomes "" and then
  // "/index.html".
  if (path.empty()) path = "index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');

  // For "about/" this tries "/about", "/about.html" and "/about/index.html".
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const EmbeddedFile* file = find_file(table, candidate)) return file;
  }
  // A missing download yields null instead of falling back to the index page, which would
  // otherwise be delivered as the file.
  if (is_download_path(std::string_view(path).substr(1))) return nullptr;
  return find_file(table, "/index.html");
}

Result<std::string> decompress(const EmbeddedTable& table, const EmbeddedFile& file) {
  std::string plain(file.plain_size, '\0');
  std::size_t decoded = plain.size();
  auto status = BrotliDecoderDecompress(file.stored_size, table.blob + file.offset, &decoded,
                                        reinterpret_cast<std::uint8_t*>(plain.data()));
  // decoded goes in as the buffer's capacity and comes back as the bytes written, so the
  // comparison catches output shorter than recorded.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.plain_size) {
    return make_error("no se pudo descomprimir el archivo embebido " + std::string(file.path));
  }
  return plain;
}

std::string_view content_type_for(std::string_view path) {
  return content_type_for_name(path);
}

std::string_view cache_control_for(const EmbeddedFile& file) {
  std::string_view site_path = file.path;
  site_path.remove_prefix(site_path.starts_with('/') ? 1 : 0);
  return cache_control_for_site_path(site_path);
}

}  // namespace qelo::host
