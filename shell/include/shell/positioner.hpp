#pragma once

#include <memory>

#include "shell/app.hpp"

namespace shell {

// The places a window can be moved to on its monitor, numbered as pages send them.
enum class position {
  top_left = 0,
  top_right,
  bottom_left,
  bottom_right,
  top_center,
  bottom_center,
  left_center,
  right_center,
  center,
  tray_left,
  tray_bottom_left,
  tray_right,
  tray_bottom_right,
  tray_center,
  tray_bottom_center,
};

// Where a window of outer size `window` goes on `monitor` (its full rectangle). Halves are
// rounded down; a window larger than its monitor gets a position before the monitor's origin.
// The tray positions are unavailable: the tray icon's place is not known.
result<point> compute_position(position where, const monitor& on, size window);

// Moves `w` to `where` on the monitor that holds it.
result<void> move_window(const window& w, position where);

// Window positioner for pages ("positioner" command family).
class positioner_service : public service {
 public:
  static std::unique_ptr<positioner_service> create();
  std::string_view name() const override { return "positioner"; }
};

}  // namespace shell
