# The store's benchmarks: search, loading a session, writing a run's atoms.
add_executable(bench_storage ${CMAKE_CURRENT_LIST_DIR}/storage_bench.cpp)
target_link_libraries(bench_storage PRIVATE orvalt_storage orvalt_runtime SQLiteCpp SQLite::SQLite3 benchmark::benchmark)
# The layout's drop statement is the store's own, which is private to it.
target_include_directories(bench_storage PRIVATE ${CMAKE_SOURCE_DIR}/store/src)
