#pragma once

#include <memory>

#include "shell/app.hpp"
#include "tray.hpp"

namespace vlmr {

// Runs once when the shell is ready: centres and shows `main`, then creates the tray, which keeps
// `tray`.
shell::result<void> setup(shell::app& app, std::shared_ptr<tray_state> tray);

// The player launched the game again: the running game comes forward instead of a second one.
// `main` is shown, restored and focused, wherever it was (hidden to the tray, by the boss key, or
// minimized), with the sound the player chose should the boss key have silenced it.
void on_second_launch(shell::app& app, tray_state& sound);

}  // namespace vlmr
