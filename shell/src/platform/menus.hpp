#pragma once

// Menus the program pops up, the desktop's trays, and the end of the tray.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace shell {
class app;
struct rgba_image;
}  // namespace shell

namespace shell::detail {
struct app_state;
class menu_model;
class popup_menu;  // the backend's
class tray_hosts;
}  // namespace shell::detail

namespace shell::platform {

using detail::app_state;
using detail::menu_model;
using detail::popup_menu;
using detail::tray_hosts;

// Pops up menu `menu_id` of the application's model at the screen point `at`, or at the pointer
// when none; picks go to `on_pick`. The menu stays up while the popup returned is held (the menu
// family keeps a page's last one). Fails when there is no such menu or no pointer. UI thread.
result<std::shared_ptr<popup_menu>> popup_page_menu(const app& a, const std::string& menu_id,
                                                    std::optional<point> at,
                                                    std::function<void(const std::string& entry_id)> on_pick);

// The image as the small PNG a menu shows beside an entry's text. Any thread.
std::vector<std::uint8_t> menu_icon_png(const rgba_image& image);

// The desktop's trays, which show the tray service's icons (menus/tray_host.hpp) with menus of
// `model`; `on_change` runs whenever which of them can take icons changes. Made with the service,
// on its first use. UI thread.
std::unique_ptr<tray_hosts> make_tray_hosts(app_state& s, std::shared_ptr<menu_model> model,
                                            std::function<void()> on_change);

}  // namespace shell::platform
