# The Windows backend, growing: so far the UI thread's loop (posted tasks, timers, run and exit)
# and the Unicode part of host names.
target_sources(shell PRIVATE src/win32/uri.win32.cpp)
target_sources(shell PRIVATE src/win32/app.win32.cpp src/win32/loop.win32.cpp)
target_link_libraries(shell PRIVATE normaliz ole32)
