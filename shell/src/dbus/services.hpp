#pragma once

// The menu and tray services as the application keeps them: installed on first use, found by type.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../app_state.hpp"
#include "menu_model.hpp"

namespace shell::detail {

// Holds every menu and menu entry of the application. Family "menu" for pages.
class menu_service final : public service {
 public:
  std::string_view name() const override { return "menu"; }
  // Shared with the exporters and pop-up menus, which may outlive this service at shutdown.
  std::shared_ptr<menu_model> model = std::make_shared<menu_model>();
};

// The menu service of `a`, installed when missing. UI thread.
menu_service& menus_of(const app& a);

// Runs `fn` with the application's menu model on the UI thread (see the handles' thread contract).
template <class T, class F>
result<T> with_menus(const std::shared_ptr<app_state>& s, F&& fn) {
  return run_on_ui<T>(*s,
                      std::function<result<T>()>([&]() -> result<T> { return fn(*menus_of(app(s)).model); }));
}

// Pops up menu `menu_id` of the application's model at the screen point `at`, or at the pointer when
// none; picks go to `on_pick`. A page popup replaces the one before. Fails when there is no such
// menu or no pointer. UI thread.
result<void> popup_page_menu(const app& a, const std::string& menu_id, std::optional<point> at,
                             std::function<void(const std::string& entry_id)> on_pick);

// The image as the small PNG a menu shows beside an entry's text.
std::vector<std::uint8_t> menu_icon_png(const rgba_image& image);

}  // namespace shell::detail
