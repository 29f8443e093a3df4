#pragma once

// Accelerator texts beyond parsing: the key names the parser knows and the canonical text of a
// shortcut. Portable; the platform backends map the key names to their own key codes.

#include <span>
#include <string>
#include <string_view>

#include "shell/global_shortcut.hpp"

namespace shell::detail {

// Every canonical key name parse_accelerator can answer, in no particular order.
std::span<const std::string_view> accelerator_key_names();

// "alt+shift+a": modifiers in a fixed order (control, alt, shift, super), then the key.
std::string format_accelerator(const shortcut& s);

// Whether a page may take this shortcut from the whole desktop: only combinations with Control, Alt
// or Super, or a function key (F1-F24) or media key pressed alone. Anything else is a key people
// type with (letters, digits, Space, Shift+letter...), and a page holding it would read what the
// player types into every other program. The error names the rule.
result<void> check_page_shortcut(const shortcut& s, std::string_view text);

// A text in double quotes for an error message on one line: control bytes, quotes and
// backslashes become \xNN.
std::string quote_text(std::string_view s);

}  // namespace shell::detail
