#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/global_shortcut.hpp"
#include "tray.hpp"

namespace vlmr {

// Removes the browser's context menu on pages that are not the game client.
inline constexpr std::string_view context_menu_script =
    "\n  window.addEventListener(\"contextmenu\", (e) => e.preventDefault(), false);\n";

// A client page carries "is_client=1" anywhere in its raw query text.
bool is_client_page(const shell::url& url);

// A page of the game's own site (scheme, host and port of the configured site), whose client pages
// alone open the window up, title it and bring the hot keys.
bool of_game_site(const shell::url& url);

// The value of the first query pair named exactly "domain", with every lower-case "s" removed;
// none when no pair has that name.
std::optional<std::string> server_designation(std::string_view query);

// The window title naming the server and listing the hot keys, cut to a window title's length.
std::string compose_title(std::string_view designation, std::string_view current_title);

// What the hot keys keep for one application. UI thread.
struct hotkey_state {
  std::shared_ptr<tray_state> sound;  // the tray's mute state, which the boss key silences too
  std::vector<std::string> said;      // failures already written to stderr
  bool player_told = false;           // the player has had the notification about them
  int asking_to_close = 0;            // close confirmations showing: Esc is theirs
};

// What the page-load hook keeps from one load to the next, for one application. UI thread.
struct page_load_state {
  bool hotkeys_registered = false;  // the first client page's one-time steps ran
  bool titled = false;
  shell::timer opening;           // the wait of the current load, if it still runs
  bool opened_this_load = false;  // the window has been opened up for the current load
  std::shared_ptr<hotkey_state> keys = std::make_shared<hotkey_state>();
};

// Page-load hook: runs at the start and at the finish of every page load. On a client page the
// window opens up a second later, once per load, without holding the UI thread meanwhile. `state`
// must outlive the event loop.
void on_page_load(page_load_state& state, const shell::window& window, const shell::page_load& load);

// Adds the global hot keys F11, Esc and Alt+A to the running application.
shell::result<void> register_hotkeys(shell::app& app, std::shared_ptr<hotkey_state> keys);

// Esc is the game's only while the window is in full screen, where it acts; elsewhere it belongs
// to the other programs and the page, and while the close confirmation asks, to it. Follows the
// window's state once the hot keys are registered. UI thread.
void follow_fullscreen(const shell::app& app, hotkey_state& keys);

// Hot keys the desktop does not give, at registration or later: one line on stderr for each new
// failure, and once in the run a notification the player sees, naming the keys that act only while
// the game window has the keyboard focus. UI thread.
void report_hotkey_failure(const shell::app& app, hotkey_state& keys, const shell::error& failure);

// What that notification says, for keys as registered ("alt+a") that act only in the game window
// and keys other programs hold; none for no key.
struct hotkey_notice {
  std::string title;
  std::string body;
};
std::optional<hotkey_notice> hotkey_notice_for(const std::vector<std::string>& focus_only,
                                               const std::vector<std::string>& taken);

// Hot-key handler.
void on_shortcut(shell::app& app, hotkey_state& keys, const shell::shortcut& shortcut,
                 shell::shortcut_state state);

// F11: full screen on or off, once the window is maximizable (in the game); nothing before. UI thread.
void switch_full_screen(const shell::app& app);

// The boss key: a game in the player's sight is hidden and silenced; otherwise it comes back (shown,
// restored, in front) with the sound the player chose in the tray. UI thread.
void toggle_boss_key(const shell::app& app, tray_state& sound);

}  // namespace vlmr
