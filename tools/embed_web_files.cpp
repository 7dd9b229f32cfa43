// Build-time tool: turns the web build output (dist/) into a table compiled into the program.
//
//   embed_web_files <dist dir> <output .cpp> <output blob> <function name>
//
// Every file is Brotli-compressed into one blob, which the generated source pulls into the
// executable's read-only data with `.incbin` (a C array of many megabytes compiles slowly).
// The generated source defines `const qelo::host::EmbeddedTable& qelo::host::<function name>()`
// with the entries sorted by path and the "'sha256-…'" hash of every script file.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/…" from the site root
  fs::path source;
  std::string plain;
  std::string stored;
  std::string hash;  // scripts only
};

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::string& plain, std::string& out) {
  // Already-compressed payloads (installers, photos) gain nothing from the slowest level.
  int quality = plain.size() < (4u << 20) ? BROTLI_MAX_QUALITY : 9;
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// The web build writes a Brotli copy beside most files (x.js.br, for the LAN server). Taken as it
// is when it holds exactly the file's bytes, it spares compressing again what the build already
// compressed (the OCR engine's 3.9 MB files took most of a minute); any other copy is ignored.
bool take_copy(const fs::path& source, const std::string& plain, std::string& out) {
  fs::path copy = source;
  copy += ".br";
  std::error_code ec;
  if (!fs::is_regular_file(copy, ec) || !read_file(copy, out)) return false;
  std::string decoded(plain.size(), '\0');
  std::size_t size = decoded.size();
  const bool same =
      BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()), &size,
                              reinterpret_cast<std::uint8_t*>(decoded.data())) == BROTLI_DECODER_RESULT_SUCCESS &&
      size == plain.size() && decoded == plain;
  if (!same) out.clear();
  return same;
}

std::string script_hash(const std::string& plain) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(plain.data(), plain.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

// A C++ string literal; octal escapes never swallow a following digit the way hex escapes do.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool is_script(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "uso: embed_web_files <carpeta dist> <salida .cpp> <salida blob> <nombre de función>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_blob = argv[3];
  const std::string function = argv[4];

  std::string blob_path = fs::absolute(out_blob).string();
  if (blob_path.find_first_of("\"\\\n") != std::string::npos) {
    std::cerr << "embed_web_files: ruta de salida no admitida: " << blob_path << "\n";
    return 1;
  }

  std::vector<Entry> entries;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      // The LAN server's compressed copies of a file (x.js.br, x.js.gz beside x.js): the window
      // stores every file compressed already.
      if (const auto ext = it->path().extension(); ext == ".br" || ext == ".gz") {
        fs::path original = it->path();
        original.replace_extension();
        std::error_code missing;
        if (fs::is_regular_file(original, missing)) continue;
      }
      Entry e;
      e.source = it->path();
      e.path = "/" + fs::relative(it->path(), dist).generic_string();
      entries.push_back(std::move(e));
    }
    if (ec) {
      std::cerr << "embed_web_files: no se pudo recorrer " << dist << ": " << ec.message() << "\n";
      return 1;
    }
  } else {
    std::cerr << "embed_web_files: aviso: " << dist << " no existe; la tabla queda vacía\n";
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      Entry& e = entries[i];
      if (!read_file(e.source, e.plain)) {
        std::cerr << "embed_web_files: no se pudo leer " << e.source << "\n";
        failed = true;
      } else if (!take_copy(e.source, e.plain, e.stored) && !compress(e.plain, e.stored)) {
        std::cerr << "embed_web_files: no se pudo comprimir " << e.source << "\n";
        failed = true;
      } else if (is_script(e.path)) {
        e.hash = script_hash(e.plain);
      }
    }
  };
  std::vector<std::thread> workers;
  unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < n; ++i) workers.emplace_back(work);
  for (auto& t : workers) t.join();
  if (failed) return 1;

  std::ofstream blob(out_blob, std::ios::binary | std::ios::trunc);
  std::ostringstream table;
  std::ostringstream hashes;
  std::size_t offset = 0;
  std::size_t script_count = 0;
  for (const Entry& e : entries) {
    blob.write(e.stored.data(), static_cast<std::streamsize>(e.stored.size()));
    table << "    {" << literal(e.path) << ", " << offset << "u, " << e.stored.size() << "u, "
          << e.plain.size() << "u},\n";
    offset += e.stored.size();
    if (!e.hash.empty()) {
      hashes << "    " << literal(e.hash) << ",\n";
      ++script_count;
    }
  }
  blob.close();
  if (!blob) {
    std::cerr << "embed_web_files: no se pudo escribir " << out_blob << "\n";
    return 1;
  }

  const std::string symbol = "qelo_embedded_blob_" + function;
  std::ofstream cpp(out_cpp, std::ios::trunc);
  cpp << "// Generated by tools/embed_web_files from " << literal(fs::absolute(dist).generic_string()) << ": "
      << entries.size() << " files, " << offset << " bytes compressed. Do not edit.\n"
      << "#include <string_view>\n\n#include \"host/embedded_files.h\"\n\n"
      << "asm(\".section .rodata." << symbol << ",\\\"a\\\"\\n\"\n"
      << "    \".balign 16\\n\"\n"
      << "    \".globl " << symbol << "\\n\"\n"
      << "    \".type " << symbol << ", @object\\n\"\n"
      << "    \"" << symbol << ":\\n\"\n"
      << "    \".incbin \\\"" << blob_path << "\\\"\\n\"\n"
      << "    \".byte 0\\n\"\n"
      << "    \".size " << symbol << ", .-" << symbol << "\\n\"\n"
      << "    \".previous\\n\");\n\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace qelo::host {\n\nnamespace {\n\n";
  if (!entries.empty()) {
    cpp << "constexpr EmbeddedFile kFiles[] = {\n" << table.str() << "};\n\n";
  }
  if (script_count > 0) {
    cpp << "constexpr std::string_view kScriptHashes[] = {\n" << hashes.str() << "};\n\n";
  }
  cpp << "}  // namespace\n\n"
      << "const EmbeddedTable& " << function << "() {\n"
      << "  static const EmbeddedTable table{" << symbol << ", " << (entries.empty() ? "{}" : "kFiles")
      << ", " << (script_count > 0 ? "kScriptHashes" : "{}") << "};\n"
      << "  return table;\n}\n\n}  // namespace qelo::host\n";
  cpp.close();
  if (!cpp) {
    std::cerr << "embed_web_files: no se pudo escribir " << out_cpp << "\n";
    return 1;
  }
  return 0;
}
