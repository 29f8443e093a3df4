// The "webview" family: position and size of the calling page's webview and its developer tools.
// Each window holds one webview filling its inner area, so both follow the window's inner geometry.

#include <string_view>

#include "bridge/call.hpp"
#include "bridge/desktop.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

// Webview changes pages can send; known so that they answer clearly rather than "not found".
constexpr std::string_view unavailable[] = {"create_webview",
                                            "create_webview_window",
                                            "get_all_webviews",
                                            "webview_close",
                                            "set_webview_size",
                                            "set_webview_position",
                                            "set_webview_focus",
                                            "set_webview_zoom",
                                            "reparent",
                                            "clear_all_browsing_data",
                                            "set_webview_background_color",
                                            "set_webview_auto_resize",
                                            "webview_hide",
                                            "webview_show"};

class webview_family final : public family {
 public:
  std::string_view name() const override { return "webview"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    bool known_unavailable = false;
    for (auto u : unavailable) known_unavailable = known_unavailable || u == cmd;
    if (cmd != "webview_position" && cmd != "webview_size" && cmd != "internal_toggle_devtools" &&
        !known_unavailable)
      return false;
    if (known_unavailable)
      return inv.reject("webview operation " + cmd + " is not available in this shell"), true;
    // A page acts on its own webview only, whatever label it names.
    auto label = inv.optional_string_arg("label");
    if (!label) return inv.reject(label.error().message), true;
    if (*label && **label != inv.from().webview_label && **label != inv.from().window_label)
      return inv.reject("a page may only address its own webview"), true;
    auto w = inv.app().get_window(inv.from().window_label);
    if (!w) return inv.reject("the window " + inv.from().window_label + " is gone"), true;
    if (cmd == "webview_position") {
      auto p = w->inner_position();
      if (!p) return inv.reject(p.error().message), true;
      inv.resolve({{"x", p->x}, {"y", p->y}});
    } else if (cmd == "webview_size") {
      auto s = w->inner_size();
      if (!s) return inv.reject(s.error().message), true;
      inv.resolve({{"width", s->width}, {"height", s->height}});
    } else {
      auto enabled = toggle_devtools(*w);
      if (!enabled) return inv.reject(enabled.error().message), true;
      if (!*enabled) return inv.reject("the developer tools are not enabled in this build"), true;
      inv.resolve();
    }
    return true;
  }
};

}  // namespace

family* webview_family_instance() {
  static webview_family instance;
  return &instance;
}

}  // namespace shell::detail
