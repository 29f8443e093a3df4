# The command bridge: portable core, then the GTK side.
target_sources(shell PRIVATE
  src/bridge/app_family.cpp
  src/bridge/envelope.cpp
  src/bridge/glob.cpp
  src/bridge/invocation.cpp
  src/bridge/page_scripts.cpp
  src/bridge/permission_table.cpp
  src/bridge/router.cpp
  src/bridge/url_pattern.cpp
  src/bridge/window_family.cpp
  src/gtk/bridge.gtk.cpp)
