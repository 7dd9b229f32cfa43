# A development tool for `make serve`: the LAN server runs no migrations, so a checkout needs a
# database prepared the way the desktop window prepares it.
add_executable(qelo_prepare_db ${PROJECT_SOURCE_DIR}/tools/prepare_db.cpp)
target_link_libraries(qelo_prepare_db PRIVATE qelo_core qelo_warnings)
