// The floor for bridge round trips: one WebKitWebView whose page calls a script message handler
// registered with reply in the page's own world, answered at once with the call's `name` argument.
// No isolated world, no permission check, no JSON: what WebKitGTK's bare script-message reply costs.
//
// With --world, the handler lives in an isolated script world instead and a relay script there
// carries calls and answers as DOM events, as the client's bridge does, but with nothing else: what
// that isolation alone costs.
//
//   vlmr_bench_bridge_floor [--world] URL      (run by run.py inside the e2e rig's namespace)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Page: document event "floor:call" with detail "<id>:<JSON {cmd, args}>"; answer "floor:answer"
// with "<id>:<JSON value>". Host: "<kind>\n<href>\n<origin>\n<JSON>".
constexpr const char* relay = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.floor;
  const doc = document;
  doc.addEventListener('floor:call', (event) => {
    const detail = event.detail;
    const colon = detail.indexOf(':');
    const id = detail.slice(0, colon);
    handler.postMessage('call\n' + location.href + '\n' + self.origin + '\n' + detail.slice(colon + 1)).then(
      (value) => doc.dispatchEvent(new CustomEvent('floor:answer', {detail: id + ':' + value})));
  });
})();
)JS";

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

// The relay's message; the answer is `name` as JSON, found without a parser (the bench's names
// hold no quote or backslash).
gboolean on_relayed(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(message);
  std::string_view body(text);
  body.remove_prefix(std::min(body.size(), body.rfind('\n') + 1));
  auto at = body.find(R"("name":)");
  auto end = at == body.npos ? body.npos : body.find('}', at);
  if (end == body.npos) {
    webkit_script_message_reply_return_error_message(reply, "no name");
  } else {
    std::string answer(body.substr(at + 7, end - at - 7));
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool world = argc == 3 && std::strcmp(argv[1], "--world") == 0;
  if (argc != 2 && !world) {
    std::fprintf(stderr, "usage: %s [--world] URL\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 1];
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const char* world_name = world ? "floor-world" : nullptr;
  g_signal_connect(manager, "script-message-with-reply-received::floor",
                   world ? G_CALLBACK(on_relayed) : G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", world_name);
  if (world) {
    WebKitUserScript* script = webkit_user_script_new_for_world(relay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                world_name, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 430);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(manager);
  return 0;
}
