# Global hot keys as X11 key grabs.
target_sources(shell PRIVATE
  src/x11/keys.x11.cpp
  src/x11/global_shortcut.x11.cpp)
