# Records (Atom, Project, Session and their JSON forms) and the agent-output
# parser with file classification.
add_library(orvalt_store_records STATIC
  src/records/enum_text.cpp
  src/records/atom.cpp
  src/records/atom_reader.cpp
  src/records/project.cpp
  src/records/session.cpp
  src/records/parser.cpp
  src/records/classify_file.cpp
)
target_include_directories(orvalt_store_records PUBLIC include PRIVATE src)
target_link_libraries(orvalt_store_records PUBLIC orvalt_store_core)
target_link_libraries(orvalt_store INTERFACE orvalt_store_records)

add_executable(store_records_tests
  tests/records/enum_text_test.cpp
  tests/records/atom_test.cpp
  tests/records/atom_reader_test.cpp
  tests/records/project_session_test.cpp
  tests/records/parser_test.cpp
  tests/records/classify_file_test.cpp
)
target_include_directories(store_records_tests PRIVATE tests)
target_link_libraries(store_records_tests PRIVATE orvalt_store_records GTest::gtest_main GTest::gmock)
gtest_discover_tests(store_records_tests PROPERTIES TIMEOUT 60)
