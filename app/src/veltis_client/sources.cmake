# The context-service client: URLs and local hosts, the libcurl client, the
# health check, the context query, the upload with its queue and retry.
find_package(CURL REQUIRED)

add_library(orvalt_app_veltis STATIC
  src/veltis_client/client.cpp
  src/veltis_client/context_query.cpp
  src/veltis_client/context_records.cpp
  src/veltis_client/health.cpp
  src/veltis_client/pending_queue.cpp
  src/veltis_client/record_reader.cpp
  src/veltis_client/retry.cpp
  src/veltis_client/upload.cpp
  src/veltis_client/upload_records.cpp
  src/veltis_client/url.cpp
  src/veltis_client/url_host.cpp
)
target_include_directories(orvalt_app_veltis PRIVATE src)
target_link_libraries(orvalt_app_veltis
  PUBLIC orvalt_app_base
  PRIVATE CURL::libcurl ICU::uc)
target_link_libraries(orvalt_app INTERFACE orvalt_app_veltis)

if(TARGET fake_context_service)
  add_executable(app_veltis_tests
    tests/veltis/context_query_test.cpp
    tests/veltis/health_test.cpp
    tests/veltis/main.cpp
    tests/veltis/pending_queue_test.cpp
    tests/veltis/retry_test.cpp
    tests/veltis/tls_proxy_test.cpp
    tests/veltis/upload_test.cpp
    tests/veltis/url_test.cpp
  )
  target_link_libraries(app_veltis_tests PRIVATE orvalt_app_veltis fake_context_service testkit GTest::gtest GTest::gmock)
  gtest_discover_tests(app_veltis_tests TEST_PREFIX "veltis." PROPERTIES TIMEOUT 60)
endif()
