// The migration texts are fixed byte for byte once shipped: the desktop keeps a SHA-384 of every
// applied text and refuses to start when one changes, and the browser runs the very same bytes.
// These tests pin the bytes (line ends, encoding, checksums) and the statement boundaries that the
// remote schema preparation relies on.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sync/operations.h"

namespace {

constexpr int kMigrationCount = 29;

std::filesystem::path migrations_dir() {
  return std::filesystem::path(QELO_SOURCE_DIR) / "migrations";
}

std::string file_name(int version) {
  return fmt::format("{:03d}.sql", version);
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string migration_text(int version) {
  return read_bytes(migrations_dir() / file_name(version));
}

// Migrations 1 to 6 and 9 to 14 were written with CR LF line ends, the others with LF alone.
bool uses_crlf(int version) {
  return (version >= 1 && version <= 6) || (version >= 9 && version <= 14);
}

// Empty when every line end of `text` is CR LF (or, with crlf false, LF alone); otherwise where the
// first wrong byte is.
std::string line_end_fault(const std::string& text, bool crlf) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (!crlf) return fmt::format("CR at byte {} in an LF text", i);
      if (i + 1 == text.size() || text[i + 1] != '\n') return fmt::format("lone CR at byte {}", i);
    } else if (text[i] == '\n' && crlf && (i == 0 || text[i - 1] != '\r')) {
      return fmt::format("LF without CR at byte {}", i);
    }
  }
  return {};
}

// Empty when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); otherwise where it breaks.
std::string utf8_fault(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    struct Form {
      unsigned char mask;
      unsigned char lead;
      std::size_t length;
      char32_t minimum;
    };
    static constexpr std::array<Form, 3> kForms = {
        {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}}};
    const Form* form = nullptr;
    for (const auto& candidate : kForms) {
      if ((lead & candidate.mask) == candidate.lead) form = &candidate;
    }
    if (form == nullptr) return fmt::format("invalid lead byte 0x{:02x} at byte {}", lead, i);
    const std::size_t length = form->length;
    const char32_t minimum = form->minimum;
    char32_t code = lead & static_cast<unsigned char>(~form->mask);
    if (i + length > text.size()) return fmt::format("truncated sequence at byte {}", i);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return fmt::format("bad continuation byte at byte {}", i + k);
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum) return fmt::format("overlong sequence at byte {}", i);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return fmt::format("invalid code point at byte {}", i);
    i += length;
  }
  return {};
}

std::string sha384_hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha384(), nullptr) != 1) {
    ADD_FAILURE() << "SHA-384 failed";
    return {};
  }
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Runs `text` statement by statement on `db` the way the engine cuts it and returns each
// statement's text without its ";", trimmed.
std::vector<std::string> run_like_the_engine(sqlite3* db, const std::string& text) {
  std::vector<std::string> statements;
  const char* tail = text.c_str();
  while (*tail != '\0') {
    const char* start = tail;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
      ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db);
      return statements;
    }
    if (statement == nullptr) break;  // only blanks and comments were left
    auto without_semicolon = trim(std::string_view(start, static_cast<std::size_t>(tail - start)));
    if (!without_semicolon.empty() && without_semicolon.back() == ';') without_semicolon.pop_back();
    statements.push_back(trim(without_semicolon));
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) ADD_FAILURE() << "step failed: " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  }
  return statements;
}

TEST(MigrationFiles, FolderHoldsExactlyTheNumberedTexts) {
  std::set<std::string> expected;
  for (int version = 1; version <= kMigrationCount; ++version) expected.insert(file_name(version));
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(migrations_dir())) {
    found.insert(entry.path().filename().string());
  }
  EXPECT_EQ(found, expected);
}

TEST(MigrationFiles, EveryTextKeepsItsOwnLineEndsAndEndsWithOneAfterTheLastStatement) {
  for (int version = 1; version <= kMigrationCount; ++version) {
    SCOPED_TRACE(file_name(version));
    const auto text = migration_text(version);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(line_end_fault(text, uses_crlf(version)), "");
    const std::string ending = uses_crlf(version) ? ";\r\n" : ";\n";
    EXPECT_TRUE(text.ends_with(ending)) << "the text must end with \";\" and its line end";
    // A CR LF text really uses CR LF (not only "no lone LF" because it has no line ends at all).
    EXPECT_NE(text.find('\n'), std::string::npos);
  }
}

TEST(MigrationFiles, LineEndRuleCatchesTheFaultsThatBreakTheChecksum) {
  EXPECT_EQ(line_end_fault("a;\r\nb;\r\n", true), "");
  EXPECT_EQ(line_end_fault("a;\nb;\n", false), "");
  EXPECT_NE(line_end_fault("a;\r\nb;\n", true), "");   // one line end lost its CR
  EXPECT_NE(line_end_fault("a;\r\nb;\n", false), "");  // a CR LF slipped into an LF text
  EXPECT_NE(line_end_fault("a;\rb;\r\n", true), "");   // lone CR
  EXPECT_NE(line_end_fault("a;\r", true), "");         // lone CR at the very end
}

TEST(MigrationFiles, TextsAreValidUtf8WithoutByteOrderMark) {
  for (int version = 1; version <= kMigrationCount; ++version) {
    SCOPED_TRACE(file_name(version));
    const auto text = migration_text(version);
    EXPECT_EQ(utf8_fault(text), "");
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.starts_with("--")) << "every text opens with comment lines";
  }
}

TEST(MigrationFiles, Utf8CheckRefusesMalformedSequences) {
  EXPECT_EQ(utf8_fault("Bogot\xC3\xA1 \xE2\x80\x94 \xF0\x9F\x99\x82"), "");
  const std::vector<std::string> malformed = {
      "Bogot\xE1",         // Latin-1 byte
      "\xC3",              // truncated
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3\x28",          // bad continuation
  };
  for (const auto& text : malformed) EXPECT_NE(utf8_fault(text), "") << text;
}

TEST(MigrationFiles, TextsMatchTheirGoldenSha384) {
  std::ifstream golden(std::filesystem::path(QELO_FIXTURES_DIR) / "migrations.sha384");
  ASSERT_TRUE(golden) << "missing tests/fixtures/migrations.sha384";
  std::vector<std::pair<std::string, std::string>> entries;  // (file name, hex digest)
  std::string line;
  while (std::getline(golden, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string digest;
    std::string name;
    fields >> digest >> name;
    entries.emplace_back(name, digest);
  }
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kMigrationCount));
  for (int version = 1; version <= kMigrationCount; ++version) {
    const auto& [name, digest] = entries[static_cast<std::size_t>(version - 1)];
    SCOPED_TRACE(name);
    EXPECT_EQ(name, file_name(version));
    EXPECT_EQ(digest.size(), 96u);
    EXPECT_EQ(sha384_hex(migration_text(version)), digest)
        << "a shipped migration text changed; desktops that applied it would refuse to start";
  }
}

TEST(MigrationFiles, RemotePreparationCutsTheRenderedListExactlyWhereTheEngineDoes) {
  // The list as one text, each migration after its header line and followed by two line feeds.
  std::string rendered;
  for (int version = 1; version <= kMigrationCount; ++version) {
    rendered += fmt::format("-- migration {}: texto {}\n", version, version);
    rendered += migration_text(version);
    rendered += "\n\n";
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const auto engine = run_like_the_engine(db, rendered);
  sqlite3_close(db);

  const auto remote = qelo::sync::split_sql_statements(rendered);
  ASSERT_EQ(remote.size(), engine.size());
  for (std::size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(remote[i], engine[i]) << "statement " << i;
}

TEST(MigrationFiles, NineCommentLinesCarryASemicolonAndNoneIsCutThere) {
  int lines_with_semicolon = 0;
  for (int version = 1; version <= kMigrationCount; ++version) {
    std::istringstream text(migration_text(version));
    std::string line;
    while (std::getline(text, line)) {
      const auto comment = line.find("--");
      if (comment != std::string::npos && line.find(';', comment) != std::string::npos)
        ++lines_with_semicolon;
    }
  }
  EXPECT_EQ(lines_with_semicolon, 9);
  // A comment with ";" right above a statement stays with it as one piece.
  const auto pieces = qelo::sync::split_sql_statements("-- uno; dos\nCREATE TABLE t (a);\n");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], "-- uno; dos\nCREATE TABLE t (a)");
}

}  // namespace
