# The SQLite store and the session export.
add_library(orvalt_store_storage STATIC
  src/storage/data_folder.cpp
  src/storage/sql.cpp
  src/storage/connection.cpp
  src/storage/schema.cpp
  src/storage/project_store.cpp
  src/storage/session_store.cpp
  src/storage/session_changes.cpp
  src/storage/atom_store.cpp
  src/storage/atom_load.cpp
  src/storage/export.cpp
)
target_include_directories(orvalt_store_storage PUBLIC include PRIVATE src)
target_link_libraries(orvalt_store_storage
  PUBLIC orvalt_store_core orvalt_store_records
  PRIVATE SQLiteCpp SQLite::SQLite3)
target_link_libraries(orvalt_store INTERFACE orvalt_store_storage)

add_executable(store_storage_tests
  tests/storage/schema_test.cpp
  tests/storage/project_store_test.cpp
  tests/storage/session_store_test.cpp
  tests/storage/atom_store_test.cpp
  tests/storage/export_test.cpp
)
target_include_directories(store_storage_tests PRIVATE tests/storage)
target_link_libraries(store_storage_tests PRIVATE orvalt_store_storage SQLiteCpp SQLite::SQLite3 testkit
  GTest::gtest_main GTest::gmock)
gtest_discover_tests(store_storage_tests TEST_PREFIX "storage." PROPERTIES TIMEOUT 60)
