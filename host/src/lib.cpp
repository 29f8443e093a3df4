#include "lib.hpp"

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

void assemble(shell::builder& builder) {
  // The order of these registrations is the order services start in.
  builder.service(shell::notification_service::create())
      .service(shell::positioner_service::create())
      .setup(setup)
      .service(shell::dialog_service::create())
      .on_window_event(on_window_event)
      .on_page_load(on_page_load)
      .service(shell::shell_service::create())
      .invoke_handler(handle_command)
      .single_instance(on_second_launch);
}

int run() {
  shell::builder builder;
  assemble(builder);
  auto code = builder.run(context());
  if (!code) shell::fatal("error while running the application: " + code.error().message);
  return *code;
}

}  // namespace vlmr
