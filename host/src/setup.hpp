#pragma once

#include "shell/app.hpp"

namespace vlmr {

// Runs once when the shell is ready: centres and shows `main`, then creates the tray.
shell::result<void> setup(shell::app& app);

}  // namespace vlmr
