# The Windows backend, growing: so far the UI thread's loop (posted tasks, timers, run and exit),
# the Unicode part of host names and finding the WebView2 Runtime.
target_sources(shell PRIVATE src/win32/uri.win32.cpp src/win32/webview2_runtime.win32.cpp)
target_sources(shell PRIVATE src/win32/app.win32.cpp src/win32/loop.win32.cpp)
# The rules of paths pages get.
target_sources(shell PRIVATE src/win32/path.win32.cpp)
# Each window's webview on WebView2: the engine, its bridge, the built-in and status pages and the
# rules of where a window may go. The built-in files are stored as they are (no Brotli decoder).
target_sources(shell PRIVATE src/win32/webview.win32.cpp src/win32/webview_bridge.win32.cpp
                             src/win32/webview_pages.win32.cpp src/win32/brotli.win32.cpp)
set_property(SOURCE src/win32/webview.win32.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             SHELL_DEVTOOLS=$<BOOL:${VLMR_DEVTOOLS}>)
target_link_libraries(shell PRIVATE normaliz ole32 advapi32 shlwapi shell32 uuid)
# Windows and their operations, and the player's dialog when the WebView2 Runtime is missing.
target_sources(shell PRIVATE src/win32/window.win32.cpp src/win32/text.win32.cpp
                             src/win32/runtime_missing.win32.cpp)
target_link_libraries(shell PRIVATE dwmapi)
# The tray and notifications in the notification area.
target_sources(shell PRIVATE src/win32/notifications.win32.cpp src/win32/tray.win32.cpp)
target_link_libraries(shell PRIVATE gdi32)
# The desktop's services: hot keys, dialogs, one instance per session, links, folders, monitors
# and image decoding.
target_sources(shell PRIVATE src/win32/wide_text.win32.cpp src/win32/keys.win32.cpp src/win32/dialog.win32.cpp
                             src/win32/single_instance.win32.cpp src/win32/links.win32.cpp
                             src/win32/folders.win32.cpp src/win32/monitors.win32.cpp
                             src/win32/image_decode.win32.cpp)
target_link_libraries(shell PRIVATE user32 gdi32 shell32 windowscodecs uuid)
