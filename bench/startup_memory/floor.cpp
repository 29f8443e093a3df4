// The floor of this stack for the start-up and memory benchmark: one GTK window holding one
// WebKitWebView that loads the address given, and nothing else (default web context, no profile
// settings, no services). Whatever the client costs above this is ours.
//
//   vlmr_bench_floor [--software] [--sandbox] URL
//
// --software paints without GL, as the client does where there is no GPU; --sandbox runs the web
// process in WebKit's bubblewrap sandbox, as the client always does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool software = false;
  bool sandbox = false;
  const char* url = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--software") {
      software = true;
    } else if (arg == "--sandbox") {
      sandbox = true;
    } else if (!url && !arg.starts_with("--")) {
      url = argv[i];
    } else {
      url = nullptr;
      break;
    }
  }
  if (!url) {
    std::fprintf(stderr, "usage: %s [--software] [--sandbox] URL\n", argv[0]);
    return 2;
  }
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 430);
  GtkWidget* view = webkit_web_view_new();
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
