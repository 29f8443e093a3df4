#pragma once

#include <string_view>

namespace shell::detail {

// The X keysym for a canonical key name of the accelerator parser; 0 (NoSymbol) for none.
unsigned long x11_keysym(std::string_view canonical);

}  // namespace shell::detail
