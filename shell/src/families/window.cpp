// The "window" family: queries of the calling window, its monitors and the cursor, and the window
// changes the shell's window operations offer. The permission table decides which a page may use.

#include <algorithm>
#include <functional>
#include <map>

#include "app_state.hpp"
#include "bridge/call.hpp"
#include "bridge/desktop.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

// A title is read in a title bar or a task list; a page gets no more than this, in characters.
constexpr std::size_t max_title_characters = 4096;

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

template <class T>
void answer_with(invocation& inv, const result<T>& r) {
  if (!r) {
    inv.reject(r.error().message);
  } else if constexpr (std::is_same_v<T, void>) {
    inv.resolve();
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                       std::is_same_v<T, std::string>) {
    inv.resolve(*r);
  } else {
    inv.resolve(to_json(*r));
  }
}

// Reads {"value": <bool>}.
void with_flag(invocation& inv, const std::function<result<void>(bool)>& op) {
  auto v = inv.bool_arg("value");
  if (!v) return inv.reject(v.error().message);
  answer_with(inv, op(*v));
}

using command = std::function<void(invocation&, const window&)>;

const std::map<std::string, command, std::less<>>& commands() {
  static const std::map<std::string, command, std::less<>> table = {
      // Queries.
      {"available_monitors",
       [](invocation& inv, const window&) {
         json list = json::array();
         for (const auto& m : list_monitors(*inv.app().state())) list.push_back(to_json(m));
         inv.resolve(std::move(list));
       }},
      {"current_monitor",
       [](invocation& inv, const window& w) {
         auto m = w.current_monitor();
         inv.resolve(m ? to_json(*m) : json(nullptr));
       }},
      {"primary_monitor",
       [](invocation& inv, const window&) { inv.resolve(to_json(primary_monitor(*inv.app().state()))); }},
      {"monitor_from_point",
       [](invocation& inv, const window&) {
         auto x = inv.number_arg("x");
         if (!x) return inv.reject(x.error().message);
         auto y = inv.number_arg("y");
         if (!y) return inv.reject(y.error().message);
         inv.resolve(to_json(monitor_at(*inv.app().state(), {pixel(*x), pixel(*y)})));
       }},
      {"cursor_position",
       [](invocation& inv, const window&) {
         auto p = cursor_position(*inv.app().state());
         if (!p) return inv.reject("the cursor position is not available");
         inv.resolve(to_json(*p));
       }},
      {"inner_position", [](invocation& inv, const window& w) { answer_with(inv, w.inner_position()); }},
      {"outer_position", [](invocation& inv, const window& w) { answer_with(inv, w.outer_position()); }},
      {"inner_size", [](invocation& inv, const window& w) { answer_with(inv, w.inner_size()); }},
      {"outer_size", [](invocation& inv, const window& w) { answer_with(inv, w.outer_size()); }},
      {"scale_factor", [](invocation& inv, const window& w) { answer_with(inv, w.scale_factor()); }},
      {"is_closable", [](invocation& inv, const window& w) { answer_with(inv, w.is_closable()); }},
      {"is_decorated", [](invocation& inv, const window& w) { answer_with(inv, w.is_decorated()); }},
      {"is_focused", [](invocation& inv, const window& w) { answer_with(inv, w.is_focused()); }},
      {"is_fullscreen", [](invocation& inv, const window& w) { answer_with(inv, w.is_fullscreen()); }},
      {"is_maximizable", [](invocation& inv, const window& w) { answer_with(inv, w.is_maximizable()); }},
      {"is_maximized", [](invocation& inv, const window& w) { answer_with(inv, w.is_maximized()); }},
      {"is_minimizable", [](invocation& inv, const window& w) { answer_with(inv, w.is_minimizable()); }},
      {"is_minimized", [](invocation& inv, const window& w) { answer_with(inv, w.is_minimized()); }},
      {"is_resizable", [](invocation& inv, const window& w) { answer_with(inv, w.is_resizable()); }},
      {"is_visible", [](invocation& inv, const window& w) { answer_with(inv, w.is_visible()); }},
      {"title", [](invocation& inv, const window& w) { answer_with(inv, w.title()); }},
      {"theme",
       [](invocation& inv, const window& w) {
         auto dark = w.is_dark();
         if (!dark) return inv.reject(dark.error().message);
         inv.resolve(*dark ? "dark" : "light");
       }},
      // Changes.
      {"set_title",
       [](invocation& inv, const window& w) {
         auto v = inv.string_arg("value");
         if (!v) return inv.reject(v.error().message);
         if (characters(*v) > max_title_characters)
           return inv.reject(invalid_argument(
               inv.key(), "value",
               "a title is at most " + std::to_string(max_title_characters) + " characters long"));
         answer_with(inv, w.set_title(*v));
       }},
      {"internal_toggle_maximize",
       [](invocation& inv, const window& w) {
         // Sent by a double click on a drag region: acts only where the window may be maximized.
         auto maximizable = w.is_maximizable();
         if (!maximizable || !*maximizable) return inv.resolve();
         auto maximized = w.is_maximized();
         if (!maximized) return inv.reject(maximized.error().message);
         answer_with(inv, *maximized ? w.unmaximize() : w.maximize());
       }},
      {"toggle_maximize",
       [](invocation& inv, const window& w) {
         auto maximized = w.is_maximized();
         if (!maximized) return inv.reject(maximized.error().message);
         answer_with(inv, *maximized ? w.unmaximize() : w.maximize());
       }},
      {"show", [](invocation& inv, const window& w) { answer_with(inv, w.show()); }},
      {"hide", [](invocation& inv, const window& w) { answer_with(inv, w.hide()); }},
      {"set_focus", [](invocation& inv, const window& w) { answer_with(inv, w.set_focus()); }},
      {"maximize", [](invocation& inv, const window& w) { answer_with(inv, w.maximize()); }},
      {"unmaximize", [](invocation& inv, const window& w) { answer_with(inv, w.unmaximize()); }},
      {"minimize", [](invocation& inv, const window& w) { answer_with(inv, w.minimize()); }},
      {"set_fullscreen",
       [](invocation& inv, const window& w) {
         with_flag(inv, [&](bool on) { return w.set_fullscreen(on); });
       }},
      {"set_maximizable",
       [](invocation& inv, const window& w) {
         with_flag(inv, [&](bool on) { return w.set_maximizable(on); });
       }},
      {"set_resizable",
       [](invocation& inv, const window& w) {
         with_flag(inv, [&](bool on) { return w.set_resizable(on); });
       }},
      {"set_position",
       [](invocation& inv, const window& w) {
         const auto& args = inv.args();
         auto it = args.find("value");
         if (it == args.end() || !it->is_object() || !it->contains("x") || !it->contains("y") ||
             !it->at("x").is_number() || !it->at("y").is_number())
           return inv.reject(invalid_argument(inv.key(), "value", "expected a position {x, y}"));
         answer_with(
             inv, w.set_outer_position({pixel(it->at("x").get<double>()), pixel(it->at("y").get<double>())}));
       }},
  };
  return table;
}

// Window commands pages can send that the shell's window operations do not offer; they are known
// to the family, so a call is refused by the table or answered as unavailable, never "not found".
constexpr std::string_view unavailable[] = {"close",
                                            "destroy",
                                            "create",
                                            "center",
                                            "set_size",
                                            "set_min_size",
                                            "set_max_size",
                                            "set_size_constraints",
                                            "unminimize",
                                            "start_dragging",
                                            "start_resize_dragging",
                                            "set_always_on_top",
                                            "set_always_on_bottom",
                                            "set_decorations",
                                            "set_shadow",
                                            "set_effects",
                                            "set_icon",
                                            "set_skip_taskbar",
                                            "set_cursor_grab",
                                            "set_cursor_visible",
                                            "set_cursor_icon",
                                            "set_cursor_position",
                                            "set_ignore_cursor_events",
                                            "set_progress_bar",
                                            "set_closable",
                                            "set_minimizable",
                                            "set_content_protected",
                                            "set_visible_on_all_workspaces",
                                            "set_title_bar_style",
                                            "set_badge_count",
                                            "set_badge_label",
                                            "set_overlay_icon",
                                            "set_focusable",
                                            "set_enabled",
                                            "is_enabled",
                                            "is_always_on_top",
                                            "request_user_attention",
                                            "set_background_color",
                                            "set_theme"};

class window_family final : public family {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    auto found = commands().find(cmd);
    bool known_unavailable = false;
    for (auto u : unavailable) known_unavailable = known_unavailable || u == cmd;
    if (found == commands().end() && !known_unavailable) return false;

    // A page acts on its own window only, whatever label it names.
    auto label = inv.optional_string_arg("label");
    if (!label) {
      inv.reject(label.error().message);
      return true;
    }
    if (*label && **label != inv.from().window_label) {
      inv.reject("a page may only address its own window");
      return true;
    }
    auto w = inv.app().get_window(inv.from().window_label);
    if (!w) {
      inv.reject("the window " + inv.from().window_label + " is gone");
      return true;
    }
    if (known_unavailable) {
      inv.reject("window operation " + cmd + " is not available in this shell");
      return true;
    }
    found->second(inv, *w);
    return true;
  }
};

}  // namespace

family* window_family_instance() {
  static window_family instance;
  return &instance;
}

}  // namespace shell::detail
