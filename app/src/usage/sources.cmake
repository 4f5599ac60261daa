# The usage probe and the usage-screen parser, on top of the pseudo-terminal
# of src/platform (same library, orvalt_app_usage).
target_sources(orvalt_app_usage PRIVATE
  src/usage/get_claude_usage.cpp
  src/usage/strip_ansi.cpp
  src/usage/usage_probe.cpp
  src/usage/usage_screen.cpp
)

# The probe tests drive the fake agent's terminal mode. The fake agent's own
# CMakeLists includes the same fragment; this is for when it does not (yet).
if(NOT TARGET fake_agent_tty)
  include(${PROJECT_SOURCE_DIR}/testkit/fake-agent/tty.cmake)
endif()

target_sources(app_usage_tests PRIVATE
  tests/usage/get_claude_usage_test.cpp
  tests/usage/strip_ansi_test.cpp
  tests/usage/usage_probe_test.cpp
  tests/usage/usage_screen_test.cpp
)
add_dependencies(app_usage_tests fake_agent_tty)
target_compile_definitions(app_usage_tests PRIVATE FAKE_AGENT_TTY="$<TARGET_FILE:fake_agent_tty>")
