#pragma once

#include "page_load.hpp"
#include "shell/app.hpp"

namespace vlmr {

// Asks before the window closes; the player may minimize the game to the tray instead. Esc follows
// the window in and out of full screen.
void on_window_event(hotkey_state& keys, const shell::window& window, shell::window_event& event);

}  // namespace vlmr
