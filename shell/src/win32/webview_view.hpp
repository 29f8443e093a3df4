#pragma once

// The WebView2 layer's inside, shared by its files: the view (webview.win32.cpp), its bridge
// (webview_bridge.win32.cpp) and its pages, navigation and recovery (webview_pages.win32.cpp).

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "win32/backend.hpp"
#include "win32/com_handler.hpp"
#include "win32/webview_rules.hpp"

namespace shell::detail {

struct view_bridge;  // webview_bridge.win32.cpp
struct view_pages;   // webview_pages.win32.cpp

struct webview2_view : std::enable_shared_from_this<webview2_view> {
  app_state* app = nullptr;
  window_config config;
  HWND parent = nullptr;
  win32::shell_origins origins;

  // Filled once the engine has made the controller; until then `loaded` waits.
  win32::com_ptr<win32::ICoreWebView2Environment> environment;
  win32::com_ptr<win32::ICoreWebView2Controller> controller;
  win32::com_ptr<win32::ICoreWebView2> web;
  std::optional<std::string> waiting_load;  // the shell address asked for before then
  std::optional<RECT> bounds;
  bool visible = true;
  bool muted = false;
  bool closed = false;
  bool scripts_in = false;  // the first page scripts are in: loads may start

  std::shared_ptr<view_bridge> bridge;
  std::shared_ptr<view_pages> pages;

  bool ready() const { return web && !closed; }
};

// The windows' webviews, by label or all of them. Any thread.
std::shared_ptr<webview2_view> find_view(app_state& s, std::string_view label);
std::vector<std::shared_ptr<webview2_view>> all_views(app_state& s);

// The engine's address of a shell address, and back. Any thread.
std::string engine_address(const webview2_view& view, std::string_view shell_address);
std::string shell_address(const webview2_view& view, std::string_view engine_address);
// The engine's address of the page shown now; empty before the first. UI thread.
std::string engine_source(const webview2_view& view);
// Navigates the engine to a shell address, the shell's own load. UI thread.
void load_address(webview2_view& view, std::string_view address);
// Loads the window's first page (or what was asked for meanwhile), once the page scripts are in.
// UI thread.
void start_first_load(webview2_view& view);
void log_line(std::string_view text);
// Runs a script in the page shown, not waiting for it. UI thread.
void run_script(webview2_view& view, std::string_view script);
// Mutes the page's sound (at once, or once the webview is made); fails on an engine too old to
// mute. UI thread.
result<void> mute_webview(webview2_view& view, bool muted);
// The window goes: its document ends and the engine lets the webview go. UI thread.
void close_webview(webview2_view& view);
std::string hresult_text(HRESULT hr);

// ---- The bridge (webview_bridge.win32.cpp) -------------------------------------------------------
// Puts the page scripts in and starts taking messages; before the first load. UI thread.
void attach_view_bridge(webview2_view& view);
// The top document's course, as the view hears of it. UI thread.
void bridge_navigation_started(webview2_view& view, std::uint64_t navigation);
void bridge_content_loading(webview2_view& view);
// True when the navigation brought a document no ContentLoading announced, which it commits.
bool bridge_navigation_completed(webview2_view& view, std::uint64_t navigation, bool success);
void bridge_process_ended(webview2_view& view);
void bridge_closed(webview2_view& view);
// The top document's number now, as the bridge counts them; 0 for none. Any thread.
std::uint64_t shown_document(const webview2_view& view);

// ---- Pages, navigation and recovery (webview_pages.win32.cpp) ----------------------------------
// Serves the built-in and status pages, and keeps the window on its site. UI thread.
void attach_view_pages(webview2_view& view);
// Judges a top-level navigation (uri in the shell's form); false when it may not go on.
bool pages_navigation_starting(webview2_view& view, const std::string& uri, bool user_initiated,
                               bool redirected);
// Whether a frame may load `uri` (the shell's form) in the page shown.
bool pages_frame_may_load(webview2_view& view, const std::string& uri);
void pages_content_loading(webview2_view& view);
void pages_navigation_completed(webview2_view& view, bool success,
                                win32::COREWEBVIEW2_WEB_ERROR_STATUS status);
void pages_process_failed(webview2_view& view, win32::COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// A new window the page asked for (window.open, a link to another window): the opener's rules.
void pages_new_window(webview2_view& view, const std::string& uri, bool user_initiated);
// The player clicked or typed in the top document `document`.
void pages_gesture(webview2_view& view, std::uint64_t document);
bool pages_take_gesture(webview2_view& view, std::uint64_t document);
bool pages_showing_status(const webview2_view& view);
// The navigation under way turned into a download (which is no failure of the page).
void pages_download_started(webview2_view& view);
// The shell itself is about to load `address` (the shell's form): its navigation is the shell's.
void note_shell_load(webview2_view& view, std::string_view address);
void pages_reload(webview2_view& view, bool bypass_cache);

}  // namespace shell::detail
