# The Linux system layer: the pseudo-terminal. It builds into
# orvalt_app_usage, whose other half is src/usage (the pseudo-terminal's one
# user so far).
add_library(orvalt_app_usage STATIC
  src/platform/byte_channel.cpp
  src/platform/child_start.cpp
  src/platform/pseudo_terminal.cpp
  src/platform/terminal_spawn.cpp
)
target_include_directories(orvalt_app_usage PRIVATE src)
target_link_libraries(orvalt_app_usage PUBLIC orvalt_app_base)
target_link_libraries(orvalt_app INTERFACE orvalt_app_usage)

add_executable(app_usage_tests
  tests/platform/pseudo_terminal_test.cpp
)
target_link_libraries(app_usage_tests PRIVATE orvalt_app_usage testkit GTest::gtest_main GTest::gmock)
gtest_discover_tests(app_usage_tests PROPERTIES TIMEOUT 60)
