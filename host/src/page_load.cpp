#include "page_load.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "config.hpp"
#include "shell/notification.hpp"

namespace vlmr {

namespace {

// The site needs a moment on the client page before the window opens up. The wait runs on a timer,
// never on the UI thread, so that pages, the bridge and the player's input go on meanwhile.
constexpr std::chrono::seconds client_page_wait{1};

// After the wait: the page shown must still be a client page (a status page or any other that took
// its place without a notification of ours gets nothing), and the window must still be there.
void open_up(page_load_state& state, const shell::window& window) {
  auto app = window.app();
  if (!app.get_window(window.label())) return;
  auto address = window.url();
  if (!address) return;
  auto url = shell::url::parse(*address);
  if (!url || !of_game_site(*url) || !is_client_page(*url)) return;
  state.opened_this_load = true;

  // Window operations the desktop may refuse, or that fail as the window goes: the game runs on.
  (void)window.set_maximizable(true);
  (void)window.maximize();
  (void)window.set_resizable(true);
  if (state.titled) return;
  state.titled = true;
  if (auto designation = server_designation(url->query.value_or(""))) {
    if (auto current = window.title()) (void)window.set_title(compose_title(*designation, *current));
  }
}

}  // namespace

bool is_client_page(const shell::url& url) {
  return url.query && url.query->find("is_client=1") != std::string::npos;
}

bool of_game_site(const shell::url& url) {
  static const auto game = shell::url::parse(site());
  return game && url.scheme == game->scheme && url.host == game->host &&
         url.effective_port() == game->effective_port();
}

std::optional<std::string> server_designation(std::string_view query) {
  for (auto& [name, value] : shell::form_urlencoded_pairs(query)) {
    if (name != "domain") continue;
    std::string out;
    for (char c : value)
      if (c != 's') out += c;
    return out;
  }
  return std::nullopt;
}

std::string compose_title(std::string_view designation, std::string_view current_title) {
  std::string title = "双线";
  title += designation;
  title += "服 - ";
  title += current_title;
  title +=
      " - Korvane游戏   |   小提示：1.F11键进入全屏/Esc键取消全屏. 2.Alt + A 为老板键. "
      "3.按Ctrl+R键刷新游戏.";
  // The server's name is the site's to choose, at any length: the title gets no more than a page's.
  return std::string(shell::capped_title(title));
}

void on_page_load(page_load_state& state, const shell::window& window, const shell::page_load& load) {
  // A load that starts replaces the one before: the window opens up at most once for each.
  if (load.kind == shell::page_load_kind::started) state.opened_this_load = false;
  // Another site's page (one the game sent the player to, a login at a provider's) may carry the
  // marker too: only the game's own client pages count.
  if (!of_game_site(load.url) || !is_client_page(load.url)) {
    // Whatever replaced a client page before its wait ended does not open the window up.
    state.opening.cancel();
    // Fails only once the window has gone.
    (void)window.eval(context_menu_script);
    return;
  }
  // The hot keys come with the first client page, before its scripts run: its own keys go through
  // the same service, so the page finds it there from its first script on.
  if (!state.hotkeys_registered) {
    state.hotkeys_registered = true;
    auto app = window.app();
    if (auto registered = register_hotkeys(app, state.keys); !registered)
      report_hotkey_failure(app, *state.keys, registered.error());
    // A page may have taken full screen already.
    follow_fullscreen(app, *state.keys);
  }
  // A wait still running (from this load's start, or from a client page this one replaced) opens
  // the window up for this page too.
  if (state.opened_this_load || state.opening.pending()) return;
  // The state outlives the wait: the hook that holds it lives as long as the event loop, and a
  // wait never runs once the loop has ended.
  state.opening = window.app().after(client_page_wait, [&state, window] { open_up(state, window); });
}

shell::result<void> register_hotkeys(shell::app& app, std::shared_ptr<hotkey_state> keys) {
  // The descriptions are what a desktop shows when it asks the player to allow the keys.
  return app.add_service(shell::global_shortcut_service::create({
      .keys = {{"escape", "退出全屏", true},
               {"f11", "进入或退出全屏"},
               {"alt+a", "老板键：隐藏或显示游戏窗口"}},
      .handler = [keys](shell::app& a, const shell::shortcut& shortcut,
                        shell::shortcut_state state) { on_shortcut(a, *keys, shortcut, state); },
      .page_key_description = "游戏页面快捷键",
      .on_late_failure = [keys](shell::app& a,
                                const shell::error& failure) { report_hotkey_failure(a, *keys, failure); },
  }));
}

void follow_fullscreen(const shell::app& app, hotkey_state& keys) {
  auto* service = app.get<shell::global_shortcut_service>();
  if (!service) return;  // not registered yet: Esc is everyone's
  auto main = app.get_window("main");
  const bool take = keys.asking_to_close == 0 && main && main->is_fullscreen().value_or(false);
  if (auto switched = service->set_active("escape", take); !switched)
    report_hotkey_failure(app, keys, switched.error());
}

void report_hotkey_failure(const shell::app& app, hotkey_state& keys, const shell::error& failure) {
  // The game runs on: the keys still act while its window has the keyboard focus. A key refused
  // each time it is switched on is said once.
  if (std::ranges::find(keys.said, failure.message) == keys.said.end()) {
    keys.said.push_back(failure.message);
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    std::fflush(stderr);
  }
  if (keys.player_told) return;
  auto* service = app.get<shell::global_shortcut_service>();
  auto* notifications = app.get<shell::notification_service>();
  if (!service || !notifications) return;
  auto notice = hotkey_notice_for(service->focus_only_keys(), service->taken_keys());
  if (!notice) return;
  keys.player_told = true;
  notifications->notify_player(std::move(notice->title), std::move(notice->body));
}

std::optional<hotkey_notice> hotkey_notice_for(const std::vector<std::string>& focus_only,
                                               const std::vector<std::string>& taken) {
  // The keys as the window title and the usage tips write them, in that order.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> shown{{
      {"f11", "F11"},
      {"escape", "Esc"},
      {"alt+a", "Alt+A"},
  }};
  auto names = [&](const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& [key, name] : shown) {
      if (std::ranges::find(keys, key) == keys.end()) continue;
      if (!out.empty()) out += "、";
      out += name;
    }
    return out;
  };
  std::string body;
  if (auto held = names(taken); !held.empty()) body += held + " 已被其他程序占用。";
  if (auto local = names(focus_only); !local.empty()) {
    body += local + " 只在游戏窗口处于前台时有效。";
    // Hidden by the boss key, the game has no focus to take the key that would bring it back.
    if (std::ranges::find(focus_only, "alt+a") != focus_only.end())
      body += "用 Alt+A 隐藏游戏后，请点击托盘图标找回。";
  }
  if (body.empty()) return std::nullopt;
  return hotkey_notice{"快捷键无法全局使用", std::move(body)};
}

void on_shortcut(shell::app& app, hotkey_state& keys, const shell::shortcut& shortcut,
                 shell::shortcut_state state) {
  if (state == shell::shortcut_state::released) return;
  // A window that has gone (the game is ending) has nothing to act on; what the desktop refuses
  // is let go.
  auto main = app.get_window("main");
  if (!main) return;

  if (shortcut.key == "f11") {
    switch_full_screen(app);
  } else if (shortcut.key == "escape") {
    // Out of full screen, whatever took the window there (F11, the tray, the page itself) and
    // whether or not the game has opened up. The page never sees this Esc: give back a pointer it
    // locked, as a browser's Esc does.
    (void)main->release_pointer();
    (void)main->set_fullscreen(false);
  } else if (shortcut.key == "a" && shortcut.mods == shell::modifiers::alt) {
    toggle_boss_key(app, *keys.sound);
  }
}

void switch_full_screen(const shell::app& app) {
  auto main = app.get_window("main");
  if (!main) return;
  // Only in the game: the window is maximizable from the first client page on.
  if (!main->is_maximizable().value_or(false)) return;
  (void)main->set_fullscreen(!main->is_fullscreen().value_or(false));
}

void toggle_boss_key(const shell::app& app, tray_state& sound) {
  auto main = app.get_window("main");
  if (!main) return;
  // A minimized window is out of the player's sight: the press brings it back, not away.
  const bool in_sight = main->is_visible().value_or(false) && !main->is_minimized().value_or(false);
  if (in_sight) {
    // Silent before it goes, so that not a note is heard once the window has gone.
    silence_for_boss(sound, app, true);
    (void)main->hide();
  } else {
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
    silence_for_boss(sound, app, false);
  }
}

}  // namespace vlmr
