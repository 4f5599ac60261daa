# parse_line over a generated stream-json transcript, against the bare JSON
# parse of the same lines.
add_executable(bench_parse ${CMAKE_CURRENT_LIST_DIR}/parse_bench.cpp)
target_link_libraries(bench_parse PRIVATE orvalt_records benchmark::benchmark)
