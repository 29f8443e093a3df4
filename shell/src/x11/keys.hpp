#pragma once

#include <memory>
#include <string_view>

#include "families/global_shortcut.hpp"
#include "shell/error.hpp"

namespace shell::detail {

// The X keysym for a canonical key name of the accelerator parser; 0 (NoSymbol) for none.
unsigned long x11_keysym(std::string_view canonical);

// Keys grabbed on the X display; an error when the display is not X11. UI thread.
result<std::unique_ptr<key_backend>> make_x11_keys(app& a, key_sink& sink);

}  // namespace shell::detail
