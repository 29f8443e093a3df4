# GLib helpers the GTK and D-Bus code share: GError and GObject ownership, and the environment of
# the helper processes.
target_sources(shell PRIVATE
  src/glib/helper_env.glib.cpp)
