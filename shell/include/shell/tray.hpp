#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/error.hpp"
#include "shell/menu.hpp"
#include "shell/window.hpp"

namespace shell {

enum class mouse_button { left, right, middle };
enum class button_state { down, up };

struct rect {
  point position;
  shell::size size;
};

// enter, move and leave are part of the model for tray hosts that report pointer motion; neither
// StatusNotifierItem nor XEmbed hosts do, so on this desktop only clicks arrive.
enum class tray_icon_event_kind { click, enter, move, leave };

struct tray_icon_event {
  tray_icon_event_kind kind = tray_icon_event_kind::click;
  std::string id;                            // the icon's id
  point position;                            // the pointer, in screen coordinates
  rect icon_rect;                            // empty when the tray host does not say where the icon is
  mouse_button button = mouse_button::left;  // click only
  button_state state = button_state::up;     // click only; a press and a release are two events
};

class tray_icon;
using tray_icon_event_handler = std::function<void(const tray_icon&, const tray_icon_event&)>;

struct tray_icon_options {
  std::string id;  // empty: the service makes a unique one
  std::optional<rgba_image> icon;
  // The same picture at other sizes, for panels that draw the icon at another size (a panel at
  // scale 2 draws a 16-pixel icon with 32 pixels). Each goes scaled down to at most 256 pixels a side.
  std::vector<rgba_image> more_icons;
  // The name of the picture in the desktop's icon theme (an installed application's icon), which a
  // panel draws at its own size. Offered only where the theme has it, else the pictures alone go.
  std::optional<std::string> icon_name;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // the name a tray host may show beside the icon
  std::optional<std::string> menu;   // id of a menu
  bool menu_on_left_click = true;    // false: a left click is an icon event only
  menu_event_handler on_menu_event;  // picks in this icon's menu
  tray_icon_event_handler on_icon_event;
};

// An icon in the desktop's tray. The shell shows it as a StatusNotifierItem (with its menu exported
// over com.canonical.dbusmenu) when a StatusNotifierWatcher runs on the session bus, and otherwise as
// an XEmbed tray icon. A right-button press opens the menu; picks and icon events reach the
// handlers on the UI thread.
//
// Thread contract: as menu_item (any thread; runs on the UI thread).
class tray_icon {
 public:
  // Registers the icon with the desktop's tray. Fails when the id is taken (invalid argument), the
  // menu does not exist (not found), or neither a StatusNotifierWatcher nor an X11 display is there
  // to take it, or the application is ending (unavailable).
  static result<tray_icon> create(const app& a, tray_icon_options options);
  static std::optional<tray_icon> get(const app& a, std::string_view id);
  // Takes the icon out of the tray. The operations below fail with not found once it is gone.
  static result<void> remove(const app& a, std::string_view id);

  const std::string& id() const { return id_; }
  shell::app app() const;

  // A new picture: the other sizes and the icon name, which showed the old one, are dropped.
  result<void> set_icon(std::optional<rgba_image> icon) const;
  result<void> set_tooltip(std::optional<std::string> tooltip) const;
  result<void> set_title(std::optional<std::string> title) const;
  result<void> set_menu(std::optional<std::string> menu_id) const;
  result<void> set_visible(bool on) const;
  result<void> set_show_menu_on_left_click(bool on) const;

  // Whether a tray host shows the icon now: a StatusNotifierWatcher took it and reports a host, or
  // an XEmbed tray embedded it. False means the player cannot reach the icon.
  result<bool> is_shown() const;

 private:
  // Made by the shell alone, on its application state (detail::state_access).
  friend struct detail::state_access;
  tray_icon(std::shared_ptr<detail::app_state> app, std::string id);

  std::shared_ptr<detail::app_state> app_;
  std::string id_;
};

}  // namespace shell
