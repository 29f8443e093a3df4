# The D-Bus side of the desktop: tray icons as StatusNotifierItems with their menus over
# com.canonical.dbusmenu, desktop notifications, and the one instance per session.
target_sources(shell PRIVATE
  src/dbus/dbusmenu.cpp
  src/dbus/sni.cpp
  src/dbus/notifications.cpp
  src/dbus/single_instance.cpp)
