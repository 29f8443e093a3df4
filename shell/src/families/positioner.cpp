#include "shell/positioner.hpp"

#include "service_scripts.hpp"

namespace shell {

namespace {
// Floor division: halves of odd sizes round down, also for negative differences.
int half(int v) {
  return v >= 0 ? v / 2 : -((-v + 1) / 2);
}
}  // namespace

result<point> compute_position(position where, const monitor& on, size w) {
  const int x = on.position.x, y = on.position.y, mw = on.size.width, mh = on.size.height;
  switch (where) {
    case position::top_left:
      return point{x, y};
    case position::top_right:
      return point{x + mw - w.width, y};
    case position::bottom_left:
      return point{x, y + mh - w.height};
    case position::bottom_right:
      return point{x + mw - w.width, y + mh - w.height};
    case position::top_center:
      return point{x + half(mw) - half(w.width), y};
    case position::bottom_center:
      return point{x + half(mw) - half(w.width), y + mh - w.height};
    case position::left_center:
      return point{x, y + half(mh) - half(w.height)};
    case position::right_center:
      return point{x + mw - w.width, y + half(mh) - half(w.height)};
    case position::center:
      return point{x + half(mw) - half(w.width), y + half(mh) - half(w.height)};
    default:
      return fail("tray positions need the tray icon's position, which is not known");
  }
}

result<void> move_window(const window& w, position where) {
  auto mon = w.current_monitor();
  if (!mon) return std::unexpected(mon.error());
  auto outer = w.outer_size();
  if (!outer) return std::unexpected(outer.error());
  auto p = compute_position(where, *mon, *outer);
  if (!p) return std::unexpected(p.error());
  return w.set_outer_position(*p);
}

namespace {

class positioner_impl final : public positioner_service {
 public:
  std::string_view page_script() const override { return detail::service_script("/positioner.js"); }

  bool handle(invocation& call) override {
    if (call.command() != "move_window") return false;
    auto pos = call.int_arg("position");
    if (!pos) return call.reject(pos.error().message), true;
    if (*pos < 0 || *pos > static_cast<int>(position::tray_bottom_center))
      return call.reject(invalid_argument(call.key(), "position", "unknown position number")), true;
    auto w = call.app().get_window(call.from().window_label);
    if (!w) return call.reject("window not found"), true;
    auto moved = move_window(*w, static_cast<position>(*pos));
    if (!moved) return call.reject(moved.error().message), true;
    call.resolve();
    return true;
  }
};

}  // namespace

std::unique_ptr<positioner_service> positioner_service::create() {
  return std::make_unique<positioner_impl>();
}

}  // namespace shell
