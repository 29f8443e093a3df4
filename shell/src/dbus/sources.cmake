# The D-Bus side of the desktop: tray icons as StatusNotifierItems with their menus over
# com.canonical.dbusmenu, desktop notifications, the one instance per session, and global hot keys
# through the desktop's GlobalShortcuts portal (Wayland).
target_sources(shell PRIVATE
  src/dbus/dbusmenu.dbus.cpp
  src/dbus/notifications.dbus.cpp
  src/dbus/portal_keys.dbus.cpp
  src/dbus/single_instance.dbus.cpp
  src/dbus/sni.dbus.cpp)
