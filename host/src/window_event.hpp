#pragma once

#include "shell/app.hpp"

namespace vlmr {

// Asks before the window closes; the player may minimize the game to the tray instead.
void on_window_event(const shell::window& window, shell::window_event& event);

}  // namespace vlmr
