# The menu model every menu host shares, and the public menu API on it. Portable.
target_sources(shell_portable PRIVATE
  src/menus/menu.cpp
  src/menus/menu_model.cpp)
