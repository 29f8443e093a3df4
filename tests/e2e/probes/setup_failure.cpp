// A program on the shell whose setup step fails, as the client's does when its tray cannot be made.
#include "shell/app.hpp"

int main() {
  shell::builder builder;
  builder.setup([](shell::app&) -> shell::result<void> { return shell::fail("the tray menu could not be made"); });
  shell::context ctx;
  ctx.config.identifier = "probe.invalid";
  ctx.config.windows.push_back(shell::window_config{.label = "main", .url = "about:blank", .title = "probe",
                                                    .visible = false, .incognito = true});
  auto code = builder.run(std::move(ctx));
  if (!code) shell::fatal("error while running the application: " + code.error().message);
  return *code;
}
