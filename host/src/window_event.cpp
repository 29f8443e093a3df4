#include "window_event.hpp"

#include "shell/dialog.hpp"
#include "tray.hpp"

namespace vlmr {

void on_window_event(hotkey_state& keys, const shell::window& window, shell::window_event& event) {
  if (event.kind() == shell::window_event_kind::fullscreen_changed) {
    if (window.label() == "main") follow_fullscreen(window.app(), keys);
    return;
  }
  if (event.kind() != shell::window_event_kind::close_requested) return;
  auto app = window.app();
  // Gone already: there is nothing left to keep open.
  auto main = app.get_window("main");
  if (!main) return;
  auto* dialogs = app.get<shell::dialog_service>();
  if (!dialogs) shell::fatal("the dialog service is not installed");

  // Esc answers the question ("最小化到系统托盘"), over a game in full screen too.
  ++keys.asking_to_close;
  follow_fullscreen(app, keys);
  const bool close = dialogs->blocking_show(shell::message_dialog{
      .title = "请确认",
      .message = "确认要关闭该游戏吗?",
      .kind = shell::message_kind::info,
      .ok_label = "关闭游戏",
      .cancel_label = "最小化到系统托盘",
  });
  --keys.asking_to_close;
  follow_fullscreen(app, keys);
  if (close) return;

  event.prevent_close();
  // Hidden with no tray icon shown, the window could never come back: minimize it instead.
  if (tray_visible(app))
    (void)main->hide();
  else
    (void)main->minimize();
}

}  // namespace vlmr
