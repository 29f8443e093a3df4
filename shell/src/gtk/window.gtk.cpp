// The window operations on GTK and WebKitGTK (platform/window.hpp); shell::window finds the window
// and calls them on the UI thread.

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include "gtk/backend.hpp"
#include "platform/window.hpp"

namespace shell {

namespace detail {

// The script is taken by value because a tail is appended to it. The newline at the start of that
// tail ends a trailing "//" comment in the caller's script, which would otherwise swallow the
// tail, and the semicolon closes a last statement written without one.
void run_script(WebKitWebView* view, std::string script) {
  // WebKit hands a script's completion value back as a value of a JavaScript context it makes in
  // this process for the purpose: several MiB nothing here uses. A function has no such form, so a
  // script ending in one leaves its value in the page.
  script += "\n;(() => {});";
  // No completion callback is passed, so this returns before the script has run, and an exception
  // thrown in the page does not reach the caller. The length is in bytes, as WebKit wants for
  // UTF-8 text.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Turns GDK's logical geometry into device pixels with the monitor's own scale: a monitor of 1920
// by 1080 at x 1920 with scale 2 becomes 3840 by 2160 at x 3840. Without a model name, `name`
// keeps its default.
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

// Must be called on the UI thread, as it does not switch threads the way the methods of `window`
// do. WebKit holds the state and is_muted() asks it, so there is no second flag to keep in step.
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

namespace platform {

namespace {

GtkWidget* widget(native_window& w) {
  return GTK_WIDGET(w.window);
}

}  // namespace

native_window* find_window(detail::app_state& s, std::string_view label) {
  return s.native ? s.native->find(label) : nullptr;
}

result<void> show(native_window& w) {
  gtk_widget_show(widget(w));
  return {};
}

result<void> hide(native_window& w) {
  gtk_widget_hide(widget(w));
  return {};
}

result<void> set_focus(native_window& w) {
  // Focus never restores a minimized window; it stays where the player put it.
  if (w.minimized) return {};
  // A real server timestamp: window managers refuse focus requests stamped "now" (0). On
  // Wayland GTK asks the compositor for activation itself (xdg-activation), which it may refuse.
  guint32 stamp = GDK_CURRENT_TIME;
  if (auto* gdk = gtk_widget_get_window(widget(w)); gdk && GDK_IS_X11_WINDOW(gdk))
    stamp = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(w.window, stamp);
  return {};
}

result<void> set_fullscreen(native_window& w, bool on) {
  w.fullscreen = on;
  on ? gtk_window_fullscreen(w.window) : gtk_window_unfullscreen(w.window);
  return {};
}

result<void> maximize(native_window& w) {
  // The window manager may refuse; the state follows what it reports.
  detail::maximize_window(w);
  return {};
}

result<void> unmaximize(native_window& w) {
  w.maximize_after_commit = false;
  gtk_window_unmaximize(w.window);
  return {};
}

result<void> minimize(native_window& w) {
  gtk_window_iconify(w.window);
  return {};
}

result<void> unminimize(native_window& w) {
  if (!w.minimized) return {};
  gtk_window_deiconify(w.window);
  // The window manager confirms later; a focus request right after must not take the window for
  // still minimized.
  w.minimized = false;
  return {};
}

result<void> set_maximizable(native_window& w, bool on) {
  w.maximizable = on;
  detail::apply_wm_functions(w);
  return {};
}

result<void> set_resizable(native_window& w, bool on) {
  w.resizable = on;
  detail::apply_wm_functions(w);
  return {};
}

result<void> set_title(native_window& w, std::string_view title) {
  gtk_window_set_title(w.window, std::string(title).c_str());
  return {};
}

bool is_visible(native_window& w) {
  return gtk_widget_get_visible(widget(w));
}
bool is_fullscreen(native_window& w) {
  return w.fullscreen;
}
bool is_maximizable(native_window& w) {
  return w.maximizable;
}
bool is_maximized(native_window& w) {
  return w.maximized;
}
bool is_minimized(native_window& w) {
  return w.minimized;
}
bool is_resizable(native_window& w) {
  return w.resizable;
}
bool is_focused(native_window& w) {
  return gtk_window_is_active(w.window);
}
bool is_decorated(native_window& w) {
  return gtk_window_get_decorated(w.window);
}
bool is_closable(native_window& w) {
  return gtk_window_get_deletable(w.window);
}
bool is_minimizable(native_window& w) {
  return w.config.minimizable;
}
std::string title(native_window& w) {
  const char* t = gtk_window_get_title(w.window);
  return std::string(t ? t : "");
}
bool is_dark(native_window&) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

result<monitor> current_monitor(native_window& w) {
  auto* display = gtk_widget_get_display(widget(w));
  GdkMonitor* m = nullptr;
  if (auto* gdk = gtk_widget_get_window(widget(w))) m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return fail("no monitor");
  return detail::describe_monitor(m);
}

result<size> outer_size(native_window& w) {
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
}

result<size> inner_size(native_window& w) {
  int scale = gtk_widget_get_scale_factor(widget(w));
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(w.webview), &a);
  return size{a.width * scale, a.height * scale};
}

result<point> outer_position(native_window& w) {
  int scale = gtk_widget_get_scale_factor(widget(w));
  int x = 0, y = 0;
  gtk_window_get_position(w.window, &x, &y);
  return point{x * scale, y * scale};
}

result<point> inner_position(native_window& w) {
  int scale = gtk_widget_get_scale_factor(widget(w));
  auto* gdk = gtk_widget_get_window(widget(w));
  if (!gdk) return fail("window not realized");
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  return point{x * scale, y * scale};
}

result<void> set_outer_position(native_window& w, point p) {
  // Wayland compositors place windows themselves; there is no position to ask for.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget(w)))) return {};
  int scale = gtk_widget_get_scale_factor(widget(w));
  // The window manager places the frame's top-left corner at this point.
  gtk_window_set_gravity(w.window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(w.window, p.x / scale, p.y / scale);
  return {};
}

double scale_factor(native_window& w) {
  return gtk_widget_get_scale_factor(widget(w));
}

native_webview& webview(native_window& w) {
  return w;
}

result<void> run_script(native_window& w, std::string_view script) {
  detail::run_script(w.webview, std::string(script));
  return {};
}

std::string url(native_window& w) {
  const char* uri = webkit_web_view_get_uri(w.webview);
  return std::string(uri ? uri : "");
}

}  // namespace platform

}  // namespace shell
