# The command families pages reach, one file each; their platform parts live in the backends. Portable:
# see shell_portable.
target_sources(shell_portable PRIVATE
  src/families/app.cpp
  src/families/builtin.cpp
  src/families/dialog.cpp
  src/families/event.cpp
  src/families/global_shortcut.cpp
  src/families/image.cpp
  src/families/menu.cpp
  src/families/notification.cpp
  src/families/page_menus.cpp
  src/families/path.cpp
  src/families/path_rules.cpp
  src/families/positioner.cpp
  src/families/resources.cpp
  src/families/shell.cpp
  src/families/tray.cpp
  src/families/webview.cpp
  src/families/window.cpp)
