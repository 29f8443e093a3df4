# The menu model every menu host shares, the public menu API on it, and the tray service, which
# shows its icons through the backend's trays. Portable.
target_sources(shell_portable PRIVATE
  src/menus/menu.cpp
  src/menus/menu_model.cpp
  src/menus/tray.cpp)
