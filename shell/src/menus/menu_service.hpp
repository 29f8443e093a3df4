#pragma once

// The menu and tray services: the application's own objects, kept in its state and made on first
// use. The menu model holds every menu and entry, the program's and those pages made (through the
// menu family); the tray service (menus/tray.cpp) shows tray icons that read it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "menus/menu_model.hpp"
#include "platform/menus.hpp"

namespace shell::detail {

// The application's menu model, made on first use. UI thread.
menu_model& menus_of(app_state& s);
inline menu_model& menus_of(const app& a) {
  return menus_of(*detail::app_state_of(a));
}
// The same model, for the menu hosts that keep it. UI thread.
inline std::shared_ptr<menu_model> shared_menus(app_state& s) {
  menus_of(s);
  return s.menus;
}

// Runs `fn` with the application's menu model on the UI thread (see the handles' thread contract).
template <class T, class F>
result<T> with_menus(const std::shared_ptr<app_state>& s, F&& fn) {
  return run_on_ui<T>(*s, std::function<result<T>()>([&]() -> result<T> { return fn(menus_of(*s)); }));
}

}  // namespace shell::detail
