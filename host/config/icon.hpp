#pragma once

#include "shell/config.hpp"

namespace vlmr {

// The program's default window icon (32 x 32 raw RGBA), compiled in from host/icons/32x32.rgba.
// The tray icon is made from it as well.
shell::rgba_image default_window_icon();

}  // namespace vlmr
