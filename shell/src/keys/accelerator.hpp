#pragma once

// Accelerator texts beyond parsing: the canonical text of a shortcut, which shortcuts a page may
// take, and texts for errors. Portable; the key names themselves are in key_names.hpp.

#include <string>
#include <string_view>

#include "keys/key_names.hpp"
#include "shell/global_shortcut.hpp"

namespace shell::detail {

// "alt+shift+a": modifiers in a fixed order (control, alt, shift, super), then the key.
std::string format_accelerator(const shortcut& s);

// Whether a page may take this shortcut from the whole desktop. Refused: the desktop's own editing,
// window and session keys (copy, paste, close, lock, log out...), the volume and media keys, a
// letter or digit with fewer than two modifiers, and any other key without Control, Alt or Super
// unless it is a function key (F1-F24) alone. A page holding one of those would read what the
// player types into every other program, or take a key the desktop lives by. The error says why.
result<void> check_page_shortcut(const shortcut& s, std::string_view text);

// A text in double quotes for an error message on one line: control bytes, quotes and
// backslashes become \xNN.
std::string quote_text(std::string_view s);

}  // namespace shell::detail
