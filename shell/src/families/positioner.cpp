// The window positioner: where a window goes on its monitor, and the "positioner" family that
// moves the calling page's own window there.

#include "shell/positioner.hpp"

#include "bridge/family.hpp"
#include "web/service_scripts.hpp"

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
      return fail(error_kind::unavailable,
                  "tray positions need the tray icon's position, which is not known");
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
  bool handle(invocation& inv) override;
};

detail::reply move_calling_window(positioner_impl&, invocation& inv) {
  auto pos = inv.int_arg("position");
  if (!pos) return std::move(pos).error();
  if (*pos < 0 || *pos > static_cast<int>(position::tray_bottom_center))
    return fail(error_kind::invalid_argument,
                invalid_argument(inv.key(), "position", "unknown position number"));
  auto w = inv.app().get_window(inv.from().window_label);
  if (!w) return fail(error_kind::not_found, "window not found");
  return move_window(*w, static_cast<position>(*pos));
}

const detail::command<positioner_impl> commands[] = {
    {"move_window", move_calling_window},
};

bool positioner_impl::handle(invocation& inv) {
  return detail::dispatch<positioner_impl>(*this, commands, inv);
}

}  // namespace

std::unique_ptr<positioner_service> positioner_service::create() {
  return std::make_unique<positioner_impl>();
}

}  // namespace shell
