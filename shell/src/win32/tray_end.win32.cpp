// The tray's end with the application. A file of its own: what the notification area's hosts are
// made of links without the tray service, which this brings in.

#include "core/app_state.hpp"
#include "menus/tray_host.hpp"
#include "platform/menus.hpp"

namespace shell::detail {

void stop_tray(app_state& s) {
  SHELL_ASSERT_UI(s);
  close_trays(s);
}

}  // namespace shell::detail
