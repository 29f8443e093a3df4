#include "tray.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "config.hpp"
#include "icon.hpp"
#include "shell/dialog.hpp"
#include "shell/opener.hpp"

namespace vlmr {

namespace {

struct entry {
  std::string_view id;
  std::string_view label;
  shell::menu_item_kind kind;
};

constexpr std::array<entry, 7> entries{{
    {"official_website", "游戏官网", shell::menu_item_kind::normal},
    {"contact_us", "客服中心", shell::menu_item_kind::normal},
    {"full_screen", "全屏模式", shell::menu_item_kind::normal},
    {"mute", "静音模式", shell::menu_item_kind::check},
    {"refresh", "刷新", shell::menu_item_kind::normal},
    {"help", "使用帮助", shell::menu_item_kind::normal},
    {"quit", "退出", shell::menu_item_kind::normal},
}};

// The desktop's link handler runs on its own. When there is none, the game goes on: one line on
// stderr says why the page did not open.
void open_in_browser(const std::string& address) {
  if (auto opened = shell::open_with_default_handler(address); !opened)
    std::fprintf(stderr, "cannot open %s: %s\n", address.c_str(), opened.error().message.c_str());
}

}  // namespace

shell::result<void> create_tray(shell::app& app, std::shared_ptr<tray_state> state) {
  std::vector<shell::menu_item> items;
  for (const auto& e : entries) {
    auto item = shell::menu_item::create(app, shell::menu_item_options{
                                                  .id = std::string(e.id),
                                                  .text = std::string(e.label),
                                                  .kind = e.kind,
                                                  .enabled = true,
                                                  .checked = false,
                                                  .accelerator = std::nullopt,
                                                  .items = {},
                                                  .on_pick = nullptr,
                                              });
    if (!item) return std::unexpected(item.error());
    items.push_back(*item);
  }
  auto menu = shell::menu::create(app, shell::menu_options{.id = {}, .items = std::move(items)});
  if (!menu) return std::unexpected(menu.error());

  // No tray to take the icon is no reason to stop the game.
  (void)shell::tray_icon::create(
      app, shell::tray_icon_options{
               .id = "tray",
               .icon = app.default_icon(),
               .more_icons = tray_icon_sizes(),
               // The installed hicolor icons, up to 256 pixels.
               .icon_name = app.config().identifier,
               .tooltip = app.config().description,
               .title = std::nullopt,
               .menu = menu->id(),
               .menu_on_left_click = false,
               .on_menu_event =
                   [state](const shell::app& owner, const shell::menu_event& event) {
                     on_tray_menu_event(state, owner, event);
                   },
               .on_icon_event =
                   [state](const shell::tray_icon& icon, const shell::tray_icon_event& event) {
                     on_tray_icon_event(*state, icon, event);
                   },
           });
  return {};
}

void on_tray_icon_event(tray_state& state, const shell::tray_icon& icon,
                        const shell::tray_icon_event& event) {
  if (event.kind != shell::tray_icon_event_kind::click || event.button != shell::mouse_button::left ||
      event.state != shell::button_state::up)
    return;
  auto main = icon.app().get_window("main");
  if (!main) return;
  (void)main->show();
  (void)main->set_focus();
  // Back in sight: the game sounds as the player chose, should the boss key have silenced it.
  silence_for_boss(state, icon.app(), false);
}

void on_tray_menu_event(const std::shared_ptr<tray_state>& state, const shell::app& app,
                        const shell::menu_event& event) {
  const std::string& id = event.id;
  if (id == "official_website") {
    open_in_browser(official_site_url(app));
  } else if (id == "contact_us") {
    open_in_browser(service_url());
  } else if (id == "full_screen") {
    // Window operations: a window that has gone (the game is ending) or a request the desktop
    // refuses leaves things as they are.
    auto main = app.get_window("main");
    if (!main) return;
    auto maximizable = main->is_maximizable();
    // Not maximizable means not yet in the game: the entry does nothing there.
    if (!maximizable || !*maximizable) return;
    (void)main->set_fullscreen(true);
  } else if (id == "mute") {
    auto main = app.get_window("main");
    // A request that cannot be delivered leaves mute mode as it was.
    if (main)
      (void)main->with_webview([state](shell::native_webview& webview) { toggle_mute(*state, webview); });
  } else if (id == "refresh") {
    if (auto main = app.get_window("main")) (void)main->eval("window.location.reload();");
  } else if (id == "help") {
    app.spawn([app] { show_usage_tips(app); });
  } else if (id == "quit") {
    app.exit(0);
  }
}

void toggle_mute(tray_state& state, shell::native_webview& webview) {
  state.muted = !state.muted;
  // Should the webview refuse, the mode stays flipped (as the entry's mark does) and the next pick
  // applies it again. A game the boss key hides stays silent; its sound comes back as chosen here.
  (void)webview.set_muted(state.muted || state.boss_hidden);
}

void silence_for_boss(tray_state& state, const shell::app& app, bool hidden) {
  state.boss_hidden = hidden;
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->with_webview(
      [muted = state.muted || hidden](shell::native_webview& webview) { (void)webview.set_muted(muted); });
}

std::string official_site_url(const shell::app& app) {
  const auto& windows = app.config().windows;
  if (windows.empty()) shell::fatal("the configuration has no window");
  const std::string& url = windows.front().url;
  // One pass over the original text: pieces that meet after a removal are not searched again.
  constexpr std::string_view login = "client/login.php";
  std::string out;
  std::size_t from = 0;
  for (auto at = url.find(login); at != std::string::npos; at = url.find(login, from)) {
    out.append(url, from, at - from);
    from = at + login.size();
  }
  out.append(url, from);
  return out;
}

void show_usage_tips(shell::app app) {
  auto* dialogs = app.get<shell::dialog_service>();
  if (!dialogs) shell::fatal("the dialog service is not installed");
  (void)dialogs->blocking_show(shell::message_dialog{
      .title = std::string(usage_tips_title),
      .message = std::string(usage_tips_text),
      .kind = shell::message_kind::info,
      .ok_label = std::nullopt,
      .cancel_label = std::nullopt,
  });
}

bool tray_visible(shell::app& app) {
  auto icon = shell::tray_icon::get(app, "tray");
  return icon && icon->is_shown().value_or(false);
}

}  // namespace vlmr
