#include "page_load.hpp"

#include <chrono>
#include <cstdio>

namespace vlmr {

namespace {

// Set once the first client page's one-time steps ran; only touched on the UI thread.
bool hotkeys_registered = false;
bool titled = false;

// The site needs a moment on the client page before the window opens up. The wait runs on a timer,
// never on the UI thread, so that pages, the bridge and the player's input go on meanwhile. Both
// touched only on the UI thread.
constexpr std::chrono::seconds client_page_wait{1};
shell::timer opening;           // the wait of the current load, if it still runs
bool opened_this_load = false;  // the window has been opened up for the current load

// After the wait: the page shown must still be a client page (a status page or any other that took
// its place without a notification of ours gets nothing), and the window must still be there.
void open_up(const shell::window& window) {
  auto app = window.app();
  if (!app.get_window(window.label())) return;
  auto address = window.url();
  if (!address) return;
  auto url = shell::url::parse(*address);
  if (!url || !is_client_page(*url)) return;
  opened_this_load = true;

  shell::expect(window.set_maximizable(true), "cannot make the window maximizable");
  shell::expect(window.maximize(), "cannot maximize the window");
  shell::expect(window.set_resizable(true), "cannot make the window resizable");
  if (titled) return;
  titled = true;
  if (auto designation = server_designation(url->query.value_or(""))) {
    auto current = shell::expect(window.title(), "cannot read the window title");
    shell::expect(window.set_title(compose_title(*designation, current)), "cannot set the window title");
  }
}

}  // namespace

bool is_client_page(const shell::url& url) {
  return url.query && url.query->find("is_client=1") != std::string::npos;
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
  return title;
}

void on_page_load(const shell::window& window, const shell::page_load& load) {
  // A load that starts replaces the one before: the window opens up at most once for each.
  if (load.kind == shell::page_load_kind::started) opened_this_load = false;
  if (!is_client_page(load.url)) {
    // Whatever replaced a client page before its wait ended does not open the window up.
    opening.cancel();
    shell::expect(window.eval(context_menu_script), "cannot evaluate the context-menu script");
    return;
  }
  // The hot keys come with the first client page, before its scripts run: its own keys go through
  // the same service, so the page finds it there from its first script on.
  if (!hotkeys_registered) {
    hotkeys_registered = true;
    auto app = window.app();
    if (auto registered = register_hotkeys(app); !registered) report_hotkey_failure(registered.error());
  }
  // A wait still running (from this load's start, or from a client page this one replaced) opens
  // the window up for this page too.
  if (opened_this_load || opening.pending()) return;
  opening = window.app().after(client_page_wait, [window] { open_up(window); });
}

shell::result<void> register_hotkeys(shell::app& app) {
  // The descriptions are what a desktop shows when it asks the player to allow the keys.
  return app.add_service(shell::global_shortcut_service::create({
      .keys = {{"escape", "退出全屏"}, {"f11", "进入或退出全屏"}, {"alt+a", "老板键：隐藏或显示游戏窗口"}},
      .handler = on_shortcut,
      .page_key_description = "游戏页面快捷键",
      .on_late_failure = report_hotkey_failure,
  }));
}

void report_hotkey_failure(const shell::error& failure) {
  // The game runs on: the keys still act while its window has the keyboard focus.
  std::fprintf(stderr, "%s\n", failure.message.c_str());
  std::fflush(stderr);
}

void on_shortcut(shell::app& app, const shell::shortcut& shortcut, shell::shortcut_state state) {
  if (state == shell::shortcut_state::released) return;
  auto main = app.get_window("main");
  if (!main) shell::fatal("the main window is missing");
  const bool maximizable = main->is_maximizable().value_or(false);
  const bool fullscreen = main->is_fullscreen().value_or(false);

  if (shortcut.key == "f11" && maximizable) {
    shell::expect(main->set_fullscreen(!fullscreen), "cannot switch full screen");
  } else if (shortcut.key == "escape" && maximizable) {
    // The page never sees this Esc: give back a pointer it locked, as a browser's Esc does.
    shell::expect(main->release_pointer(), "cannot release the pointer");
    shell::expect(main->set_fullscreen(false), "cannot leave full screen");
  } else if (shortcut.key == "a" && shortcut.mods == shell::modifiers::alt) {
    auto boss = app.get_window("main");
    if (!boss) shell::fatal("the main window is missing");
    // A minimized window is out of the player's sight: the press brings it back, not away.
    const bool in_sight = boss->is_visible().value_or(false) && !boss->is_minimized().value_or(false);
    if (in_sight) {
      shell::expect(boss->hide(), "cannot hide the window");
    } else {
      shell::expect(boss->show(), "cannot show the window");
      shell::expect(boss->unminimize(), "cannot restore the window");
      shell::expect(boss->set_focus(), "cannot focus the window");
    }
  }
}

}  // namespace vlmr
