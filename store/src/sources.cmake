# Foundations: error, JSON text, command arguments, time texts, ids, Unicode.
add_library(orvalt_store_core STATIC
  src/error.cpp
  src/os_error.cpp
  src/core/atomic_file.cpp
  src/core/home_folder.cpp
  src/core/path_search.cpp
  src/whole_files.cpp
  src/hex_text.cpp
  src/json_text.cpp
  src/json_read.cpp
  src/time_text.cpp
  src/uuid.cpp
  src/unicode.cpp
  src/command_args.cpp
)
target_include_directories(orvalt_store_core PUBLIC include PRIVATE src)
target_link_libraries(orvalt_store_core
  PUBLIC nlohmann_json::nlohmann_json Threads::Threads
  PRIVATE ICU::uc ICU::i18n)
target_link_libraries(orvalt_store INTERFACE orvalt_store_core)

add_executable(store_core_tests
  tests/error_test.cpp
  tests/json_text_test.cpp
  tests/json_read_test.cpp
  tests/time_text_test.cpp
  tests/uuid_test.cpp
  tests/unicode_test.cpp
  tests/command_args_test.cpp
  tests/core/home_folder_test.cpp
  tests/core/path_search_test.cpp
  tests/core/whole_files_test.cpp
)
target_link_libraries(store_core_tests PRIVATE orvalt_store_core testkit GTest::gtest_main GTest::gmock)
gtest_discover_tests(store_core_tests PROPERTIES TIMEOUT 60)
