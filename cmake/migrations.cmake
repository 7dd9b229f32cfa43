# Compiles the files of migrations/ into the program byte for byte. The desktop bookkeeping keeps a
# SHA-384 of every applied text, so nothing between the source tree and the program may touch a
# byte: the files are read as raw bytes and written out as arrays of numbers.
#
# Included by the top CMakeLists.txt it declares the generation step; run with `cmake -P` it is
# that step (QELO_MIGRATIONS_DIR in, QELO_MIGRATIONS_OUT out).

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB files "${QELO_MIGRATIONS_DIR}/*.sql")
  list(SORT files COMPARE NATURAL)

  set(arrays "")
  set(entries "")
  set(previous -1)
  foreach(path IN LISTS files)
    get_filename_component(name "${path}" NAME)
    if(NOT name MATCHES "^0*([0-9]+)[^0-9]")
      message(FATAL_ERROR "migration file ${name} does not begin with its version number")
    endif()
    set(version "${CMAKE_MATCH_1}")
    if(NOT version GREATER previous)
      message(FATAL_ERROR "migration file ${name} repeats or precedes version ${previous}")
    endif()
    set(previous "${version}")

    file(SIZE "${path}" size)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
    # A trailing 0 keeps the array non-empty even for an empty file; `size` excludes it.
    string(APPEND arrays "const unsigned char kMigration${version}[] = {\n    ${bytes}0x00};\n")
    string(APPEND entries "    {${version}, \"${name}\", kMigration${version}, ${size}},\n")
  endforeach()

  if(entries STREQUAL "")
    set(body "  return {};")
  else()
    set(body "  static const EmbeddedMigrationFile files[] = {\n${entries}  };\n  return files;")
  endif()

  set(source "// Generated from migrations/ by cmake/migrations.cmake; do not edit.
#include \"lib/embedded_migrations.h\"

namespace qelo::detail {
namespace {

${arrays}
}  // namespace

std::span<const EmbeddedMigrationFile> embedded_migration_files() {
${body}
}

}  // namespace qelo::detail
")
  file(WRITE "${QELO_MIGRATIONS_OUT}" "${source}")
  return()
endif()

file(GLOB QELO_MIGRATION_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/migrations/*.sql)
set(QELO_EMBEDDED_MIGRATIONS ${PROJECT_BINARY_DIR}/generated/embedded_migrations.cpp)
add_custom_command(
  OUTPUT ${QELO_EMBEDDED_MIGRATIONS}
  COMMAND ${CMAKE_COMMAND} -DQELO_MIGRATIONS_DIR=${PROJECT_SOURCE_DIR}/migrations
          -DQELO_MIGRATIONS_OUT=${QELO_EMBEDDED_MIGRATIONS} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${QELO_MIGRATION_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the migration texts"
  VERBATIM)
target_sources(qelo_core PRIVATE ${QELO_EMBEDDED_MIGRATIONS})
