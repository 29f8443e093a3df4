// What the rest of the Windows backend gives (window operations, the desktop's folders, monitors,
// menus), for the WebView2 layer's probe until that backend has it all: the probe's one window found
// by label, its webview and script as the layer gives them, and everything else refused. The probe
// links with these first and allows the backend's own as they come (see tests/windows.cmake).

#include "menus/tray_host.hpp"
#include "platform/desktop.hpp"
#include "platform/menus.hpp"
#include "platform/window.hpp"
#include "win32/backend.hpp"

#include <cstdio>

#define VLMR_PROBE_REST

namespace shell::platform {

namespace {
result<void> refused() {
  return fail(error_kind::unavailable, "not in the webview probe");
}
}  // namespace

VLMR_PROBE_REST native_window* find_window(detail::app_state& s, std::string_view label) {
  return s.native ? s.native->find(label) : nullptr;
}
VLMR_PROBE_REST native_webview& webview(native_window& w) {
  return w;
}
VLMR_PROBE_REST result<void> run_script(native_window& w, std::string_view script) {
  if (!w.web) return refused();
  return w.web->run_script(script);
}
VLMR_PROBE_REST std::string url(native_window& w) {
  return w.web ? w.web->url() : std::string();
}
VLMR_PROBE_REST result<void> show(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> hide(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> set_focus(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> maximize(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> unmaximize(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> minimize(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> unminimize(native_window&) {
  return refused();
}
VLMR_PROBE_REST result<void> set_fullscreen(native_window&, bool) {
  return refused();
}
VLMR_PROBE_REST result<void> set_maximizable(native_window&, bool) {
  return refused();
}
VLMR_PROBE_REST result<void> set_resizable(native_window&, bool) {
  return refused();
}
VLMR_PROBE_REST result<void> set_title(native_window&, std::string_view) {
  return refused();
}
VLMR_PROBE_REST bool is_visible(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_fullscreen(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_maximizable(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_maximized(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_minimized(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_resizable(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_focused(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_decorated(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_closable(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_minimizable(native_window&) {
  return false;
}
VLMR_PROBE_REST bool is_dark(native_window&) {
  return false;
}
VLMR_PROBE_REST std::string title(native_window&) {
  return {};
}
VLMR_PROBE_REST result<monitor> current_monitor(native_window&) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST result<size> outer_size(native_window&) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST result<size> inner_size(native_window&) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST result<point> outer_position(native_window&) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST result<point> inner_position(native_window&) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST result<void> set_outer_position(native_window&, point) {
  return refused();
}
VLMR_PROBE_REST double scale_factor(native_window&) {
  return 1.0;
}

VLMR_PROBE_REST std::vector<monitor> list_monitors(app_state&) {
  return {};
}
VLMR_PROBE_REST std::optional<monitor> primary_monitor(app_state&) {
  return std::nullopt;
}
VLMR_PROBE_REST std::optional<monitor> monitor_at(app_state&, point) {
  return std::nullopt;
}
VLMR_PROBE_REST std::optional<point> cursor_position(app_state&) {
  return std::nullopt;
}
VLMR_PROBE_REST result<void> launch_default_handler(std::string_view address, std::function<void()>) {
  std::printf("launch %.*s\n", static_cast<int>(address.size()), address.data());
  std::fflush(stdout);
  return {};
}
VLMR_PROBE_REST user_dirs current_user_dirs() {
  return {};
}
VLMR_PROBE_REST std::string current_directory() {
  return "C:\\";
}
VLMR_PROBE_REST std::vector<std::string> renderer_writable_folders(const app_config&) {
  return {};
}
VLMR_PROBE_REST std::expected<std::vector<std::uint8_t>, beneath_error> read_file_beneath(const std::string&,
                                                                                          const std::string&,
                                                                                          std::size_t) {
  return std::unexpected(beneath_error{beneath_failure::failed, "not in the webview probe"});
}
VLMR_PROBE_REST result<rgba_image> decode_image(std::span<const std::uint8_t>, image_format, int) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST result<std::shared_ptr<popup_menu>> popup_page_menu(const app&, const std::string&,
                                                                    std::optional<point>,
                                                                    std::function<void(const std::string&)>) {
  return fail("not in the webview probe");
}
VLMR_PROBE_REST std::vector<std::uint8_t> menu_icon_png(const rgba_image&) {
  return {};
}
VLMR_PROBE_REST std::unique_ptr<tray_hosts> make_tray_hosts(app_state&, std::shared_ptr<menu_model>,
                                                            std::function<void()>) {
  return nullptr;
}

}  // namespace shell::platform
