// What host code may not do with the shell's public headers: reach the application's state behind
// an app, or make a handle on it. Built once for each case by check.cmake, which expects case 0 to
// compile and every other to stop at an access check.

#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "shell/tray.hpp"

void host_code([[maybe_unused]] const shell::app& a) {
#if CASE == 1
  auto state = a.state();
#elif CASE == 2
  shell::app copy(std::shared_ptr<shell::detail::app_state>{});
#elif CASE == 3
  shell::window w(nullptr, "main");
#elif CASE == 4
  shell::channel c(nullptr, "main", 1, 1);
#elif CASE == 5
  shell::tray_icon t(nullptr, "tray");
#elif CASE == 6
  shell::menu m(nullptr, "menu");
#elif CASE == 7
  shell::menu_item i(nullptr, "item");
#endif
}
