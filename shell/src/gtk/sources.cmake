# The GTK 3 + WebKitGTK backend: the loop, timers, windows, monitors and the pointer, the bridge's
# script channel, the built-in scheme, dialogs, link opening, downloads, status pages, the URI
# parser, the user's folders, the webview profile, image decoding, the windows' own hot keys, and
# file work that must not follow links (opening beneath a folder, removing one).
target_sources(shell PRIVATE
  src/gtk/app.gtk.cpp
  src/gtk/assets.gtk.cpp
  src/gtk/bridge.gtk.cpp
  src/gtk/brotli.gtk.cpp
  src/gtk/desktop.gtk.cpp
  src/gtk/dialog.gtk.cpp
  src/gtk/folders.gtk.cpp
  src/gtk/icons.gtk.cpp
  src/gtk/image_decode.gtk.cpp
  src/gtk/navigation.gtk.cpp
  src/gtk/opener.gtk.cpp
  src/gtk/page_asks.gtk.cpp
  src/gtk/profile.gtk.cpp
  src/gtk/download.gtk.cpp
  src/gtk/files.gtk.cpp
  src/gtk/recovery.gtk.cpp
  src/gtk/timer.gtk.cpp
  src/gtk/uri.gtk.cpp
  src/gtk/web_content.gtk.cpp
  src/gtk/window.gtk.cpp
  src/gtk/window_keys.gtk.cpp)
# Whether pages get WebKit's developer tools (the VLMR_DEVTOOLS option); only the file that makes
# the web views needs to know.
set_property(SOURCE src/gtk/app.gtk.cpp APPEND PROPERTY COMPILE_DEFINITIONS SHELL_DEVTOOLS=$<BOOL:${VLMR_DEVTOOLS}>)
# The trays (a StatusNotifierItem while a watcher runs, else an XEmbed icon) and the menus the
# program pops up itself.
target_sources(shell PRIVATE
  src/gtk/popup_menu.gtk.cpp
  src/gtk/tray.gtk.cpp
  src/gtk/xembed.gtk.cpp)
