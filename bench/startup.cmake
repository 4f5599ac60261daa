# Start-up time and memory of the window against a bare WebKitGTK window.
add_executable(startup_reference_window bare_webview.cpp)
target_link_libraries(startup_reference_window PRIVATE PkgConfig::WEBKIT)
set(ORVALT_BINARY $<TARGET_FILE:orvalt>)
set(BARE_BINARY $<TARGET_FILE:startup_reference_window>)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_startup
  CONTENT "#!/bin/sh\nexec python3 ${CMAKE_CURRENT_SOURCE_DIR}/startup_bench.py ${ORVALT_BINARY} ${BARE_BINARY} \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
