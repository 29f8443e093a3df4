// The "webview" family: position and size of the calling page's webview and its developer tools.
// Each window holds one webview filling its inner area, so both follow the window's inner geometry.

#include "bridge/call.hpp"
#include "bridge/family.hpp"
#include "families/builtin.hpp"
#include "platform/desktop.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

// The window of the calling page's webview: a page acts on its own webview only, whatever label
// it names (its webview's or its window's).
result<window> own_window(const invocation& inv) {
  auto label = inv.optional_string_arg("label");
  if (!label) return std::unexpected(label.error());
  if (*label && **label != inv.from().webview_label && **label != inv.from().window_label)
    return fail(error_kind::refused, "a page may only address its own webview");
  auto w = inv.app().get_window(inv.from().window_label);
  if (!w) return fail(error_kind::not_found, "the window " + inv.from().window_label + " is gone");
  return *w;
}

reply webview_position(webview_family&, invocation& inv) {
  auto w = own_window(inv);
  if (!w) return std::move(w).error();
  auto p = w->inner_position();
  if (!p) return std::move(p).error();
  return json{{"x", p->x}, {"y", p->y}};
}

reply webview_size(webview_family&, invocation& inv) {
  auto w = own_window(inv);
  if (!w) return std::move(w).error();
  auto s = w->inner_size();
  if (!s) return std::move(s).error();
  return json{{"width", s->width}, {"height", s->height}};
}

reply internal_toggle_devtools(webview_family&, invocation& inv) {
  auto w = own_window(inv);
  if (!w) return std::move(w).error();
  auto enabled = platform::toggle_devtools(*w);
  if (!enabled) return std::move(enabled).error();
  if (!*enabled) return fail(error_kind::unavailable, "the developer tools are not enabled in this build");
  return json();
}

const command<webview_family> commands[] = {
    {"webview_position", webview_position},
    {"webview_size", webview_size},
    {"internal_toggle_devtools", internal_toggle_devtools},
};

}  // namespace

bool webview_family::handle(invocation& inv) {
  return dispatch<webview_family>(*this, commands, inv);
}

}  // namespace shell::detail
