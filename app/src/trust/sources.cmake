# The agent runner: runtime pieces, trusted folders (this fragment), the
# process runner (src/process) and the run commands (src/lib) form one
# library, orvalt_app_runner; src/lib/sources.cmake adds its tests.
add_library(orvalt_app_runner STATIC
  src/trust/trusted_dirs.cpp
  src/trust/trust_commands.cpp
)
target_include_directories(orvalt_app_runner PRIVATE src)
target_link_libraries(orvalt_app_runner PUBLIC orvalt_app_base orvalt_app_protocol orvalt_app_veltis orvalt_store)
# GCC 12 reports a mismatched delete inside every Asio coroutine frame; it
# is a known false alarm of that compiler.
target_compile_options(orvalt_app_runner PRIVATE -Wno-mismatched-new-delete)
target_link_libraries(orvalt_app INTERFACE orvalt_app_runner)
