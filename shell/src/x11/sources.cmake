# Global hot keys: the portable accelerator parser and the X11 grabs. The GTK dialog service is
# listed here too, so that the GTK backend's own list stays the backend's.
target_sources(shell PRIVATE
  src/accelerator.cpp
  src/x11/keys.x11.cpp
  src/x11/global_shortcut.x11.cpp
  src/gtk/dialog.gtk.cpp)
