# The settings file, profiles, prompt files and locating the agent program.
add_library(orvalt_store_settings STATIC
  src/settings/claude_binary.cpp
  src/settings/export_dir.cpp
  src/settings/prompts.cpp
  src/settings/settings.cpp
  src/settings/settings_file.cpp
)
target_include_directories(orvalt_store_settings PUBLIC include PRIVATE src)
target_link_libraries(orvalt_store_settings PUBLIC orvalt_store_core orvalt_store_storage)
target_link_libraries(orvalt_store INTERFACE orvalt_store_settings)

add_executable(store_settings_tests
  tests/settings/claude_binary_test.cpp
  tests/settings/export_dir_test.cpp
  tests/settings/prompts_test.cpp
  tests/settings/settings_file_test.cpp
  tests/settings/settings_json_test.cpp
)
target_link_libraries(store_settings_tests PRIVATE orvalt_store_settings testkit GTest::gtest_main GTest::gmock)
gtest_discover_tests(store_settings_tests PROPERTIES TIMEOUT 60)
