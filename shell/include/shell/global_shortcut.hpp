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

// System-wide hot keys. Also answers the "global-shortcut" command family for pages.
//
// Each registration has an owner: the application (create, register_shortcut) or the pages of one
// window. Pages see every registration but release only their own window's; a page that has gone
// loses its keys. A key held down gives one press and one release. Handlers run on the UI thread.
class global_shortcut_service : public plugin {
 public:
  // A service that registers `accelerators` with `handler` when it starts; a failure to parse or
  // grab any of them makes start() answer an error (the others stay registered).
  static std::unique_ptr<global_shortcut_service> create(std::vector<std::string> accelerators,
                                                         shortcut_handler handler);

  std::string_view name() const override { return "global-shortcut"; }

  // UI thread. An accelerator another program holds is an error, as is one registered already.
  virtual bool is_registered(const shortcut& s) const = 0;
  virtual result<void> register_shortcut(std::string_view accelerator, shortcut_handler handler) = 0;
  virtual result<void> unregister_shortcut(std::string_view accelerator) = 0;
};

}  // namespace shell
