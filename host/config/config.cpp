#include "config.hpp"

#include "assets.hpp"
#include "icon.hpp"
#include "permissions.hpp"

namespace vlmr {

std::string site() {
  std::string s = VLMR_SITE;
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string login_url() {
  return site() + "/vlmr/client/login.php";
}
std::string service_url() {
  return site() + "/service/";
}

shell::app_config app_config() {
  shell::window_config main{
      .label = "main",
      .url = login_url(),
      .title = "Vellmora",
      .width = 600,
      .height = 430,
      .visible = false,  // setup centres it first, then shows it
      .focused = true,
      .resizable = false,
      .maximizable = false,
      .minimizable = true,
      .closable = true,
      .decorated = true,
      .fullscreen = false,
      .maximized = false,
      .always_on_top = false,
      .skip_taskbar = false,
      .theme = shell::theme::dark,
      .drag_drop_handled_by_shell = true,
      .zoom_hotkeys = false,
      .user_agent = std::nullopt,
      .incognito = false,
  };
  return shell::app_config{
      .product_name = "Vellmora",
      .version = VLMR_VERSION,
      .identifier = "vlmr.korvane.com",
      .package_name = "vlmr",
      .description = "Vellmora",
      .authors = "korvane.com",
      .windows = {main},
      .global_script_object = true,
  };
}

}  // namespace vlmr

namespace vlmr {

shell::context context() {
  shell::context ctx;
  ctx.config = app_config();
  ctx.assets = builtin_assets();
  ctx.default_icon = default_window_icon();
  ctx.permissions = command_permissions(site());
  return ctx;
}

}  // namespace vlmr
