// The desktop queries of the window family on GDK: monitors, the pointer, and the developer tools
// of a window's webview.

#include "platform/desktop.hpp"
#include "gtk/backend.hpp"

namespace shell::detail {

namespace {

// Answers monitor and pointer queries from the default GDK display, and opens or closes a
// webview's inspector. Without a display the queries give an empty list or nullopt, not an error.
// A null monitor here falls back to the primary one, then to the first, and stays null if there
// are none.
GdkMonitor* monitor_or_first(GdkDisplay* display, GdkMonitor* m) {
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

std::vector<monitor> list_monitors(app_state&) {
  std::vector<monitor> out;
  auto* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    out.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<monitor> primary_monitor(app_state&) {
  auto* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  auto* m = monitor_or_first(display, nullptr);
  if (!m) return std::nullopt;
  return describe_monitor(m);
}

// Right and bottom edges are exclusive, so a shared border matches one monitor: with two 1920-wide
// screens side by side from 0, x = 1920 belongs to the second. If monitors overlap, the first
// listed wins.
std::optional<monitor> monitor_at(app_state& s, point physical) {
  for (auto& m : platform::list_monitors(s)) {
    if (physical.x >= m.position.x && physical.x < m.position.x + m.size.width &&
        physical.y >= m.position.y && physical.y < m.position.y + m.size.height)
      return m;
  }
  return std::nullopt;
}

std::optional<point> cursor_position(app_state&) {
  auto* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  auto* seat = gdk_display_get_default_seat(display);
  auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);  // logical pixels
  auto* m = gdk_display_get_monitor_at_point(display, x, y);
  // The factor is that of the monitor under the pointer, or 1 if none: logical (100, 50) at factor
  // 2 becomes (200, 100).
  int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
  return point{x * scale, y * scale};
}

result<bool> toggle_devtools(const window& w) {
  // Handlers run on the UI thread, where the webview call runs at once.
  bool enabled = false;
  auto done = w.with_webview([&enabled](native_webview& view) {
    auto* web = static_cast<WebKitWebView*>(view.handle());
    if (!web || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web))) return;
    enabled = true;
    auto* inspector = webkit_web_view_get_inspector(web);
    // The inspector has a web view of its own only while it is open, so null here means closed.
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
  });
  if (!done) return std::unexpected(done.error());
  // True says the inspector was toggled, not that it is now open; false means no webview or
  // developer extras turned off.
  return enabled;
}

}  // namespace shell::platform
