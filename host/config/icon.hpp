#pragma once

#include <vector>

#include "shell/config.hpp"

namespace vlmr {

// The program's default window icon (32 x 32 raw RGBA), compiled in from host/icons/32x32.rgba.
// The tray icon is made from it as well.
shell::rgba_image default_window_icon();

// The tray icon's picture at the other sizes panels draw (16 to 128 pixels), compiled in from
// host/icons/tray/.
std::vector<shell::rgba_image> tray_icon_sizes();

}  // namespace vlmr
