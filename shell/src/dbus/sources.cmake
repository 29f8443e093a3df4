# Menus, the tray (StatusNotifierItem + com.canonical.dbusmenu, XEmbed fallback) and desktop
# notifications.
target_sources(shell PRIVATE
  src/dbus/menu_model.cpp
  src/dbus/menu.cpp
  src/dbus/dbusmenu.cpp
  src/dbus/sni.cpp
  src/dbus/popup_menu.gtk.cpp
  src/dbus/xembed.gtk.cpp
  src/dbus/tray.cpp
  src/dbus/notifications.cpp
  src/dbus/single_instance.cpp)
