target_sources(shell PRIVATE
  src/gtk/app.gtk.cpp
  src/gtk/window.gtk.cpp)
