#include "server/compression.h"

#include <brotli/encode.h>
#include <libdeflate.h>

#include <memory>

#include "server/static_files.h"

namespace qelo::server {

namespace {

// Measured on the product list (275 kB of JSON, 2 000 products): gzip level 1 gives 14 % of the
// size in about 3 ms per MB, level 6 12 % in about 10 ms per MB; brotli quality 3 gives 10 % in
// about 12 ms per MB, and qualities from 4 on cost several times more for little gain.
int gzip_level(Effort effort) {
  return effort == Effort::kept ? 6 : 1;
}
int brotli_quality(Effort effort) {
  return effort == Effort::kept ? 3 : 1;
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A compressor holds its level's tables (hundreds of kB): each thread keeps one per level.
libdeflate_compressor* compressor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> quick, strong;
  auto& slot = level == gzip_level(Effort::kept) ? strong : quick;
  if (!slot) slot.reset(libdeflate_alloc_compressor(level));
  return slot.get();
}

}  // namespace

std::string_view coding_name(Coding coding) {
  switch (coding) {
    case Coding::gzip:
      return "gzip";
    case Coding::br:
      return "br";
    case Coding::identity:
      break;
  }
  return "";
}

Coding choose_coding(std::optional<std::string_view> accept_encoding, Effort effort) {
  if (!accept_encoding) return Coding::identity;
  const bool gzip = accepts_encoding(*accept_encoding, "gzip");
  const bool br = accepts_encoding(*accept_encoding, "br");
  if (effort == Effort::kept) {
    if (br) return Coding::br;
    return gzip ? Coding::gzip : Coding::identity;
  }
  if (gzip) return Coding::gzip;
  return br ? Coding::br : Coding::identity;
}

std::string compress(std::string_view body, Coding coding, Effort effort) {
  std::string out;
  if (coding == Coding::gzip) {
    libdeflate_compressor* c = compressor(gzip_level(effort));
    out.resize(libdeflate_gzip_compress_bound(c, body.size()));
    const std::size_t n = libdeflate_gzip_compress(c, body.data(), body.size(), out.data(), out.size());
    out.resize(n);
  } else if (coding == Coding::br) {
    out.resize(BrotliEncoderMaxCompressedSize(body.size()));
    std::size_t n = out.size();
    if (!BrotliEncoderCompress(brotli_quality(effort), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                               reinterpret_cast<const std::uint8_t*>(body.data()), &n,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
      n = 0;
    }
    out.resize(n);
  }
  out.shrink_to_fit();
  return out;
}

}  // namespace qelo::server
