#pragma once

// Desktop queries the window and webview families answer that no window operation covers, implemented by the
// platform backend. UI thread.

#include <optional>
#include <vector>

#include "shell/window.hpp"

namespace shell::detail {

struct app_state;

std::vector<monitor> list_monitors(app_state& s);
std::optional<monitor> primary_monitor(app_state& s);
std::optional<monitor> monitor_at(app_state& s, point physical);
std::optional<point> cursor_position(app_state& s);  // physical pixels
// Opens or closes the developer tools of the window's webview; false when this build has them off.
result<bool> toggle_devtools(const window& w);

}  // namespace shell::detail
