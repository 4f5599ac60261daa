# The window host under a storm of concurrent bridge calls with large
# answers (about 10 MB, and about 100 MB with --full): time and peak memory
# of the app process. A node script drives the Release window through
# WebKitWebDriver on an X server of its own.
set(HOST_STORM_ENV "ORVALT_BINARY=$<TARGET_FILE:orvalt> ORVALT_STORM_HOME=$<TARGET_FILE:storm_home>")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_host_storm
  CONTENT "#!/bin/sh\n# Options: see ${CMAKE_CURRENT_SOURCE_DIR}/host_storm_bench.mjs (--full for the heavy form of 2,000 calls with answers of about 100 MB).\ncd ${CMAKE_SOURCE_DIR}/web || exit 1\nexport ${HOST_STORM_ENV}\nexec xvfb-run -a -s \"-screen 0 1280x1024x24\" node ${CMAKE_CURRENT_SOURCE_DIR}/host_storm_bench.mjs \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
