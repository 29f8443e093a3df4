#pragma once

// The desktop ends of the dialog, notification and hot-key services: each service's rules are
// portable (families/), and talk to the desktop through the interface it declares, which the
// backend makes here.

#include <memory>
#include <string>

#include "families/dialog.hpp"
#include "families/global_shortcut.hpp"
#include "families/notification.hpp"
#include "shell/error.hpp"

namespace shell {
class app;
}

namespace shell::platform {

using detail::dialog_toolkit;
using detail::key_backend;
using detail::key_sink;
using detail::notification_bus;

// The desktop's message and file dialogs. UI thread.
std::unique_ptr<dialog_toolkit> make_dialog_toolkit(const app& a);

// The desktop's notification server. `on` hears of notifications the server closed and actions
// the player picked, ours or not. `desktop_entry`: the application's desktop entry name (without
// ".desktop"), by which the desktop lists the notifications under the application; empty for
// none. UI thread.
std::unique_ptr<notification_bus> make_notification_bus(std::string app_name, std::string desktop_entry,
                                                        notification_bus::events on);

// The system-wide keys of this desktop; an error when it offers none. UI thread.
result<std::unique_ptr<key_backend>> make_global_keys(app& a, key_sink& sink);
// Keys that act while a window of the application has the keyboard focus. UI thread.
std::unique_ptr<key_backend> make_window_keys(app& a, key_sink& sink);

}  // namespace shell::platform
