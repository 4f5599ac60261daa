# The agent runner's benchmark: a fake agent writing as fast as it can,
# through the whole runner, against a bare line reader and a replay of the
# store calls alone, and eight runs at once through the run command.
add_executable(bench_runner ${CMAKE_CURRENT_LIST_DIR}/runner_bench.cpp)
# The bare reader is the runner's own line reader, and the layout's drop
# statement the store's own: both are private to them.
target_include_directories(bench_runner PRIVATE ${CMAKE_SOURCE_DIR}/app/src ${CMAKE_SOURCE_DIR}/store/src)
target_link_libraries(bench_runner PRIVATE orvalt_commands orvalt_process testkit SQLiteCpp)
add_dependencies(bench_runner fake_agent)
target_compile_definitions(bench_runner PRIVATE FAKE_AGENT_PATH="$<TARGET_FILE:fake_agent>")
