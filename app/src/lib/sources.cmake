# The run commands and tasks (part of orvalt_app_runner, which
# src/trust/sources.cmake defines), and the runner's tests.
target_sources(orvalt_app_runner PRIVATE
  src/lib/agent_args.cpp
  src/lib/async_mutex.cpp
  src/lib/run_commands.cpp
  src/lib/run_task.cpp
  src/lib/title.cpp
)

add_executable(app_runner_tests
  tests/runner/runner_fixture.cpp
  tests/runner/run_orvalt_test.cpp
  tests/runner/control_kill_test.cpp
  tests/runner/flush_at_exit_test.cpp
  tests/runner/run_errors_test.cpp
  tests/runner/markers_test.cpp
  tests/runner/load_test.cpp
  tests/runner/trusted_dirs_test.cpp
  tests/runner/run_texts_test.cpp
  tests/runner/async_mutex_test.cpp
  tests/runtime/runtime_test.cpp
  tests/runner/veltis_run_test.cpp
  tests/runner/session_events_test.cpp
  tests/runner/run_end_test.cpp
  tests/runner/fake_agent_test.cpp
)
target_include_directories(app_runner_tests PRIVATE tests/runner)
target_link_libraries(app_runner_tests PRIVATE orvalt_app_runner orvalt_app_commands testkit fake_context_service GTest::gtest_main GTest::gmock)
if(TARGET fake_agent)
  add_dependencies(app_runner_tests fake_agent)
  target_compile_definitions(app_runner_tests PRIVATE FAKE_AGENT_PATH="$<TARGET_FILE:fake_agent>")
endif()
gtest_discover_tests(app_runner_tests TEST_FILTER "-LoadTest.*" PROPERTIES TIMEOUT 60)
# The load test waits for eight runs that share one database with every
# write; it is given room for a busy machine.
gtest_discover_tests(app_runner_tests TEST_FILTER "LoadTest.*" PROPERTIES TIMEOUT 240)
