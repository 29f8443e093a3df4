#pragma once

// The keys an accelerator may name, and what desktops call them. Portable: the names of the keys
// are XKB's keysym names, which the X server, GDK and the desktop portal all read, so a backend
// maps a key from its name and hands a desktop the same name.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/global_shortcut.hpp"

namespace shell::detail {

// The canonical key name for a name as people write it, already in lower case ("esc", "keya",
// "arrowup", "="), or none.
std::optional<std::string_view> canonical_key(std::string_view lowered);

// Every canonical key name parse_accelerator can return, in no particular order.
std::span<const std::string_view> accelerator_key_names();

// The keysym name of a canonical key name ("escape" is "Escape", "numpadadd" "KP_Add",
// "audiovolumeup" "XF86AudioRaiseVolume"); empty for any other text.
std::string_view keysym_name(std::string_view canonical);

// The shortcut as the desktop portal takes a trigger: CTRL, ALT, SHIFT and LOGO, then the key's
// keysym name, joined by "+" ("CTRL+ALT+Delete").
std::string portal_trigger(const shortcut& s);

}  // namespace shell::detail
