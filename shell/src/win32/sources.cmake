# The Windows backend, growing: so far the UI thread's loop (posted tasks, timers, run and exit),
# the Unicode part of host names and finding the WebView2 Runtime.
target_sources(shell PRIVATE src/win32/uri.win32.cpp src/win32/webview2_runtime.win32.cpp)
target_sources(shell PRIVATE src/win32/app.win32.cpp src/win32/loop.win32.cpp)
# The rules of paths pages get.
target_sources(shell PRIVATE src/win32/path.win32.cpp)
target_link_libraries(shell PRIVATE normaliz ole32 advapi32)
