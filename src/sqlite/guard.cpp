#include "sqlite/guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace qelo::sqlite::detail {

namespace {

// Pragmas that only read: what the schema holds and how sound the file is. Those marked as
// settings are read-only only without a value.
struct PragmaRule {
  std::string_view name;
  bool setting;  // allowed only without a value
};
constexpr auto kReadingPragmas = std::to_array<PragmaRule>({
    {"application_id", true},
    {"collation_list", false},
    {"compile_options", false},
    {"data_version", false},
    {"database_list", false},
    {"encoding", true},
    {"foreign_key_check", false},
    {"foreign_key_list", false},
    {"foreign_keys", true},
    {"freelist_count", false},
    {"function_list", false},
    {"index_info", false},
    {"index_list", false},
    {"index_xinfo", false},
    {"integrity_check", false},
    {"journal_mode", true},
    {"module_list", false},
    {"page_count", false},
    {"page_size", true},
    {"pragma_list", false},
    {"quick_check", false},
    {"schema_version", true},
    {"table_info", false},
    {"table_list", false},
    {"table_xinfo", false},
    {"user_version", true},
});

// The page's data layer also switches foreign-key enforcement (off while whole tables are
// replaced, back on afterwards) for its own connection.
constexpr auto kPageSwitches = std::to_array<std::string_view>({"defer_foreign_keys", "foreign_keys"});

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int deny(std::string& refusal, std::string text) {
  refusal = std::move(text);
  return SQLITE_DENY;
}

int pragma(Guard guard, std::string& refusal, const char* name_text, const char* value) {
  const std::string name = lower(name_text ? name_text : "");
  if (guard == Guard::window_page &&
      std::find(kPageSwitches.begin(), kPageSwitches.end(), name) != kPageSwitches.end()) {
    return SQLITE_OK;
  }
  auto rule = std::find_if(kReadingPragmas.begin(), kReadingPragmas.end(),
                           [&](const PragmaRule& r) { return r.name == name; });
  if (rule != kReadingPragmas.end() && (!rule->setting || value == nullptr)) return SQLITE_OK;
  if (value != nullptr) return deny(refusal, fmt::format("no se permite PRAGMA {} = {}", name, value));
  return deny(refusal, fmt::format("no se permite PRAGMA {}", name));
}

}  // namespace

int authorize(Guard guard, std::string& refusal, int action, const char* a, const char* b, const char*,
              const char*) {
  switch (action) {
    case SQLITE_PRAGMA:
      return pragma(guard, refusal, a, b);
    case SQLITE_ATTACH:
      // VACUUM rebuilds the file through a nameless temporary database; any named file (ATTACH,
      // VACUUM INTO) is another file reached by path.
      if (guard == Guard::window_page && a != nullptr && a[0] == '\0') return SQLITE_OK;
      return deny(refusal, "no se permite adjuntar otras bases de datos ni escribir en otros archivos");
    case SQLITE_DETACH:
      return deny(refusal, "no se permite adjuntar otras bases de datos ni escribir en otros archivos");
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      return deny(refusal, "no se permiten tablas virtuales");
    case SQLITE_FUNCTION: {
      const std::string name = lower(b ? b : "");
      // Its one-argument form gives out a pointer of the process, its two-argument form takes one.
      if (name == "fts3_tokenizer" || name == "load_extension") {
        return deny(refusal, fmt::format("no se permite la función {}", name));
      }
      return SQLITE_OK;
    }
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
      // Temporary objects would live on in the connection the next client gets.
      if (guard == Guard::lan_client) {
        return deny(refusal, "no se permiten tablas, vistas, índices ni disparadores temporales");
      }
      return SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      if (guard == Guard::lan_client) return deny(refusal, "transacciones no permitidas");
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace qelo::sqlite::detail
