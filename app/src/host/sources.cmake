# The embedded page: built by Vite, compressed with Brotli by our own tool and
# compiled into the program. Rebuilt whenever a file of web/ changes.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_executable(embed_assets src/host/embed/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

set(web_dir ${PROJECT_SOURCE_DIR}/web)
file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
  ${web_dir}/src/*.js ${web_dir}/src/*.vue ${web_dir}/src/*.css)
list(FILTER web_sources EXCLUDE REGEX "\\.test\\.js$")
set(embedded_data ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets_data.cpp)
add_custom_command(
  OUTPUT ${embedded_data}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-page ${web_dir} ${CMAKE_CURRENT_BINARY_DIR}/web-dist
          $<TARGET_FILE:embed_assets> ${embedded_data}
  DEPENDS embed_assets ${web_sources} ${web_dir}/index.html ${web_dir}/vite.config.js
          ${web_dir}/package-lock.json ${PROJECT_SOURCE_DIR}/scripts/build-page
  COMMENT "Building and embedding the page"
  VERBATIM)

add_library(orvalt_app_assets STATIC src/host/embedded_assets.cpp ${embedded_data})
target_include_directories(orvalt_app_assets PUBLIC src)
target_link_libraries(orvalt_app_assets PRIVATE PkgConfig::BROTLI orvalt_store_core)

add_executable(app_host_tests tests/host/embedded_assets_test.cpp tests/host/pending_reply_test.cpp)
target_link_libraries(app_host_tests PRIVATE orvalt_app_assets PkgConfig::BROTLI GTest::gtest_main)
gtest_discover_tests(app_host_tests PROPERTIES TIMEOUT 60)

# The window host and the executable.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0 webkit2gtk-4.1)
add_library(orvalt_app_host STATIC
  src/host/app_config.cpp
  src/host/application.cpp
  src/host/bridge_script.cpp
  src/host/desktop_services.cpp
  src/host/drop_handler.cpp
  src/host/host_emitter.cpp
  src/host/main_queue.cpp
  src/host/web_host.cpp
)
target_include_directories(orvalt_app_host PUBLIC src)
target_link_libraries(orvalt_app_host PUBLIC orvalt_app_commands orvalt_app_assets PkgConfig::WEBKIT)

add_executable(orvalt src/host/main.cpp)
target_link_libraries(orvalt PRIVATE orvalt_app_host)

# Without a display the program must say so and end with exit code 101.
add_test(NAME app_start_without_display
  COMMAND sh -c "env -u DISPLAY -u WAYLAND_DISPLAY HOME=$(mktemp -d) \"$0\" 2>&1; echo exit=$?" $<TARGET_FILE:orvalt>)
set_tests_properties(app_start_without_display PROPERTIES TIMEOUT 30
  PASS_REGULAR_EXPRESSION "error while running application: cannot open display.*exit=101")
