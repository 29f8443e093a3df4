# Global hot keys: the portable accelerator parser and the X11 grabs. The GTK dialog service is
# listed here too, so that the GTK backend's own list stays the backend's.
target_sources(shell PRIVATE
  src/accelerator.cpp
  src/x11/keys.x11.cpp
  src/x11/global_shortcut.x11.cpp
  src/gtk/dialog.gtk.cpp
  src/service_scripts.cpp)

# The page modules of the built-in services, embedded as they are.
set(shell_service_scripts dialog.js global_shortcut.js notification.js positioner.js shell.js)
list(TRANSFORM shell_service_scripts PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/js/)
embed_files(shell shell_service_scripts ${CMAKE_CURRENT_SOURCE_DIR}/js FILES ${shell_service_scripts})
