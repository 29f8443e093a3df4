#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"

namespace vlmr {

// The text of the usage-tips dialog.
inline constexpr std::string_view usage_tips_title = "使用帮助";
inline constexpr std::string_view usage_tips_text =
    "1.F11键进入全屏/Esc键取消全屏. \n2.Alt + A 为老板键. \n3.按Ctrl+R键刷新游戏.";

// What the tray keeps for one application. UI thread.
struct tray_state {
  bool muted = false;        // mute mode, the player's choice: off at start, like the webview
  bool boss_hidden = false;  // hidden by the boss key: the page is silent, whatever the choice
};

// Puts the game's icon with its seven-entry menu into the tray. Fails when an entry or the menu
// cannot be made; an icon no tray takes is dropped, and the game runs without it.
shell::result<void> create_tray(shell::app& app, std::shared_ptr<tray_state> state);

// Icon events: a release of the left button brings `main` back and focuses it.
void on_tray_icon_event(tray_state& state, const shell::tray_icon& icon, const shell::tray_icon_event& event);

// Menu picks, dispatched on the entry's id.
void on_tray_menu_event(const std::shared_ptr<tray_state>& state, const shell::app& app,
                        const shell::menu_event& event);

// Flips mute mode and applies it to the page's sound (which stays silent while the boss key hides
// the game). UI thread.
void toggle_mute(tray_state& state, shell::native_webview& webview);

// The page's sound as the boss key wants it: silent while `hidden`, else the player's choice. A
// window that has gone is let go. UI thread.
void silence_for_boss(tray_state& state, const shell::app& app, bool hidden);

// The configured login address without "client/login.php": the game's directory on the site.
std::string official_site_url(const shell::app& app);

// Shows the usage tips and waits until the player closes them. Runs on a worker.
void show_usage_tips(shell::app app);

// Whether a tray host shows our icon, so that a hidden window can be brought back with it.
bool tray_visible(shell::app& app);

}  // namespace vlmr
