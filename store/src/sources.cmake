# Foundations, records and the agent-output parser.
target_sources(orvalt_store PRIVATE
  src/error.cpp
)

add_executable(store_core_tests
  tests/error_test.cpp
)
target_link_libraries(store_core_tests PRIVATE orvalt_store testkit GTest::gtest_main GTest::gmock)
gtest_discover_tests(store_core_tests PROPERTIES TIMEOUT 60)
