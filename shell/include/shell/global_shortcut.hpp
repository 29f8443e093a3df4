#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace shell {

namespace modifiers {
inline constexpr unsigned alt = 1;
inline constexpr unsigned control = 2;
inline constexpr unsigned shift = 4;
inline constexpr unsigned super = 8;
}  // namespace modifiers

struct shortcut {
  unsigned mods = 0;  // a set of `modifiers`
  std::string key;    // canonical lower-case key name: "escape", "f11", "a"

  bool operator==(const shortcut&) const = default;
};

// Parses an accelerator text: names joined by "+", letter case ignored, the last name the key and
// the rest modifiers. An unknown name is an error naming it.
result<shortcut> parse_accelerator(std::string_view text);

enum class shortcut_state { pressed, released };

using shortcut_handler = std::function<void(app&, const shortcut&, shortcut_state)>;

// A key the application registers, and what it does in the player's language: desktops that ask
// the player before binding a key (the Wayland portal) show that text.
struct hot_key {
  std::string accelerator;
  std::string description;
  // A key the application switches on and off (set_active), off at start: taken from no one while
  // off. Where the desktop binds keys once for the whole session (the Wayland portal) it is never
  // bound there: while on, it acts when a window of the application has the keyboard focus.
  bool switched = false;
};

struct global_shortcut_options {
  std::vector<hot_key> keys;  // registered at start
  shortcut_handler handler;   // for `keys`
  // Shown by such desktops for a key a page registers, followed by the key itself.
  std::string page_key_description;
  // The application's keys a desktop refuses after start() or register_shortcut() returned (the
  // Wayland portal replies later: missing, declined by the player, or a key taken there). UI thread.
  std::function<void(app&, const error&)> on_late_failure;
};

// System-wide hot keys. Also answers the "global-shortcut" command family for pages.
//
// On X11 keys are grabbed on the root window; on Wayland they are bound through the desktop's
// GlobalShortcuts portal, in one portal session for the application's and the pages' keys alike.
// An application key the desktop does not give (taken by another program, no portal, declined by
// the player) is reported as an error and still acts while a window of the application has the
// keyboard focus. A page's key is all or nothing: its call fails and nothing stays registered.
//
// Each registration has an owner: the application (create, register_shortcut) or the pages of one
// window. Pages see every registration but release only their own window's; a page that has gone
// loses its keys. A key held down gives one press and one release. Handlers run on the UI thread.
class global_shortcut_service : public service {
 public:
  // A service that registers `options.keys` when it starts. A key that cannot be parsed, or that
  // the desktop refuses at once, makes start() return an error naming it (the others stay
  // registered); refusals that come later go to `options.on_late_failure`.
  static std::unique_ptr<global_shortcut_service> create(global_shortcut_options options);

  std::string_view name() const override { return "global-shortcut"; }

  // UI thread. An accelerator already registered is an error, as is one the desktop refuses at
  // once (the key then still acts while a window has the keyboard focus).
  virtual bool is_registered(const shortcut& s) const = 0;
  virtual result<void> register_shortcut(std::string_view accelerator, shortcut_handler handler,
                                         std::string_view description = {}) = 0;
  virtual result<void> unregister_shortcut(std::string_view accelerator) = 0;

  // Switches one of the application's switched keys on or off. On, it is taken system-wide where
  // the desktop gives it at once (X11), else while a window has the keyboard focus; an error says
  // the desktop refused it system-wide (the key then still acts in the focused window). Off, the
  // key goes back to every program, the application's own pages and dialogs included. UI thread.
  virtual result<void> set_active(std::string_view accelerator, bool on) = 0;

  // The application's keys the desktop does not give system-wide, as registered ("alt+a"): those
  // that act only while one of its windows has the keyboard focus, and those another program holds
  // (X11), which act nowhere until it lets them go. Switched keys count only when the desktop
  // refused them. UI thread.
  virtual std::vector<std::string> focus_only_keys() const = 0;
  virtual std::vector<std::string> taken_keys() const = 0;
};

}  // namespace shell
