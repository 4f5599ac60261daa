# The agent process runner and its events (part of orvalt_app_runner, which
# src/trust/sources.cmake defines).
target_sources(orvalt_app_runner PRIVATE
  src/process/active_sessions.cpp
  src/process/agent_process.cpp
  src/process/binary_path.cpp
  src/process/line_reader.cpp
  src/process/live_runs.cpp
  src/process/run_inbox.cpp
  src/process/runner.cpp
  src/process/session_usage.cpp
  src/process/stderr_reader.cpp
)
# The child start (argv, environment, PATH search) is the platform layer's.
target_link_libraries(orvalt_app_runner PUBLIC orvalt_app_usage)
