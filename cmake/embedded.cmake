# The web application's files (dist/, built by `npm run build`) compiled into the executable.
#
# tools/embed_web_files compresses every file into one blob and writes a source with the table;
# the blob reaches the executable's read-only data through `.incbin`. The globs are re-checked at
# every build, so a web rebuild (new hashed file names or new contents) re-embeds.

add_executable(embed_web_files ${PROJECT_SOURCE_DIR}/tools/embed_web_files.cpp)
target_link_libraries(embed_web_files PRIVATE PkgConfig::BROTLI OpenSSL::Crypto qelo_warnings)

# qelo_embed_table(<target> <folder> <function>): a static library whose generated source defines
# `const qelo::host::EmbeddedTable& qelo::host::<function>()` over the files of <folder>.
function(qelo_embed_table target folder function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  set(out_dir ${CMAKE_BINARY_DIR}/generated)
  set(cpp ${out_dir}/${function}.cpp)
  set(blob ${out_dir}/${function}.bin)
  add_custom_command(
    OUTPUT ${cpp} ${blob}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND embed_web_files ${folder} ${cpp} ${blob} ${function}
    DEPENDS embed_web_files ${files}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${blob})
  add_library(${target} STATIC ${cpp})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# A build of the web application kept elsewhere (a private test build) can be embedded instead.
set(QELO_WEB_DIST ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Folder of the built web application to embed")
qelo_embed_table(qelo_web_files ${QELO_WEB_DIST} embedded_web_files)
target_link_libraries(qelo PRIVATE qelo_web_files)

# A small fixture site for the unit tests of the table and its lookups. The unit-test target is
# defined after this file is read, hence the deferred call.
qelo_embed_table(qelo_web_fixture ${PROJECT_SOURCE_DIR}/tests/fixtures/web-dist fixture_web_files)
cmake_language(DEFER CALL target_link_libraries qelo_unit_tests PRIVATE qelo_web_fixture)
