# The page in the real window: time to show a saved session, streaming into
# an open one, key presses, and memory over repeated work. A node script
# drives the Release window through WebKitWebDriver on an X server of its own.
set(PAGE_BENCH_ENV "ORVALT_BINARY=$<TARGET_FILE:orvalt> ORVALT_FAKE_AGENT=$<TARGET_FILE:fake_agent>")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_page
  CONTENT "#!/bin/sh\n# Options: see ${CMAKE_CURRENT_SOURCE_DIR}/page_bench.mjs (--full for 60 s streams and an hour of cycles).\ncd ${CMAKE_SOURCE_DIR}/web || exit 1\nexport ${PAGE_BENCH_ENV}\nexec xvfb-run -a -s \"-screen 0 1280x1024x24\" node ${CMAKE_CURRENT_SOURCE_DIR}/page_bench.mjs \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
