# The runtime core: the application and its builder, the state a running one shares with its
# backend, the UI thread's task queue, the worker pool and the fatal path. Portable: see
# shell_portable.
target_sources(shell_portable PRIVATE
  src/core/app.cpp
  src/core/app_state.cpp
  src/core/builder.cpp
  src/core/fatal.cpp
  src/core/window.cpp
  src/core/worker_pool.cpp)
