#pragma once

// Accelerator texts beyond parsing: the canonical text of a shortcut, which shortcuts a page may
// take, and texts for errors. Portable; the key names themselves are in key_names.hpp.

#include <string>
#include <string_view>

#include "key_names.hpp"
#include "shell/global_shortcut.hpp"

namespace shell::detail {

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
