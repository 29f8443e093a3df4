#include "lib.hpp"

#include <memory>

#include "config.hpp"
#include "page_load.hpp"
#include "setup.hpp"
#include "shell/dialog.hpp"
#include "shell/notification.hpp"
#include "shell/positioner.hpp"
#include "shell/shell_service.hpp"
#include "window_event.hpp"

namespace vlmr {

namespace {

// The one command of our own that pages may call, whatever their origin.
bool handle_command(shell::invocation& call) {
  if (call.key() != "greet") return false;
  auto name = call.string_arg("name");
  if (!name) {
    call.reject(name.error().message);
    return true;
  }
  call.resolve(*name);
  return true;
}

}  // namespace

// How the host treats failures: `fatal` only where what fails is ours to guarantee (the main window
// the compiled-in configuration declares, at setup; the services registered here; the start of the
// application). Window operations and look-ups after setup fail when the desktop refuses them or
// the window has gone as the game ends: those are let go, and the game runs on.
void assemble(shell::builder& builder) {
  // What the hooks keep while the application runs: its own, shared with no other.
  auto pages = std::make_shared<page_load_state>();
  auto tray = std::make_shared<tray_state>();
  pages->keys->sound = tray;

  // The order of these registrations is the order services start in.
  builder.service(shell::notification_service::create())
      .service(shell::positioner_service::create())
      .setup([tray](shell::app& app) { return setup(app, tray); })
      .service(shell::dialog_service::create())
      .on_window_event([keys = pages->keys](const shell::window& window, shell::window_event& event) {
        on_window_event(*keys, window, event);
      })
      .on_page_load([pages](const shell::window& window, const shell::page_load& load) {
        on_page_load(*pages, window, load);
      })
      .service(shell::shell_service::create())
      .invoke_handler(handle_command)
      .single_instance([tray](shell::app& app) { on_second_launch(app, *tray); })
      // The game's keys for desktops that give a program no global key: the player binds a key of
      // the desktop's own to `gapplication action vlmr.korvane.com boss-key`.
      .action("boss-key", [tray](shell::app& app) { toggle_boss_key(app, *tray); })
      .action("full-screen", switch_full_screen);
}

int run() {
  shell::builder builder;
  assemble(builder);
  auto code = builder.run(context());
  if (!code) shell::fatal("error while running the application: " + code.error().message);
  return *code;
}

}  // namespace vlmr
