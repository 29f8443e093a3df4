# Built-in files: the portable server and the GTK scheme handler that exposes it to the webview.
target_sources(shell PRIVATE
  src/assets/asset_server.cpp
  src/gtk/assets.gtk.cpp)
