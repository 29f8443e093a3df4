// The "window" family: queries of the calling window, its monitors and the cursor, and the window
// changes the permission table grants pages. Every command acts on the calling page's own window.

#include <algorithm>

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/builtin.hpp"
#include "platform/desktop.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

std::size_t characters(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// A page's coordinate as a pixel, clamped so that no value converts out of range.
int pixel(double v) {
  return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

json to_json(point p) {
  return {{"x", p.x}, {"y", p.y}};
}
json to_json(size s) {
  return {{"width", s.width}, {"height", s.height}};
}
json to_json(const monitor& m) {
  return {{"name", m.name},
          {"position", to_json(m.position)},
          {"size", to_json(m.size)},
          {"scaleFactor", m.scale_factor}};
}
json to_json(const std::optional<monitor>& m) {
  return m ? to_json(*m) : json(nullptr);
}

// A window query or change as the page's answer.
template <class T>
reply answer(result<T> r) {
  if constexpr (std::is_void_v<T> || std::is_constructible_v<json, T>) {
    return r;
  } else {
    if (!r) return std::move(r).error();
    return to_json(*r);
  }
}

// The calling page's window: a page acts on its own window only, whatever label it names.
result<window> own_window(const invocation& inv) {
  auto label = inv.optional_string_arg("label");
  if (!label) return std::unexpected(label.error());
  if (*label && **label != inv.from().window_label)
    return fail(error_kind::refused, "a page may only address its own window");
  auto w = inv.app().get_window(inv.from().window_label);
  if (!w) return fail(error_kind::not_found, "the window " + inv.from().window_label + " is gone");
  return *w;
}

// A command's handler on the calling window, which it gets once the label is checked.
template <reply (*run)(invocation&, const window&)>
reply on_own_window(window_family&, invocation& inv) {
  auto w = own_window(inv);
  if (!w) return std::move(w).error();
  return run(inv, *w);
}

// Queries.

reply available_monitors(invocation& inv, const window&) {
  json list = json::array();
  for (const auto& m : platform::list_monitors(*detail::app_state_of(inv.app()))) list.push_back(to_json(m));
  return list;
}

reply current(invocation&, const window& w) {
  auto m = w.current_monitor();
  return m ? to_json(*m) : json(nullptr);
}

reply primary(invocation& inv, const window&) {
  return to_json(platform::primary_monitor(*detail::app_state_of(inv.app())));
}

reply monitor_from_point(invocation& inv, const window&) {
  auto x = inv.number_arg("x");
  if (!x) return std::move(x).error();
  auto y = inv.number_arg("y");
  if (!y) return std::move(y).error();
  return to_json(platform::monitor_at(*detail::app_state_of(inv.app()), {pixel(*x), pixel(*y)}));
}

reply cursor(invocation& inv, const window&) {
  auto p = platform::cursor_position(*detail::app_state_of(inv.app()));
  if (!p) return fail(error_kind::unavailable, "the cursor position is not available");
  return to_json(*p);
}

reply theme(invocation&, const window& w) {
  auto dark = w.is_dark();
  if (!dark) return std::move(dark).error();
  return *dark ? "dark" : "light";
}

// The window's own queries, each answering the page with what the window operation returns.
template <auto query>
reply ask(invocation&, const window& w) {
  return answer((w.*query)());
}

// Changes.

reply set_title(invocation& inv, const window& w) {
  auto v = inv.string_arg("value");
  if (!v) return std::move(v).error();
  if (characters(*v) > max_title_characters)
    return fail(
        error_kind::invalid_argument,
        invalid_argument(inv.key(), "value",
                         "a title is at most " + std::to_string(max_title_characters) + " characters long"));
  return w.set_title(*v);
}

// Sent by a double click on a drag region: acts only where the window may be maximized.
reply internal_toggle_maximize(invocation&, const window& w) {
  auto maximizable = w.is_maximizable();
  if (!maximizable || !*maximizable) return json();
  auto maximized = w.is_maximized();
  if (!maximized) return std::move(maximized).error();
  return *maximized ? w.unmaximize() : w.maximize();
}

using W = window_family;
const command<W> commands[] = {
    {"available_monitors", on_own_window<available_monitors>},
    {"current_monitor", on_own_window<current>},
    {"primary_monitor", on_own_window<primary>},
    {"monitor_from_point", on_own_window<monitor_from_point>},
    {"cursor_position", on_own_window<cursor>},
    {"inner_position", on_own_window<ask<&window::inner_position>>},
    {"outer_position", on_own_window<ask<&window::outer_position>>},
    {"inner_size", on_own_window<ask<&window::inner_size>>},
    {"outer_size", on_own_window<ask<&window::outer_size>>},
    {"scale_factor", on_own_window<ask<&window::scale_factor>>},
    {"is_closable", on_own_window<ask<&window::is_closable>>},
    {"is_decorated", on_own_window<ask<&window::is_decorated>>},
    {"is_focused", on_own_window<ask<&window::is_focused>>},
    {"is_fullscreen", on_own_window<ask<&window::is_fullscreen>>},
    {"is_maximizable", on_own_window<ask<&window::is_maximizable>>},
    {"is_maximized", on_own_window<ask<&window::is_maximized>>},
    {"is_minimizable", on_own_window<ask<&window::is_minimizable>>},
    {"is_minimized", on_own_window<ask<&window::is_minimized>>},
    {"is_resizable", on_own_window<ask<&window::is_resizable>>},
    {"is_visible", on_own_window<ask<&window::is_visible>>},
    {"title", on_own_window<ask<&window::title>>},
    {"theme", on_own_window<theme>},
    {"set_title", on_own_window<set_title>},
    {"internal_toggle_maximize", on_own_window<internal_toggle_maximize>},
};

}  // namespace

bool window_family::handle(invocation& inv) {
  return dispatch<W>(*this, commands, inv);
}

}  // namespace shell::detail
