# Built-in files: the portable server (the GTK scheme handler lives with the GTK backend).
target_sources(shell PRIVATE
  src/assets/asset_server.cpp)
