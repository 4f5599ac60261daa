# The marker tracker and the protocol texts.
add_library(orvalt_app_protocol STATIC
  src/protocol/marker_lines.cpp
  src/protocol/marker_parser.cpp
  src/protocol/protocol_texts.cpp
)
target_include_directories(orvalt_app_protocol PRIVATE src)
target_link_libraries(orvalt_app_protocol PUBLIC orvalt_app_base orvalt_store_records)
target_link_libraries(orvalt_app INTERFACE orvalt_app_protocol)

add_executable(app_protocol_tests
  tests/protocol/marker_lines_test.cpp
  tests/protocol/marker_parser_test.cpp
  tests/protocol/protocol_texts_test.cpp
)
target_compile_definitions(app_protocol_tests PRIVATE
  PROTOCOL_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/protocol/golden")
target_link_libraries(app_protocol_tests PRIVATE orvalt_app_protocol testkit GTest::gtest_main GTest::gmock)
gtest_discover_tests(app_protocol_tests PROPERTIES TIMEOUT 60)
