// Window and webview operations. Each finds its window again by label on the UI thread.

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include "gtk/backend.hpp"

namespace shell {

namespace detail {

void run_script(WebKitWebView* view, std::string script) {
  // WebKit hands a script's completion value back as a value of a JavaScript context it makes in
  // this process for the purpose: several MiB nothing here uses. A function has no such form, so a
  // script ending in one leaves its value in the page.
  script += "\n;(() => {});";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace detail

using detail::native_window;

namespace {

template <class T, class F>
result<T> on_window(const std::shared_ptr<detail::app_state>& app, const std::string& label, F fn) {
  std::function<result<T>()> task = [app, label, fn]() -> result<T> {
    SHELL_ASSERT_UI(*app);
    if (!app->native) return fail("the application is not running");
    auto* w = app->native->find(label);
    if (!w) return fail("window " + label + " not found");
    return fn(*w);
  };
  return detail::run_on_ui<T>(*app, std::move(task));
}

GtkWidget* widget(native_window& w) {
  return GTK_WIDGET(w.window);
}

}  // namespace

window::window(std::shared_ptr<detail::app_state> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

app window::app() const {
  return shell::app(app_);
}

result<void> window::show() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    gtk_widget_show(widget(w));
    return {};
  });
}

result<void> window::hide() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    gtk_widget_hide(widget(w));
    return {};
  });
}

result<void> window::set_focus() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    // Focus never restores a minimized window; it stays where the player put it.
    if (w.minimized) return {};
    // A real server timestamp: window managers refuse focus requests stamped "now" (0). On
    // Wayland GTK asks the compositor for activation itself (xdg-activation), which it may refuse.
    guint32 stamp = GDK_CURRENT_TIME;
    if (auto* gdk = gtk_widget_get_window(widget(w)); gdk && GDK_IS_X11_WINDOW(gdk))
      stamp = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(w.window, stamp);
    return {};
  });
}

result<void> window::set_fullscreen(bool on) const {
  return on_window<void>(app_, label_, [on](native_window& w) -> result<void> {
    w.fullscreen = on;
    on ? gtk_window_fullscreen(w.window) : gtk_window_unfullscreen(w.window);
    return {};
  });
}

result<void> window::maximize() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    // The window manager may refuse; the state follows what it reports.
    detail::maximize_window(w);
    return {};
  });
}

result<void> window::unmaximize() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    w.maximize_after_commit = false;
    gtk_window_unmaximize(w.window);
    return {};
  });
}

result<void> window::minimize() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    gtk_window_iconify(w.window);
    return {};
  });
}

result<void> window::unminimize() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    if (!w.minimized) return {};
    gtk_window_deiconify(w.window);
    // The window manager confirms later; a focus request right after must not take the window for
    // still minimized.
    w.minimized = false;
    return {};
  });
}

result<void> window::set_maximizable(bool on) const {
  return on_window<void>(app_, label_, [on](native_window& w) -> result<void> {
    w.maximizable = on;
    detail::apply_wm_functions(w);
    return {};
  });
}

result<void> window::set_resizable(bool on) const {
  return on_window<void>(app_, label_, [on](native_window& w) -> result<void> {
    w.resizable = on;
    detail::apply_wm_functions(w);
    return {};
  });
}

result<void> window::set_title(std::string_view title) const {
  return on_window<void>(app_, label_, [t = std::string(title)](native_window& w) -> result<void> {
    gtk_window_set_title(w.window, t.c_str());
    return {};
  });
}

result<bool> window::is_visible() const {
  return on_window<bool>(app_, label_,
                         [](native_window& w) -> result<bool> { return gtk_widget_get_visible(widget(w)); });
}
result<bool> window::is_fullscreen() const {
  return on_window<bool>(app_, label_, [](native_window& w) -> result<bool> { return w.fullscreen; });
}
result<bool> window::is_maximizable() const {
  return on_window<bool>(app_, label_, [](native_window& w) -> result<bool> { return w.maximizable; });
}
result<bool> window::is_maximized() const {
  return on_window<bool>(app_, label_, [](native_window& w) -> result<bool> { return w.maximized; });
}
result<bool> window::is_minimized() const {
  return on_window<bool>(app_, label_, [](native_window& w) -> result<bool> { return w.minimized; });
}
result<bool> window::is_resizable() const {
  return on_window<bool>(app_, label_, [](native_window& w) -> result<bool> { return w.resizable; });
}
result<bool> window::is_focused() const {
  return on_window<bool>(app_, label_,
                         [](native_window& w) -> result<bool> { return gtk_window_is_active(w.window); });
}
result<bool> window::is_decorated() const {
  return on_window<bool>(app_, label_,
                         [](native_window& w) -> result<bool> { return gtk_window_get_decorated(w.window); });
}
result<bool> window::is_closable() const {
  return on_window<bool>(app_, label_,
                         [](native_window& w) -> result<bool> { return gtk_window_get_deletable(w.window); });
}
result<bool> window::is_minimizable() const {
  return on_window<bool>(app_, label_, [](native_window& w) -> result<bool> { return w.config.minimizable; });
}
result<std::string> window::title() const {
  return on_window<std::string>(app_, label_, [](native_window& w) -> result<std::string> {
    const char* t = gtk_window_get_title(w.window);
    return std::string(t ? t : "");
  });
}

result<monitor> window::current_monitor() const {
  return on_window<monitor>(app_, label_, [](native_window& w) -> result<monitor> {
    auto* display = gtk_widget_get_display(widget(w));
    GdkMonitor* m = nullptr;
    if (auto* gdk = gtk_widget_get_window(widget(w))) m = gdk_display_get_monitor_at_window(display, gdk);
    if (!m) m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return fail("no monitor");
    return detail::describe_monitor(m);
  });
}

result<size> window::outer_size() const {
  return on_window<size>(app_, label_, [](native_window& w) -> result<size> {
    int scale = gtk_widget_get_scale_factor(widget(w));
    auto* gdk = gtk_widget_get_window(widget(w));
    if (gdk && gtk_widget_get_mapped(widget(w))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return size{frame.width * scale, frame.height * scale};
    }
    // Not mapped yet: no frame exists, so the outer size is the window's own.
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    return size{width * scale, height * scale};
  });
}

result<size> window::inner_size() const {
  return on_window<size>(app_, label_, [](native_window& w) -> result<size> {
    int scale = gtk_widget_get_scale_factor(widget(w));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.webview), &a);
    return size{a.width * scale, a.height * scale};
  });
}

result<point> window::outer_position() const {
  return on_window<point>(app_, label_, [](native_window& w) -> result<point> {
    int scale = gtk_widget_get_scale_factor(widget(w));
    int x = 0, y = 0;
    gtk_window_get_position(w.window, &x, &y);
    return point{x * scale, y * scale};
  });
}

result<point> window::inner_position() const {
  return on_window<point>(app_, label_, [](native_window& w) -> result<point> {
    int scale = gtk_widget_get_scale_factor(widget(w));
    auto* gdk = gtk_widget_get_window(widget(w));
    if (!gdk) return fail("window not realized");
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return point{x * scale, y * scale};
  });
}

result<void> window::set_outer_position(point p) const {
  return on_window<void>(app_, label_, [p](native_window& w) -> result<void> {
    // Wayland compositors place windows themselves; there is no position to ask for.
    if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget(w)))) return {};
    int scale = gtk_widget_get_scale_factor(widget(w));
    // The window manager places the frame's top-left corner at this point.
    gtk_window_set_gravity(w.window, GDK_GRAVITY_NORTH_WEST);
    gtk_window_move(w.window, p.x / scale, p.y / scale);
    return {};
  });
}

result<double> window::scale_factor() const {
  return on_window<double>(app_, label_, [](native_window& w) -> result<double> {
    return gtk_widget_get_scale_factor(widget(w));
  });
}

result<bool> window::is_dark() const {
  return on_window<bool>(app_, label_, [](native_window&) -> result<bool> {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
  });
}

result<void> window::eval(std::string_view script) const {
  return on_window<void>(app_, label_, [s = std::string(script)](native_window& w) -> result<void> {
    detail::run_script(w.webview, s);
    return {};
  });
}

result<void> window::release_pointer() const {
  return on_window<void>(app_, label_, [](native_window& w) -> result<void> {
    detail::run_script(w.webview, "if (document.pointerLockElement) document.exitPointerLock();");
    return {};
  });
}

result<void> window::with_webview(std::function<void(native_webview&)> fn) const {
  auto app = app_;
  auto label = label_;
  auto run = [app, label, fn = std::move(fn)]() -> result<void> {
    SHELL_ASSERT_UI(*app);
    if (!app->native) return fail("the application is not running");
    auto* w = app->native->find(label);
    if (!w) return fail("window " + label + " not found");
    fn(*w);
    return {};
  };
  if (app_->on_ui_thread()) return run();
  if (!detail::post_to_ui(*app_, [run] { (void)run(); })) return fail("the event loop has ended");
  return {};
}

result<std::string> window::url() const {
  return on_window<std::string>(app_, label_, [](native_window& w) -> result<std::string> {
    const char* uri = webkit_web_view_get_uri(w.webview);
    return std::string(uri ? uri : "");
  });
}

namespace detail {

monitor describe_monitor(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);  // logical pixels
  int scale = gdk_monitor_get_scale_factor(m);
  monitor out;
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.position = {r.x * scale, r.y * scale};
  out.size = {r.width * scale, r.height * scale};
  out.scale_factor = scale;
  return out;
}

result<void> native_window::set_muted(bool muted) {
  SHELL_ASSERT_UI(*app);
  webkit_web_view_set_is_muted(webview, muted);
  return {};
}

bool native_window::is_muted() const {
  SHELL_ASSERT_UI(*app);
  return webkit_web_view_get_is_muted(webview);
}

}  // namespace detail

}  // namespace shell
