# The command dispatcher and the command bodies behind it. No GTK: the
# window host only adapts it to the page bridge, and tests drive it directly.
add_library(orvalt_app_commands STATIC
  src/lib/reply.cpp
  src/lib/dispatcher.cpp
  src/lib/command_table.cpp
  src/lib/shell_commands.cpp
  src/lib/setup_hook.cpp
  src/lib/project_commands.cpp
  src/lib/session_commands.cpp
  src/lib/export_commands.cpp
  src/lib/settings_commands.cpp
  src/lib/file_commands.cpp
  src/lib/docs_folder.cpp
)
target_include_directories(orvalt_app_commands PUBLIC src)
target_link_libraries(orvalt_app_commands PUBLIC orvalt_app_base orvalt_app_runner orvalt_app_usage orvalt_app_veltis)
target_link_libraries(orvalt_app INTERFACE orvalt_app_commands)

add_executable(app_commands_tests
  tests/commands/dispatcher_test.cpp
  tests/commands/project_commands_test.cpp
  tests/commands/session_commands_test.cpp
  tests/commands/export_settings_test.cpp
  tests/commands/file_commands_test.cpp
  tests/commands/docs_folder_test.cpp
  tests/commands/command_table_test.cpp
)
target_link_libraries(app_commands_tests PRIVATE orvalt_app_commands testkit SQLiteCpp GTest::gtest_main GTest::gmock)
gtest_discover_tests(app_commands_tests PROPERTIES TIMEOUT 60)
