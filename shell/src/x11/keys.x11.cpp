/*
 * Resolves canonical key names to X keysyms through Xlib's name lookup.
 */
#include "x11/keys.hpp"

#include <X11/Xlib.h>

#include <string>

#include "keys/key_names.hpp"

namespace shell::detail {

unsigned long x11_keysym(std::string_view canonical) {
  auto name = keysym_name(canonical);
  // XStringToKeysym also gives NoSymbol for a name it doesn't know.
  return name.empty() ? NoSymbol : XStringToKeysym(std::string(name).c_str());
}

}  // namespace shell::detail
