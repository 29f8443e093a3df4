#pragma once

// GTK 3 + WebKitGTK 4.1 backend internals, shared by the backend's files and services.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "glib/gobject.hpp"

namespace shell::detail {

struct native_window final : native_webview {
  app_state* app = nullptr;
  window_config config;
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;

  // Flags the window manager cannot be asked for reliably; kept as last requested.
  bool resizable = false;
  bool maximizable = false;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  point last_position{-1, -1};
  size last_size{-1, -1};

  // Wayland: size limits take effect on the surface's next commit, and a compositor may respond to a
  // maximize asked before it with the old limits (KWin does). Until GDK commits them the maximize
  // waits, and is asked right after that commit (see wayland_after_commit).
  bool limits_uncommitted = false;
  bool maximize_after_commit = false;
  gobject_ptr<GdkFrameClock> frame_clock;  // held while the handler below is connected
  gulong after_paint = 0;

  // Bridge bookkeeping, owned by the bridge code.
  std::shared_ptr<void> bridge;
  // Status page and reload state, owned by the recovery code.
  std::shared_ptr<void> recovery;
  // Dialogs, printing and notices of its pages, owned by the page_asks code.
  std::shared_ptr<void> asks;
  // Where the window's pages may take it, owned by the navigation code.
  std::shared_ptr<void> navigation;

  result<void> set_muted(bool muted) override;
  bool is_muted() const override;
  void* handle() override { return webview; }
};

enum class start_state { pending, running, done };

struct window_bridge;  // the bridge's part of a window (bridge.gtk.cpp)

struct backend {
  GMainLoop* loop = nullptr;
  // The services and the setup step run once the first load is on its way (finish_start).
  start_state starting = start_state::pending;
  guint start_source = 0;
  std::string start_error;
  guint trim_source = 0;  // a heap trim waiting for the loop to be idle
  // Loops run by waits on the UI thread (for a dialog to close), innermost last; an exit ends them all.
  std::vector<GMainLoop*> nested_loops;
  bool exiting = false;
  WebKitWebContext* web_context = nullptr;
  bool software_rendering = false;  // no GPU: the webviews paint without GL
  // Window bridges by label, for the checks that may come from any thread; declared before the
  // windows, whose bridges leave it as they go.
  std::mutex bridges_mutex;
  std::map<std::string, std::weak_ptr<window_bridge>, std::less<>> bridges;
  std::vector<std::unique_ptr<native_window>> windows;
  GtkWidget* download_chooser = nullptr;                            // the one open, if any
  std::deque<std::chrono::steady_clock::time_point> download_asks;  // choosers opened lately, newest last
  std::vector<std::weak_ptr<timer_slot>> timers;  // started by app::after, maybe still waiting

  native_window* find(std::string_view label) {
    for (auto& w : windows)
      if (w->config.label == label) return w.get();
    return nullptr;
  }
};

// The profile's data manager (profile.gtk.cpp): cookies, storage and caches under
// $XDG_DATA_HOME/<identifier>/, or in memory only. Starts removing the caches earlier versions left
// in the user's cache folder. UI thread, before the first web context.
WebKitWebsiteDataManager* make_data_manager(app_state& s, const app_config& cfg, bool incognito);

// Runs a script in the view's page without waiting for it or keeping its result. UI thread.
void run_script(WebKitWebView* view, std::string script);

// Implemented by the bridge: connects the script bridge and page scripts to a new webview's
// content manager, before its first load.
void attach_bridge(app_state& s, native_window& w, WebKitUserContentManager* manager);
// Implemented by the page_asks code: the pages' JavaScript dialogs, printing and the full-screen
// notice. Before the bridge, so that the frames' scripts run before the page's.
void attach_page_asks(app_state& s, native_window& w, WebKitUserContentManager* manager);
// Called before a reload the player asked for: closes the page's dialog and, for a page that no
// longer responds, ends its process and loads it again (then true: nothing is left to do).
bool release_page_for_reload(native_window& w);
// The number of the document the window shows now, as the bridge counts them; 0 for none.
std::uint64_t current_document(app_state& s, const std::string& window_label);
struct navigation_scope;
// Implemented by the navigation code: keeps the window on its site (navigation.hpp). Attached
// before every other handler of the webview, so that a load it stops reaches none of them.
void attach_navigation(app_state& s, native_window& w);
// Says that the shell itself is about to load `address` in the view (load_uri, alternate content).
void note_shell_load(app_state& s, WebKitWebView* view, std::string_view address);
void note_shell_load(native_window& w, std::string_view address);
// The player clicked or typed in the top document `document` of the window `label`.
void note_top_gesture(app_state& s, const std::string& label, std::uint64_t document);
// Whether the view's last navigation to `address` came from the player's click or key in its top
// document.
bool navigation_had_top_gesture(app_state& s, WebKitWebView* view, std::string_view address);
// Whether the top frame's load that failed at `address` was one the window may not show (handed to
// the browser, or dropped): its failure is no news to the player.
bool top_load_refused(app_state& s, WebKitWebView* view, std::string_view address);
// The view's window's scope; null for a view of no window.
const navigation_scope* navigation_scope_of(app_state& s, WebKitWebView* view);
// Implemented by the recovery code: status pages, reloads after failures and ended web processes,
// addresses the webview cannot show. Attached before the window's own load handlers.
void attach_recovery(app_state& s, native_window& w);
void register_status_scheme(app_state& s, WebKitWebContext* context);
// True while the window shows (or is loading) the shell's status page instead of a page.
bool showing_status_page(const native_window& w);
// Loads the page again (from the network with bypass_cache); on a status page, tries again what
// it stands for.
void reload_view(native_window& w, bool bypass_cache);
// Implemented by the web content code: the browser keys and the sound policy of a new window,
// the web features of its settings, and the languages the context announces.
void attach_web_content(native_window& w);
void apply_web_features(WebKitSettings* settings);
void apply_languages(WebKitWebContext* context);
// Implemented by the download code: every download asks the player where to save it.
void attach_downloads(app_state& s, WebKitWebContext* context);
// Implemented by the asset server: registers the shell's own scheme on the web context.
void register_asset_scheme(app_state& s, WebKitWebContext* context);

// A monitor's full rectangle in physical pixels.
monitor describe_monitor(GdkMonitor* m);

// Applies resizable/maximizable to the GTK window and the window manager hints.
void apply_wm_functions(native_window& w);

// Maximizes the window once the compositor has the size limits last set (at once where it has).
void maximize_window(native_window& w);

// The address a navigation decision asks for, or null for any other decision.
const char* navigation_uri(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

// The shell's modifier bits of a key event, Super included wherever the keymap puts it.
unsigned key_event_modifiers(GdkEventKey* e);

// Drops every timer still waiting: the loop that would run them is ending. UI thread.
void stop_timers(app_state& s);

}  // namespace shell::detail
