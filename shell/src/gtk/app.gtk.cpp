// Event loop, application start-up and window creation on GTK 3 + WebKitGTK 4.1.

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dbus/single_instance.hpp"
#include "glib/helper_env.hpp"
#include "gtk/backend.hpp"
#include "gtk/tray.hpp"
#include "menus/menu_service.hpp"
#include "web/render_device.hpp"

namespace shell::detail {

namespace {

constexpr gboolean developer_tools_built = SHELL_DEVTOOLS ? TRUE : FALSE;

// Runs the tasks posted so far; one idle source per batch, so a burst of posts wakes the loop once.
gboolean run_posted(gpointer data) {
  if (auto s = static_cast<std::weak_ptr<app_state>*>(data)->lock())
    for (auto& task : s->posted.take()) task();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<std::weak_ptr<app_state>*>(data);
}

// The X server ended (or dropped us). GDK's own handler prints a paragraph and exits with 1; ours
// says it in one line and ends the way every fatal error does, without touching the dead display.
int on_display_lost(Display* display) {
  fatal(std::string("lost the connection to the display ") + DisplayString(display) + "; the game ends");
}

void dispatch_window_event(native_window& w, window_event& ev) {
  auto& s = *w.app;
  platform::finish_start(s);
  auto handle = detail::state_access::make<window>(s.shared_from_this(), w.config.label);
  for (auto& listener : s.window_listeners) listener(handle, ev);
}

void emit_simple(native_window& w, window_event_kind kind) {
  window_event ev(kind);
  dispatch_window_event(w, ev);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  window_event ev(window_event_kind::close_requested);
  dispatch_window_event(w, ev);
  return ev.close_prevented() ? TRUE : FALSE;
}

// GDK commits a Wayland surface in its own after-paint handler, connected when the GdkWindow was
// made; this one, connected later, runs after it: what was sent before the paint is in force now.
void on_after_paint(GdkFrameClock*, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  if (!w.limits_uncommitted) return;
  w.limits_uncommitted = false;
  if (!w.maximize_after_commit) return;
  w.maximize_after_commit = false;
  gtk_window_maximize(w.window);
}

void stop_commit_watch(native_window& w) {
  if (!w.frame_clock) return;
  g_signal_handler_disconnect(w.frame_clock.get(), w.after_paint);
  w.frame_clock.reset();
  w.after_paint = 0;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<native_window*>(data);
  auto& s = *w->app;
  if (!s.native) return;
  if (s.running.load()) emit_simple(*w, window_event_kind::destroyed);
  // Nothing may call back into the record once it is gone.
  stop_commit_watch(*w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  if (w->webview) g_signal_handlers_disconnect_by_data(w->webview, w);
  auto& list = s.native->windows;
  std::erase_if(list, [w](const auto& p) { return p.get() == w; });
  // The last window gone ends the application.
  if (list.empty() && s.native->loop) g_main_loop_quit(s.native->loop);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  if (e->x != w.last_position.x || e->y != w.last_position.y) {
    w.last_position = {e->x, e->y};
    emit_simple(w, window_event_kind::moved);
  }
  if (e->width != w.last_size.width || e->height != w.last_size.height) {
    w.last_size = {e->width, e->height};
    emit_simple(w, window_event_kind::resized);
  }
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  w.focused = true;
  emit_simple(w, window_event_kind::focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  w.focused = false;
  emit_simple(w, window_event_kind::unfocused);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  auto st = e->new_window_state;
  auto changed = e->changed_mask;
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) w.fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
  if (changed & GDK_WINDOW_STATE_MAXIMIZED) w.maximized = st & GDK_WINDOW_STATE_MAXIMIZED;
  if (changed & GDK_WINDOW_STATE_ICONIFIED) {
    w.minimized = st & GDK_WINDOW_STATE_ICONIFIED;
    emit_simple(w, w.minimized ? window_event_kind::minimized : window_event_kind::restored);
  }
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) emit_simple(w, window_event_kind::fullscreen_changed);
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget)) && !w.frame_clock) {
    if (auto* clock = gdk_window_get_frame_clock(gtk_widget_get_window(widget))) {
      w.frame_clock = ref_object(clock);
      w.after_paint = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &w);
    }
  }
  apply_wm_functions(w);
}

void on_unrealize(GtkWidget*, gpointer data) {
  stop_commit_watch(*static_cast<native_window*>(data));
}

// With GDK's GL off, WebKit reports that it paints without acceleration: what we asked for, not
// news for the player.
void drop_expected_gl_notice(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (g_str_has_prefix(message, "Disabled hardware acceleration because GTK failed to initialize GL")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// glibc's malloc keeps freed heap that lies below blocks still in use; start-up and each page load
// leave over a megabyte of it (about 1.6 MiB after the login page). Once a page is in and nothing more
// urgent waits, hand it back: the trim takes about 0.2 ms. Not while shutting down, when the loop
// runs its last sources and no trim is worth it.
void trim_heap_when_idle([[maybe_unused]] app_state& s) {
#if defined(__GLIBC__)
  if (!s.running.load() || !s.native || s.native->trim_source) return;
  s.native->trim_source = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        static_cast<backend*>(data)->trim_source = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      s.native.get(), nullptr);
#endif
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& w = *static_cast<native_window*>(data);
  if (event == WEBKIT_LOAD_FINISHED) trim_heap_when_idle(*w.app);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  auto& s = *w.app;
  if (!s.page_load) return;
  if (showing_status_page(w)) return;  // the shell's own page, not one of the site's
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !*uri) return;  // a failed load finishes with no address
  auto parsed = url::parse(uri);
  if (!parsed) return;
  platform::finish_start(s);
  auto handle = detail::state_access::make<window>(s.shared_from_this(), w.config.label);
  s.page_load(handle,
              page_load{event == WEBKIT_LOAD_STARTED ? page_load_kind::started : page_load_kind::finished,
                        std::move(*parsed)});
}

void on_drag_data(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                  gpointer user) {
  auto& w = *static_cast<native_window*>(user);
  window_event ev(window_event_kind::drag_drop);
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        ev.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(ctx, TRUE, FALSE, time);
  dispatch_window_event(w, ev);
}

GdkPixbuf* pixbuf_from(const rgba_image& img) {
  if (img.width == 0 || img.height == 0 || img.rgba.size() != std::size_t(img.width) * img.height * 4)
    return nullptr;
  auto* bytes = g_bytes_new(img.rgba.data(), img.rgba.size());
  auto* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(img.width), int(img.height),
                                       int(img.width) * 4);
  g_bytes_unref(bytes);
  return pb;
}

void create_window(app_state& s, const window_config& cfg) {
  auto owned = std::make_unique<native_window>();
  auto& w = *owned;
  w.app = &s;
  w.config = cfg;
  w.resizable = cfg.resizable;
  w.maximizable = cfg.maximizable;

  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window, cfg.title.c_str());
  gtk_window_set_decorated(w.window, cfg.decorated);
  gtk_window_set_deletable(w.window, cfg.closable);
  gtk_window_set_focus_on_map(w.window, cfg.focused);
  gtk_window_set_accept_focus(w.window, TRUE);
  gtk_window_set_keep_above(w.window, cfg.always_on_top);
  gtk_window_set_skip_taskbar_hint(w.window, cfg.skip_taskbar);
  if (auto icon = adopt_object(pixbuf_from(s.ctx.default_icon))) gtk_window_set_icon(w.window, icon.get());

  auto manager = adopt_object(webkit_user_content_manager_new());
  w.webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.native->web_context,
                                           "user-content-manager", manager.get(), nullptr));
  auto* settings = webkit_web_view_get_settings(w.webview);
  if (cfg.user_agent) webkit_settings_set_user_agent(settings, cfg.user_agent->c_str());
  // Without a GPU, GL would be emulated on the CPU: painting in software is faster and spares the
  // web process the emulator's memory. WebGL still works where a page asks for it.
  if (s.native->software_rendering)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The inspector (and its context-menu entry) only in builds made for developers: in what players
  // run, a page must not be able to open it.
  webkit_settings_set_enable_developer_extras(settings, developer_tools_built);
  apply_web_features(settings);
  // The inner size is the webview's; a non-resizable window takes exactly its child's request.
  gtk_widget_set_size_request(GTK_WIDGET(w.webview), cfg.width, cfg.height);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.webview));
  attach_navigation(s, w);
  attach_page_asks(s, w, manager.get());
  attach_bridge(s, w, manager.get());
  manager.reset();
  attach_recovery(s, w);
  attach_web_content(w);
  g_signal_connect(w.webview, "load-changed", G_CALLBACK(on_load_changed), &w);
  // The page is what start-up waits for: ask for it as soon as the handlers that must see its
  // first load are in place, so that WebKit starts its web process while the window is built.
  // Nothing of the load happens before the loop runs.
  note_shell_load(w, cfg.url);
  webkit_web_view_load_uri(w.webview, cfg.url.c_str());

  if (cfg.drag_drop_handled_by_shell) {
    // Dropped files become a window event instead of a navigation to file:// in the page.
    gtk_drag_dest_unset(GTK_WIDGET(w.webview));
    gtk_drag_dest_set(GTK_WIDGET(w.window), GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(GTK_WIDGET(w.window));
    g_signal_connect(w.window, "drag-data-received", G_CALLBACK(on_drag_data), &w);
  }

  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
  g_signal_connect(w.window, "focus-out-event", G_CALLBACK(on_focus_out), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_state), &w);
  g_signal_connect(w.window, "realize", G_CALLBACK(on_realize), &w);
  g_signal_connect(w.window, "unrealize", G_CALLBACK(on_unrealize), &w);

  apply_wm_functions(w);
  if (cfg.maximized) gtk_window_maximize(w.window);
  if (cfg.fullscreen) gtk_window_fullscreen(w.window);
  gtk_widget_show(GTK_WIDGET(w.webview));
  gtk_widget_realize(GTK_WIDGET(w.window));
  s.native->windows.push_back(std::move(owned));
  if (cfg.visible) gtk_widget_show(GTK_WIDGET(w.window));
}

gboolean on_start_pending(gpointer data) {
  auto& s = *static_cast<app_state*>(data);
  s.native->start_source = 0;
  platform::finish_start(s);
  return G_SOURCE_REMOVE;
}

void shut_down(app_state& s) {
  s.running = false;
  stop_timers(s);
  stop_tray(s);
  // Services are stopped only if start-up got as far as starting them.
  if (s.native->starting != start_state::pending)
    for (auto it = s.services.rbegin(); it != s.services.rend(); ++it) (*it)->stop();
  while (!s.native->windows.empty()) {
    auto* win = s.native->windows.back()->window;
    gtk_widget_destroy(GTK_WIDGET(win));  // on_destroy removes it from the list
  }
  // Let work posted before the end run (and fail cleanly), so no worker waits forever.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  // Whatever is still queued runs now; posts from here on are refused.
  for (auto& task : s.posted.close()) task();
}

// The desktop matches windows and notifications to the application's desktop entry by its
// identifier: the program name (WM_CLASS's instance, the Wayland app_id) carries it, not the
// binary's name. Before GTK starts, which reads it.
void claim_program_name(const std::string& identifier) {
  if (!identifier.empty()) g_set_prgname(identifier.c_str());
}

// WM_CLASS's class too, which GTK's start sets to the program name with a capital first letter;
// before the first window.
void claim_program_class(const std::string& identifier) {
  if (!identifier.empty()) gdk_set_program_class(identifier.c_str());
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

bool post_to_ui(app_state& s, std::function<void()> fn) {
  if (!s.running.load()) return false;
  switch (s.posted.push(std::move(fn))) {
    case ui_tasks::posted::refused:
      return false;
    case ui_tasks::posted::queued_first:
      g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::weak_ptr<app_state>(s.weak_from_this()),
                      free_posted);
      break;
    case ui_tasks::posted::queued:
      break;
  }
  return true;
}

void request_exit(app_state& s, int code) {
  if (!s.running.load() || !s.native) std::exit(code);
  auto quit = [&s, code] {
    s.exit_code = code;
    if (!s.native) return;
    // A dialog waited for on this thread runs a loop of its own: end those too, or the exit waits
    // for the player to respond to it.
    s.native->exiting = true;
    for (auto* nested : s.native->nested_loops) g_main_loop_quit(nested);
    if (s.native->loop) g_main_loop_quit(s.native->loop);
  };
  if (s.on_ui_thread()) {
    quit();
  } else if (!platform::post_to_ui(s, quit)) {
    std::exit(code);
  }
}

}  // namespace shell::platform

namespace shell::detail {

void apply_wm_functions(native_window& w) {
  SHELL_ASSERT_UI(*w.app);
  // Openbox ignores the Motif "no maximize" bit and offers maximize to any resizable window, so a
  // window that may not be maximized must also be non-resizable for the window manager.
  const bool gtk_resizable = w.resizable || w.maximizable;
  if (gtk_resizable && w.webview) {
    // The fixed inner size was the webview's size request; let the player shrink the window. No
    // resize request here: one queued now would land after a maximize and undo it.
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    if (width > 0 && height > 0) gtk_window_set_default_size(w.window, width, height);
    gtk_widget_set_size_request(GTK_WIDGET(w.webview), -1, -1);
  }
  gtk_window_set_resizable(w.window, gtk_resizable);
  if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
    // GTK sends new size hints only on its next layout pass, after a maximize asked for right now
    // would already have been refused for a fixed-size window: lift the fixed size at once. An
    // empty mask with a real (zeroed) geometry: the Wayland backend copies the geometry even then.
    if (gtk_resizable) {
      GdkGeometry none{};
      gdk_window_set_geometry_hints(gdk, &none, static_cast<GdkWindowHints>(0));
      if (w.frame_clock) w.limits_uncommitted = true;
    }
    unsigned functions = GDK_FUNC_MOVE;
    // Openbox offers maximize only to windows whose Motif functions allow resizing.
    if (gtk_resizable) functions |= GDK_FUNC_RESIZE;
    if (w.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (w.config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (w.config.closable) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
  }
}

void maximize_window(native_window& w) {
  SHELL_ASSERT_UI(*w.app);
  if (!w.limits_uncommitted) {
    gtk_window_maximize(w.window);
    return;
  }
  // A paint brings the commit; the maximize follows it.
  w.maximize_after_commit = true;
  gtk_widget_queue_draw(GTK_WIDGET(w.window));
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

void finish_start(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.native || s.native->starting != start_state::pending) return;
  s.native->starting = start_state::running;
  if (s.native->start_source) {
    g_source_remove(s.native->start_source);
    s.native->start_source = 0;
  }
  s.native->start_error = start_services(s);
  s.native->starting = start_state::done;
  // Start-up failed: the application ends with that error once the loop returns.
  if (!s.native->start_error.empty() && s.native->loop) g_main_loop_quit(s.native->loop);
}

result<int> run_loop(app_state& s) {
  // Under root, WebKit's sandbox makes no user namespace and the web processes keep root's
  // capabilities: a page's code could then reach the whole machine. Refused before anything starts
  // (no bus name, no display, no engine process).
  if (geteuid() == 0)
    return fail(error_kind::refused,
                "refusing to run as root: the web content's sandbox cannot protect the player under root; "
                "start the game as an ordinary user");
  s.ui_thread = std::this_thread::get_id();
  // Without a GPU the views paint without GL, and GDK's GL probe (llvmpipe through GLX) would only
  // cost start-up time. A player's own GDK_GL stays. Set before the bus and the display, whose
  // threads read the environment.
  bool software = !detail::has_render_device();
  bool gl_off = software && !std::getenv("GDK_GL");
  if (gl_off) detail::set_for_helpers("GDK_GL", "disable");
  claim_program_name(s.ctx.config.identifier);
  // Before the display and the profile: a second launch must touch neither.
  std::unique_ptr<instance_claim> instance;
  if (s.second_launch) {
    std::vector<instance_claim::action> actions;
    for (auto& [name, hook] : s.actions)
      actions.push_back({name, [&s, &hook] {
                           if (!s.running.load()) return;
                           platform::finish_start(s);
                           app handle = detail::app_of(s.shared_from_this());
                           hook(handle);
                         }});
    instance = instance_claim::make(
        s.ctx.config.identifier,
        [&s] {
          if (!s.running.load()) return;
          platform::finish_start(s);
          app handle = detail::app_of(s.shared_from_this());
          s.second_launch(handle);
        },
        std::move(actions));
    if (instance->current_role() == instance_claim::role::handed_over) return 0;
  }
  if (s.ctx.config.windows.empty()) return fail("no window configured");
  // The profile's data manager starts WebKit's network process: it loads while GTK starts, rather
  // than beside the web process later.
  auto manager = adopt_object(make_data_manager(s, s.ctx.config, s.ctx.config.windows.front().incognito));
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
  claim_program_class(s.ctx.config.identifier);

  s.native = std::make_shared<backend>();
  s.native->loop = g_main_loop_new(nullptr, FALSE);
  for (auto& cfg : s.ctx.config.windows) {
    if (cfg.theme == theme::dark)
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  s.native->software_rendering = software;
  guint gl_notice =
      gl_off ? g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_expected_gl_notice, nullptr) : 0;
  s.native->web_context = webkit_web_context_new_with_website_data_manager(manager.get());
  manager.reset();
  // Pages are the least trusted code we run: their web processes run in WebKit's bubblewrap
  // sandbox, which sees the system read-only and, of the player's session, only what WebKit binds
  // for a renderer (display, sound server, fonts, the user's cache folder, the profile's media-key
  // folder). We add no path: our schemes are served from this process, and the profile, caches
  // included, is the network process's. Before the first web view, or it would not apply.
  webkit_web_context_set_sandbox_enabled(s.native->web_context, TRUE);
  apply_languages(s.native->web_context);
  register_asset_scheme(s, s.native->web_context);
  register_status_scheme(s, s.native->web_context);
  attach_downloads(s, s.native->web_context);
  s.running = true;

  // The site's address is resolved while the window is built.
  if (auto first = url::parse(s.ctx.config.windows.front().url); first && !first->host.empty())
    webkit_web_context_prefetch_dns(s.native->web_context, first->host.c_str());
  for (auto& cfg : s.ctx.config.windows) create_window(s, cfg);
  if (gl_notice) g_log_remove_handler(nullptr, gl_notice);

  // WebKit sends the first load only once the loop runs: the services and the setup step (the
  // tray's registration among them) come right after that, from the loop, unless something needs
  // them sooner.
  s.native->start_source = g_idle_add_full(G_PRIORITY_DEFAULT, on_start_pending, &s, nullptr);
  if (!s.native->windows.empty()) g_main_loop_run(s.native->loop);
  if (s.native->start_source) {
    g_source_remove(s.native->start_source);
    s.native->start_source = 0;
  }
  if (s.native->trim_source) {
    g_source_remove(s.native->trim_source);
    s.native->trim_source = 0;
  }
  shut_down(s);
  g_main_loop_unref(s.native->loop);
  s.native->loop = nullptr;
  if (!s.native->start_error.empty()) return fail(s.native->start_error);
  return s.exit_code.load();
}

}  // namespace shell::platform
