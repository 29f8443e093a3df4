// The floor for bridge round trips: one WebKitWebView whose page calls a script message handler
// registered with reply in the page's own world, answered at once with the call's `name` argument.
// No isolated world, no permission check, no JSON: what WebKitGTK's bare script-message reply costs.
//
//   vlmr_bench_bridge_floor URL      (run by run.py inside the e2e rig's namespace)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// The page posts {cmd: "greet", args: {name}}; the answer is `name`.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  JSCValue* name = args && jsc_value_is_object(args) ? jsc_value_object_get_property(args, "name") : nullptr;
  if (name && jsc_value_is_string(name)) {
    webkit_script_message_reply_return_value(reply, name);
  } else {
    webkit_script_message_reply_return_error_message(reply, "no name");
  }
  if (name) g_object_unref(name);
  if (args) g_object_unref(args);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 430);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(manager);
  return 0;
}
