#pragma once

// Global hot keys through the desktop's GlobalShortcuts portal.

#include <memory>

#include "families/global_shortcut.hpp"
#include "shell/error.hpp"

namespace shell {
class app;
}

namespace shell::detail {

// Keys bound for the session through the portal; an error when the desktop has no such portal.
// UI thread.
result<std::unique_ptr<key_backend>> make_portal_keys(app& a, key_sink& sink);

}  // namespace shell::detail
