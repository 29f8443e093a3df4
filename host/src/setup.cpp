#include "setup.hpp"

#include <utility>

#include "shell/positioner.hpp"
#include "tray.hpp"

namespace vlmr {

shell::result<void> setup(shell::app& app, std::shared_ptr<tray_state> tray) {
  // The configuration we compile in declares it, and nothing can have closed it yet.
  auto main = app.get_window("main");
  if (!main) shell::fatal("the main window is missing at setup");
  // Neither failure matters to the player: the window then stays where the shell put it.
  (void)shell::move_window(*main, shell::position::center);
  (void)main->show();
  return create_tray(app, std::move(tray));
}

void on_second_launch(shell::app& app, tray_state& sound) {
  auto main = app.get_window("main");
  if (!main) return;
  // As with a tray click, nothing here is worth stopping the game for.
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
  silence_for_boss(sound, app, false);
}

}  // namespace vlmr
