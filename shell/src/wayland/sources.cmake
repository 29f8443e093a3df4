# Global hot keys through the desktop's GlobalShortcuts portal (Wayland).
target_sources(shell PRIVATE
  src/wayland/portal_keys.cpp)
