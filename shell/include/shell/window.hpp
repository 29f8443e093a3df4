#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

class app;

namespace detail {
struct app_state;
struct state_access;
}  // namespace detail

struct point {
  int x = 0;
  int y = 0;
};

struct size {
  int width = 0;
  int height = 0;
};

// A title is read in a title bar or a task list: no window gets more than this, in characters
// (UTF-8 code points).
inline constexpr std::size_t max_title_characters = 4096;

// The first max_title_characters characters of `title`, cut before a character's first byte so
// that no character is split.
inline std::string_view capped_title(std::string_view title) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xc0) == 0x80) continue;
    if (++count > max_title_characters) return title.substr(0, i);
  }
  return title;
}

struct monitor {
  std::string name;
  point position;  // full rectangle, physical pixels
  shell::size size;
  double scale_factor = 1.0;
};

// The platform webview, handed to functions run on the UI thread.
class native_webview {
 public:
  virtual ~native_webview() = default;
  // Mutes or unmutes every sound the page makes.
  virtual result<void> set_muted(bool muted) = 0;
  virtual bool is_muted() const = 0;
  // The toolkit object (WebKitWebView* here); for shell backends only.
  virtual void* handle() = 0;
};

// A window looked up by label. Holds no native handle: every operation finds the window again,
// and fails once it is gone or the event loop has ended.
//
// Thread contract: every method may be called from any thread. On the UI thread it runs at once;
// from another thread it is posted to the UI thread, and queries wait for what they return. Never call
// a query from a worker that the UI thread is itself waiting for.
class window {
 public:
  const std::string& label() const { return label_; }
  // The application the window belongs to.
  shell::app app() const;

  result<void> show() const;
  result<void> hide() const;
  // Brings the window in front with the keyboard focus, where the desktop grants it (Wayland
  // compositors may refuse a program that has no focus).
  result<void> set_focus() const;
  result<void> set_fullscreen(bool on) const;
  result<void> maximize() const;
  result<void> unmaximize() const;
  result<void> minimize() const;
  // Brings a minimized window back to its normal state; nothing for one that is not minimized.
  result<void> unminimize() const;
  result<void> set_maximizable(bool on) const;
  result<void> set_resizable(bool on) const;
  result<void> set_title(std::string_view title) const;

  result<bool> is_visible() const;
  result<bool> is_fullscreen() const;
  result<bool> is_maximizable() const;
  result<bool> is_maximized() const;
  result<bool> is_minimized() const;
  result<bool> is_resizable() const;
  result<bool> is_focused() const;
  result<bool> is_decorated() const;
  result<bool> is_closable() const;
  result<bool> is_minimizable() const;
  result<std::string> title() const;

  // Geometry in physical pixels. Outer = with the window manager's frame. On Wayland the
  // compositor places windows and tells no one where: positions read back are not places on the
  // screen, and moving a window (set_outer_position, hence the positioner's moves and centring)
  // returns success and changes nothing.
  result<monitor> current_monitor() const;
  result<size> outer_size() const;
  result<size> inner_size() const;
  result<point> outer_position() const;
  result<point> inner_position() const;
  result<void> set_outer_position(point p) const;
  result<double> scale_factor() const;
  // Whether the desktop prefers a dark theme for this window.
  result<bool> is_dark() const;

  // Webview operations. `eval` hands the script over without waiting for its result.
  result<void> eval(std::string_view script) const;
  // Gives the pointer back if the page has locked it, as Esc does in a browser.
  result<void> release_pointer() const;
  // Runs `fn` on the UI thread with the native webview. From another thread it is posted and
  // this call does not wait.
  result<void> with_webview(std::function<void(native_webview&)> fn) const;
  // The address of the page shown now.
  result<std::string> url() const;

 private:
  // Made by the shell alone, on its application state (detail::state_access).
  friend struct detail::state_access;
  window(std::shared_ptr<detail::app_state> app, std::string label);

  std::shared_ptr<detail::app_state> app_;
  std::string label_;
};

}  // namespace shell
