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

namespace {

// What the shell's own pages and dialogs say, in the game's language.
shell::shell_texts texts() {
  return shell::shell_texts{
      .language = "zh-CN",
      .unreachable_title = "无法连接游戏服务器",
      .unreachable_body = "请检查网络连接。网络恢复后会自动重新连接，也可以点击下方按钮立即重试。",
      .certificate_title = "游戏服务器的安全证书无效",
      .certificate_body =
          "无法确认游戏服务器的身份，为保护您的账号，已停止连接。请稍后重试；如果问题一直存在，请联系客服。",
      .failed_title = "无法打开游戏页面",
      .failed_body = "游戏页面无法显示，请点击下方按钮重试。",
      .crashed_title = "游戏页面意外停止运行",
      .crashed_body = "游戏页面在短时间内多次意外停止运行，已暂停自动重新加载。请点击下方按钮重试。",
      .retry = "重试",
      .save_download_title = "保存文件",
      .dialog_says = "{} 显示",
      .dialog_frame_says = "此网页中嵌入的 {} 显示",
      .dialog_unnamed_says = "此网页中嵌入的网页显示",
      .dialog_ok = "确定",
      .dialog_cancel = "取消",
      .leave_title = "要离开此网站吗？",
      .leave_body = "系统可能不会保存您所做的更改。",
      .leave_button = "离开",
      .print_title = "打印 - {}",
      .fullscreen_notice = "{} 已进入全屏模式，按 Esc 即可退出",
      .pointer_notice = "{} 已控制鼠标指针",
  };
}

}  // namespace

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
      .browser_keys = true,
      // The game starts its music itself once the client page opens after the login.
      .autoplay_origins = {site()},
      // The game's own pages only: a frame of another site never opens the print dialog.
      .print_origins = {site()},
      // The window stays on the game's site; other sites open in the desktop's browser.
      .site_origins = {site()},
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
      .script_name = "vlmr",
      // The hot keys come with the first client page (page_load.cpp).
      .later_services = {"global-shortcut"},
      .texts = texts(),
      .names = {.asset_scheme = "vlmr", .status_scheme = "vlmr-status", .portal_token = "vlmr"},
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
