// What pages ask of the player, on WebKitGTK: JavaScript dialogs, printing, full screen and the
// pointer (rules in page_asks.hpp).
//
// WebKit's `script-dialog` is the one place every dialog passes, from any frame, but it names no
// frame and its default dialog is titled with the page's address. Each frame's isolated-world
// watcher reports the dialog its page-world announcer is about to ask for, and the request is
// matched to that report: the dialog names the frame that asked. WebKit's web process waits for
// the answer, so a dialog is answered asynchronously and never holds this thread; F5 and the
// window's close stay the player's. A page that keeps asking while the player reloads, or that
// no longer responds at all, has its process ended and its page loaded again.
//
// Printing: a document of the game's site that asks prints the page, through a print dialog built
// here without a nested loop, so that the window still closes and the application still quits
// while it is open. Full screen and the pointer are
// the engine's; a notice over the page names the document that took them.

#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <memory>

#include "bridge/page_scripts.hpp"
#include "glib/gobject.hpp"
#include "gtk/backend.hpp"
#include "shell/global_shortcut.hpp"
#include "web/page_asks.hpp"
#include "web/web_content.hpp"

namespace shell::detail {

namespace {

using clock = std::chrono::steady_clock;

// Bytes of a page's message or prompt text a dialog shows.
constexpr std::size_t max_dialog_text = 4096;
// How long a notice stays over the page.
constexpr guint notice_ms = 4000;
// A frame element's report names its page once the document inside had this long to report.
constexpr guint frame_naming_ms = 400;

void add_literal_button(GtkDialog* dialog, const std::string& label, int response) {
  GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  gtk_button_set_label(GTK_BUTTON(button), label.c_str());
}

std::optional<ask_kind> kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return ask_kind::alert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ask_kind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ask_kind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      break;
  }
  return std::nullopt;
}

// The answer of a dialog nobody saw: an alert dismissed, a confirm false, a prompt null, and a
// page that asks before it is left is left.
void answer_unshown(WebKitScriptDialog* d) {
  switch (webkit_script_dialog_get_dialog_type(d)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(d, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(d, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;  // a prompt left without text answers null
  }
}

bool is_reload_key(GdkEventKey* e) {
  std::string_view name = e->keyval == GDK_KEY_F5                       ? "f5"
                          : gdk_keyval_to_lower(e->keyval) == GDK_KEY_r ? "r"
                                                                        : "";
  return classify_browser_key(name, key_event_modifiers(e)) != browser_key::none;
}

}  // namespace

struct page_asks_view : std::enable_shared_from_this<page_asks_view> {
  app_state* app = nullptr;
  native_window* window = nullptr;
  gobject_ptr<WebKitWebView> view;
  gobject_ptr<WebKitUserContentManager> manager;
  std::string world;
  announcements reports;
  bool reload_pending = false;  // the player asked for a reload the page has not started
  guint restart_source = 0;

  // The dialog shown now: the engine's request, held until answered, and its window.
  WebKitScriptDialog* asked = nullptr;
  GtkWidget* shown = nullptr;
  GtkWidget* entry = nullptr;

  print_gate prints;
  gobject_ptr<WebKitPrintOperation> printing;
  GtkWidget* print_dialog = nullptr;

  bool element_fullscreen = false;
  fullscreen_naming naming;
  bool notice_named = false;  // this full screen's notice was shown
  guint naming_source = 0;
  GtkWidget* notice = nullptr;
  GtkWidget* notice_label = nullptr;
  guint notice_source = 0;

  ~page_asks_view();
  const shell_texts& texts() const { return app->ctx.config.texts; }
  std::weak_ptr<page_asks_view>* weak() { return new std::weak_ptr<page_asks_view>(weak_from_this()); }

  void report(std::string_view text);
  void ask(WebKitScriptDialog* d);
  void show_dialog(WebKitScriptDialog* d, const std::string& heading, const std::string& body);
  void answered(int response);
  void close_dialog(bool leave);
  bool release_for_reload();
  void restart_soon();
  void restart();
  void print(const frame_report& reported);
  void print_answered(int response);
  void show_notice(const std::string& text);
  void hide_notice();
  void fullscreen_reported(const frame_report& r);
};

namespace {

std::shared_ptr<page_asks_view> asks_of(native_window& w) {
  return std::static_pointer_cast<page_asks_view>(w.asks);
}

// Runs `fn` on the view, if it is still there, from a source that owns a weak reference to it.
template <class Fn>
guint later(page_asks_view& v, guint ms, Fn fn) {
  struct call {
    std::weak_ptr<page_asks_view> view;
    Fn fn;
  };
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<call*>(data);
        if (auto v = c->view.lock()) c->fn(*v);
        return G_SOURCE_REMOVE;
      },
      new call{v.weak_from_this(), std::move(fn)}, [](gpointer data) { delete static_cast<call*>(data); });
}

void drop_source(guint& id) {
  if (id) g_source_remove(id);
  id = 0;
}

}  // namespace

page_asks_view::~page_asks_view() {
  drop_source(restart_source);
  drop_source(naming_source);
  drop_source(notice_source);
  if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
  if (manager) g_signal_handlers_disconnect_by_data(manager.get(), this);
  // Our windows go before the record their handlers would reach.
  if (shown) {
    g_signal_handlers_disconnect_by_data(shown, this);
    gtk_widget_destroy(shown);
  }
  if (asked) webkit_script_dialog_unref(asked);  // the last reference answers it
  if (print_dialog) {
    g_signal_handlers_disconnect_by_data(print_dialog, this);
    gtk_widget_destroy(print_dialog);
  }
  if (printing) g_signal_handlers_disconnect_by_data(printing.get(), this);
}

void page_asks_view::report(std::string_view text) {
  auto r = parse_frame_report(text);
  if (!r) return;
  switch (r->kind) {
    case ask_kind::fullscreen:
      fullscreen_reported(*r);
      break;
    case ask_kind::print:
      print(*r);
      break;
    case ask_kind::pointer: {
      auto name = asker_name(r->origin, r->href);
      if (!name.empty()) show_notice(with_name(texts().pointer_notice, name));
      break;
    }
    default:
      reports.add(std::move(*r), clock::now());
  }
}

void page_asks_view::ask(WebKitScriptDialog* d) {
  const auto type = webkit_script_dialog_get_dialog_type(d);
  const char* raw = webkit_script_dialog_get_message(d);
  const std::string_view message = raw ? raw : "";
  const auto now = clock::now();
  auto kind = kind_of(type);
  // The report goes with this request or with none: taken whatever happens next.
  auto reported = kind ? reports.take(*kind, message, now) : std::nullopt;
  if (reload_pending && kind) {
    // The player reloads, and the page asks instead of leaving: it goes.
    answer_unshown(d);
    restart_soon();
    return;
  }
  if (asked || (kind && !reported)) return answer_unshown(d);
  const document_ref page{window->config.label, current_document(*app, window->config.label)};
  if (!app->page_dialogs.take(page, now)) return answer_unshown(d);
  if (!kind) return show_dialog(d, texts().leave_title, texts().leave_body);
  auto name = asker_name(reported->origin, reported->href);
  auto heading = name.empty()    ? texts().dialog_unnamed_says
                 : reported->top ? with_name(texts().dialog_says, name)
                                 : with_name(texts().dialog_frame_says, name);
  show_dialog(d, heading, bounded_text(message, max_dialog_text));
}

void page_asks_view::show_dialog(WebKitScriptDialog* d, const std::string& heading, const std::string& body) {
  const auto type = webkit_script_dialog_get_dialog_type(d);
  asked = webkit_script_dialog_ref(d);
  // Above the window, not modal to it: the window's keys (F5) and its close stay the player's. The
  // title says who asks, as the page's own boxes do; the text is plain, never markup.
  auto* w =
      gtk_message_dialog_new(window->window, GTK_DIALOG_DESTROY_WITH_PARENT,
                             type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(w), heading.c_str());
  auto* dialog = GTK_DIALOG(w);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    add_literal_button(dialog, texts().dialog_cancel, GTK_RESPONSE_CANCEL);
  add_literal_button(
      dialog, type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? texts().leave_button : texts().dialog_ok,
      GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(d);
    gtk_entry_set_text(GTK_ENTRY(entry), bounded_text(initial ? initial : "", max_dialog_text).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(w))), entry, FALSE, FALSE,
                     0);
    gtk_widget_show(entry);
  }
  shown = w;
  g_signal_connect(w, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                     static_cast<page_asks_view*>(data)->answered(response);
                   }),
                   this);
  g_signal_connect(w, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                     auto& v = *static_cast<page_asks_view*>(data);
                     if (!is_reload_key(e)) return FALSE;
                     reload_view(*v.window, (key_event_modifiers(e) & modifiers::shift) != 0);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // Destroyed with the window: the page gets the answer of a dismissal.
                     auto& v = *static_cast<page_asks_view*>(data);
                     v.shown = nullptr;
                     v.close_dialog(false);
                   }),
                   this);
  gtk_window_present(GTK_WINDOW(w));
}

void page_asks_view::answered(int response) {
  if (!asked) return;
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(asked)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(asked, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok && entry) webkit_script_dialog_prompt_set_text(asked, gtk_entry_get_text(GTK_ENTRY(entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  close_dialog(false);
}

// Ends the dialog shown, if any; one not answered yet is dismissed, or left with `leave`.
void page_asks_view::close_dialog(bool leave) {
  // The dialog goes before the page hears its answer.
  entry = nullptr;
  if (auto* w = std::exchange(shown, nullptr)) {
    g_signal_handlers_disconnect_by_data(w, this);
    gtk_widget_destroy(w);
  }
  if (auto* d = std::exchange(asked, nullptr)) {
    if (leave && webkit_script_dialog_get_dialog_type(d) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(d, TRUE);
    webkit_script_dialog_close(d);
    webkit_script_dialog_unref(d);
  }
}

// The player asked for a reload: the page's dialog goes (a question before leaving is answered
// with leaving), and a page that no longer responds is loaded again in a new process. True when
// that was done.
bool page_asks_view::release_for_reload() {
  if (asked) {
    close_dialog(true);
  } else if (!webkit_web_view_get_is_web_process_responsive(view.get())) {
    restart();
    return true;
  }
  reload_pending = true;
  return false;
}

void page_asks_view::restart_soon() {
  // Not from inside WebKit's own signal.
  if (!restart_source)
    restart_source = later(*this, 0, [](page_asks_view& v) {
      v.restart_source = 0;
      v.restart();
    });
}

void page_asks_view::restart() {
  drop_source(restart_source);
  reload_pending = false;
  close_dialog(true);
  std::string uri = webkit_web_view_get_uri(view.get()) ? webkit_web_view_get_uri(view.get()) : "";
  webkit_web_view_terminate_web_process(view.get());
  if (!uri.empty()) webkit_web_view_load_uri(view.get(), uri.c_str());
}

void page_asks_view::print(const frame_report& reported) {
  if (reported.origin == "null") return;
  const auto& allowed = window->config.print_origins;
  if (std::none_of(allowed.begin(), allowed.end(),
                   [&](const auto& o) { return of_origin(reported.origin, o); }))
    return;
  if (prints.ask(clock::now()) != print_gate::verdict::open) return;
  auto* op = webkit_print_operation_new(view.get());
  printing = adopt_object(op);
  auto title = with_name(texts().print_title, asker_name(reported.origin, reported.href));
  auto* w = gtk_print_unix_dialog_new(title.c_str(), window->window);
  auto* dialog = GTK_PRINT_UNIX_DIALOG(w);
  gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_PAGE_SET |
                                   GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                   GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE));
  if (auto* settings = webkit_print_operation_get_print_settings(op))
    gtk_print_unix_dialog_set_settings(dialog, settings);
  if (auto* setup = webkit_print_operation_get_page_setup(op))
    gtk_print_unix_dialog_set_page_setup(dialog, setup);
  gtk_window_set_modal(GTK_WINDOW(w), FALSE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
  print_dialog = w;
  g_signal_connect(w, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                     static_cast<page_asks_view*>(data)->print_answered(response);
                   }),
                   this);
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& v = *static_cast<page_asks_view*>(data);
                     v.print_dialog = nullptr;
                     v.print_answered(GTK_RESPONSE_CANCEL);
                   }),
                   this);
  gtk_window_present(GTK_WINDOW(w));
}

void page_asks_view::print_answered(int response) {
  auto* w = std::exchange(print_dialog, nullptr);
  auto op = std::move(printing);
  if (response == GTK_RESPONSE_OK && w && op) {
    auto* dialog = GTK_PRINT_UNIX_DIALOG(w);
    auto settings = adopt_object(gtk_print_unix_dialog_get_settings(dialog));
    webkit_print_operation_set_print_settings(op.get(), settings.get());
    webkit_print_operation_set_page_setup(op.get(), gtk_print_unix_dialog_get_page_setup(dialog));
    // Held, and counted open, until the pages are out (a failure finishes too).
    auto done = +[](WebKitPrintOperation* o, gpointer data) {
      auto& v = *static_cast<page_asks_view*>(data);
      g_signal_handlers_disconnect_by_data(o, data);
      v.prints.done();
      v.printing.reset();  // the signal's emission holds a reference of its own
    };
    g_signal_connect(op.get(), "finished", G_CALLBACK(done), this);
    printing = ref_object(op.get());
    webkit_print_operation_print(op.get());
  } else {
    prints.done();
  }
  if (w) {
    g_signal_handlers_disconnect_by_data(w, this);
    gtk_widget_destroy(w);
  }
}

void page_asks_view::show_notice(const std::string& text) {
  if (!notice) return;
  gtk_label_set_text(GTK_LABEL(notice_label), text.c_str());
  gtk_widget_show(notice);
  drop_source(notice_source);
  notice_source = later(*this, notice_ms, [](page_asks_view& v) {
    v.notice_source = 0;
    v.hide_notice();
  });
}

void page_asks_view::hide_notice() {
  drop_source(notice_source);
  if (notice) gtk_widget_hide(notice);
}

void page_asks_view::fullscreen_reported(const frame_report& r) {
  // Reports outside a page's full screen are of nothing shown; the state is read, not trusted.
  if (!element_fullscreen || notice_named) return;
  naming.add(r);
  auto show = [](page_asks_view& v) {
    auto name = v.naming.name();
    if (!name || name->empty() || v.notice_named || !v.element_fullscreen) return;
    v.notice_named = true;
    v.show_notice(with_name(v.texts().fullscreen_notice, *name));
  };
  if (naming.own) {
    drop_source(naming_source);
    show(*this);
  } else if (!naming_source) {
    naming_source = later(*this, frame_naming_ms, [show](page_asks_view& v) {
      v.naming_source = 0;
      show(v);
    });
  }
}

namespace {

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* d, gpointer data) {
  static_cast<page_asks_view*>(data)->ask(d);
  return TRUE;
}

// Pages print through their frame's report (frame_guard.js never calls the engine's print, which
// WebKit holds back while anything of the frame loads, long after any report): what reaches the
// engine came some other way. Never WebKit's own dialog either, which waits in a loop of its own.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

gboolean on_enter_fullscreen(WebKitWebView*, gpointer data) {
  auto& v = *static_cast<page_asks_view*>(data);
  v.element_fullscreen = true;
  v.notice_named = false;
  v.naming.reset();
  return FALSE;
}

gboolean on_leave_fullscreen(WebKitWebView*, gpointer data) {
  auto& v = *static_cast<page_asks_view*>(data);
  v.element_fullscreen = false;
  drop_source(v.naming_source);
  v.hide_notice();
  return FALSE;
}

void on_frame_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  static_cast<page_asks_view*>(data)->report(std::string_view(text ? text : "", text ? size : 0));
  g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& v = *static_cast<page_asks_view*>(data);
  if (event == WEBKIT_LOAD_STARTED) v.reload_pending = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // What the old document asked is no one's now.
    v.reports.clear();
    v.close_dialog(false);
  }
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto& v = *static_cast<page_asks_view*>(data);
  v.reload_pending = false;
  v.reports.clear();
  v.close_dialog(false);
}

void on_responsive(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& v = *static_cast<page_asks_view*>(data);
  if (v.reload_pending && !webkit_web_view_get_is_web_process_responsive(view)) v.restart_soon();
}

// The notice, over the page's top edge, letting clicks through to it.
void add_notice(page_asks_view& v) {
  auto* webview = GTK_WIDGET(v.view.get());
  auto* overlay = gtk_overlay_new();
  {
    auto held = ref_object(webview);  // the window's reference goes with the remove
    gtk_container_remove(GTK_CONTAINER(v.window->window), webview);
    gtk_container_add(GTK_CONTAINER(overlay), webview);
  }
  gtk_container_add(GTK_CONTAINER(v.window->window), overlay);
  gtk_widget_show(overlay);

  v.notice_label = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(v.notice_label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(v.notice_label), 80);
  gtk_widget_show(v.notice_label);
  v.notice = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(v.notice), v.notice_label);
  gtk_widget_set_name(v.notice, "page-notice");
  gtk_widget_set_halign(v.notice, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(v.notice, GTK_ALIGN_START);
  gtk_widget_set_margin_top(v.notice, 24);
  gtk_widget_set_no_show_all(v.notice, TRUE);
  auto css = adopt_object(gtk_css_provider_new());
  gtk_css_provider_load_from_data(
      css.get(),
      "#page-notice { background-color: rgba(32, 33, 36, 0.92); border-radius: 8px; }"
      "#page-notice label { color: #ffffff; font-size: 15px; padding: 12px 20px; }",
      -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(v.notice), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_provider(gtk_widget_get_style_context(v.notice_label), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), v.notice);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), v.notice, TRUE);
}

}  // namespace

void attach_page_asks(app_state& s, native_window& w, WebKitUserContentManager* manager) {
  SHELL_ASSERT_UI(s);
  auto v = std::make_shared<page_asks_view>();
  v->app = &s;
  v->window = &w;
  v->view = ref_object(w.webview);
  v->manager = ref_object(manager);
  const script_names names(s.ctx.config.script_name);
  v->world = frames_world(names);

  // Every frame, the page's and the shell's status pages excepted (no script runs there).
  const std::string status = std::string(s.status_scheme()) + "://*/*";
  const gchar* blocked[] = {status.c_str(), nullptr};
  auto guard = frame_guard_script(names);
  auto* guard_script = webkit_user_script_new(guard.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, blocked);
  webkit_user_content_manager_add_script(manager, guard_script);
  webkit_user_script_unref(guard_script);
  auto watch = frame_watch_script(names);
  auto* watch_script = webkit_user_script_new_for_world(watch.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                        v->world.c_str(), nullptr, blocked);
  webkit_user_content_manager_add_script(manager, watch_script);
  webkit_user_script_unref(watch_script);
  g_signal_connect_data(manager, ("script-message-received::" + v->world).c_str(),
                        G_CALLBACK(on_frame_report), v.get(), nullptr, GConnectFlags(0));
  if (!webkit_user_content_manager_register_script_message_handler_in_world(manager, v->world.c_str(),
                                                                            v->world.c_str()))
    fatal("cannot register the frames' reports");

  g_signal_connect(w.webview, "script-dialog", G_CALLBACK(on_script_dialog), v.get());
  g_signal_connect(w.webview, "print", G_CALLBACK(on_print), nullptr);
  g_signal_connect(w.webview, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), v.get());
  g_signal_connect(w.webview, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), v.get());
  g_signal_connect(w.webview, "load-changed", G_CALLBACK(on_load_changed), v.get());
  g_signal_connect(w.webview, "web-process-terminated", G_CALLBACK(on_process_ended), v.get());
  g_signal_connect(w.webview, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), v.get());
  add_notice(*v);
  w.asks = v;
}

bool release_page_for_reload(native_window& w) {
  auto v = asks_of(w);
  return v && v->release_for_reload();
}

}  // namespace shell::detail
