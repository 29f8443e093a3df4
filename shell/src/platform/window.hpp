#pragma once

// The window operations a backend implements. shell::window (core/window.cpp) finds the window by
// its label once, on the UI thread, and calls these on what it found; none of them looks a window
// up again or posts to another thread. UI thread, every function.

#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell::detail {
struct app_state;
struct native_window;  // the backend's window record, defined by each backend
}  // namespace shell::detail

namespace shell::platform {

using native_window = detail::native_window;

// The application's window labelled `label`; null when there is none (gone, never made, or the
// application is not running).
native_window* find_window(detail::app_state& s, std::string_view label);

// Changes. The window manager may refuse some of them (focus, maximize); the queries then report
// what it did.
result<void> show(native_window& w);
result<void> hide(native_window& w);
// Brings the window in front with the keyboard focus; a minimized window stays minimized.
result<void> set_focus(native_window& w);
result<void> set_fullscreen(native_window& w, bool on);
result<void> maximize(native_window& w);
result<void> unmaximize(native_window& w);
result<void> minimize(native_window& w);
// Nothing for a window that is not minimized.
result<void> unminimize(native_window& w);
result<void> set_maximizable(native_window& w, bool on);
result<void> set_resizable(native_window& w, bool on);
// `title` is at most max_title_characters characters (capped_title).
result<void> set_title(native_window& w, std::string_view title);

// Queries.
bool is_visible(native_window& w);
bool is_fullscreen(native_window& w);
bool is_maximizable(native_window& w);
bool is_maximized(native_window& w);
bool is_minimized(native_window& w);
bool is_resizable(native_window& w);
bool is_focused(native_window& w);
bool is_decorated(native_window& w);
bool is_closable(native_window& w);
bool is_minimizable(native_window& w);
std::string title(native_window& w);
bool is_dark(native_window& w);

// Geometry in physical pixels, as shell::window describes it.
result<monitor> current_monitor(native_window& w);
result<size> outer_size(native_window& w);
result<size> inner_size(native_window& w);
result<point> outer_position(native_window& w);
result<point> inner_position(native_window& w);
result<void> set_outer_position(native_window& w, point p);
double scale_factor(native_window& w);

// The window's webview.
native_webview& webview(native_window& w);
// Runs a script in the page shown now without waiting for it or keeping its result.
result<void> run_script(native_window& w, std::string_view script);
// The address of the page shown now; empty before the first.
std::string url(native_window& w);

}  // namespace shell::platform
