# The program's resident memory after a 1,000,000-atom session is exported
# to a file, against its figure at rest.
add_executable(bench_export_memory ${CMAKE_CURRENT_LIST_DIR}/export_memory_bench.cpp)
target_link_libraries(bench_export_memory PRIVATE orvalt_commands SQLiteCpp SQLite::SQLite3)
