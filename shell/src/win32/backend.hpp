#pragma once

// Win32 backend internals, shared by the backend's files.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "win32/webview2_runtime.hpp"

namespace shell::detail {

struct native_window;

// A window's webview, made by the WebView2 layer (webview*.win32.cpp) for a window that exists;
// the window code drives it through this and nothing else. UI thread, every function.
struct window_webview {
  virtual ~window_webview() = default;
  // The webview covers `bounds` (the window's client area, physical pixels), shown or hidden with
  // the window: hidden while the window is hidden or minimized. Called on every size, show, hide,
  // minimize and restore (WM_SIZE, WM_SHOWWINDOW), and once right after attach_webview.
  virtual void place(const RECT& bounds, bool visible) = 0;
  // The window has the keyboard focus (WM_SETFOCUS): the page takes it.
  virtual void take_focus() = 0;
  // Runs a script in the page shown now without waiting for it or keeping its result.
  virtual result<void> run_script(std::string_view script) = 0;
  // The address of the page shown now; empty before the first.
  virtual std::string url() const = 0;
  virtual result<void> set_muted(bool muted) = 0;
  virtual bool is_muted() const = 0;
  // The ICoreWebView2*, null until the engine has made it.
  virtual void* handle() = 0;
  // The window is being destroyed (WM_DESTROY, before its record goes): close the controller.
  // Nothing is called after it.
  virtual void close() = 0;
};

// Made by the WebView2 layer for a new window, hidden and sized, before it is shown; loads the
// window's address (w.config.url) once the engine is ready. The runtime is the backend's, found
// before any window. Null when the engine cannot be started: the window stays without a page.
// UI thread.
std::unique_ptr<window_webview> attach_webview(app_state& s, native_window& w);

// A top-level window of the application. Its HWND carries the record (GWLP_USERDATA).
struct native_window final : native_webview {
  app_state* app = nullptr;
  window_config config;
  HWND hwnd = nullptr;
  std::unique_ptr<window_webview> web;  // null until attached, and for a window without a page

  // As last asked for; the window's styles follow them.
  bool resizable = false;
  bool maximizable = false;
  // Full screen: the window's style and placement before it, put back after.
  bool fullscreen = false;
  LONG_PTR windowed_style = 0;
  WINDOWPLACEMENT windowed_placement{};
  // Asked to maximize while hidden: it shows maximized.
  bool maximize_on_show = false;
  // As the window last reported them, for the events that say they changed.
  bool minimized = false;
  POINT last_position{LONG_MIN, LONG_MIN};
  SIZE last_size{-1, -1};
  std::string title;  // UTF-8, as set
  bool made = false;  // made and listed: its events reach the listeners

  result<void> set_muted(bool muted) override {
    if (!web) return fail(error_kind::unavailable, "the window has no webview");
    return web->set_muted(muted);
  }
  bool is_muted() const override { return web && web->is_muted(); }
  void* handle() override { return web ? web->handle() : nullptr; }
};

// Tells the application's listeners of an event of the window (close requests, focus, moves,
// sizes, full screen). UI thread.
void dispatch_window_event(native_window& w, window_event& ev);

// Makes the process aware of each monitor's DPI, where the program's manifest has not already
// (the manifest's setting stays). Before the first window. UI thread.
void claim_dpi_awareness();
// Makes a window of the configuration, hidden, its client area the configured size at its
// monitor's DPI; shown by the caller. UI thread.
native_window& create_window(app_state& s, const window_config& config);
// Tells the player that the WebView2 Runtime is missing or too old (`why`), offers its download
// page, and ends the program with `why` as its fatal line. UI thread.
[[noreturn]] void refuse_without_runtime(app_state& s, const error& why);
// A monitor's full rectangle in physical pixels and its scale (its DPI over 96).
monitor describe_monitor(HMONITOR m);

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

struct window_keys;  // keys.win32.cpp

enum class start_state { pending, running, done };

struct webview2_view;        // webview_view.hpp
struct webview_environment;  // webview.win32.cpp

struct backend {
  // The UI thread's hidden message-only window: posted tasks, the start-up step and timers arrive
  // as its messages. Thread messages would be lost in the nested loops of modal dialogs and menus,
  // which dispatch only what is addressed to a window. Guarded by loop_mutex, so a poster on
  // another thread never sends to a window that is being destroyed.
  std::mutex loop_mutex;
  HWND loop_window = nullptr;

  // The services and the setup step run from the loop's first turn (finish_start).
  start_state starting = start_state::pending;
  std::string start_error;

  // A wake-up message is on its way to the loop window: posters add no other.
  std::atomic<bool> wake_pending{false};

  // Timers started by app::after, by deadline and then in the order they were started. An entry
  // whose slot no longer carries its id was stopped and waits only to be dropped. UI thread.
  using timer_key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
  struct timer_entry {
    unsigned id;
    std::shared_ptr<timer_slot> slot;
  };
  std::map<timer_key, timer_entry> timers;
  unsigned last_timer_id = 0;
  std::uint64_t last_timer_seq = 0;

  // The hot keys of the application's windows (keys.win32.cpp), while the service has them. UI thread.
  window_keys* focused_keys = nullptr;

  // The WebView2 Runtime, found at start before any window is made.
  std::optional<win32::installed_runtime> runtime;
  // The application's windows, in the order they were made. UI thread.
  std::vector<std::unique_ptr<native_window>> windows;
  native_window* find(std::string_view label) {
    for (auto& w : windows)
      if (w->config.label == label) return w.get();
    return nullptr;
  }

  // The windows' webviews by label, for the bridge's checks from any thread, and the engine they
  // share, made with the first (webview.win32.cpp).
  std::mutex webviews_mutex;
  std::map<std::string, std::weak_ptr<webview2_view>, std::less<>> webviews;
  std::shared_ptr<webview_environment> web_environment;
};

// The loop window's messages.
inline constexpr UINT loop_run_posted = WM_APP + 1;
inline constexpr UINT loop_finish_start = WM_APP + 2;
inline constexpr UINT_PTR loop_timer_id = 1;

// Makes and ends the UI thread's message-only window. UI thread.
result<void> open_loop_window(app_state& s);
void close_loop_window(app_state& s);
// Has the loop run the posted tasks. Any thread.
void wake_loop(app_state& s);
// Sets the window's timer for the earliest deadline still waiting, or clears it. UI thread.
void arm_timers(app_state& s);

// Drops every timer still waiting: the loop that would run them is ending. UI thread.
void stop_timers(app_state& s);

}  // namespace shell::detail
