# The fake agent's terminal mode: a library for the fake agent program and a
# small program of its own that runs nothing else (the usage probe starts its
# agent with no arguments at all).
add_library(fake_agent_tty_mode STATIC ${CMAKE_CURRENT_LIST_DIR}/tty_mode.cpp)
target_include_directories(fake_agent_tty_mode PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fake_agent_tty_mode PRIVATE Threads::Threads)

add_executable(fake_agent_tty ${CMAKE_CURRENT_LIST_DIR}/tty_main.cpp)
target_link_libraries(fake_agent_tty PRIVATE fake_agent_tty_mode)
