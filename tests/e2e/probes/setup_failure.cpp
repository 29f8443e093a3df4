// A program on the shell whose setup step fails, as the client's does when its tray cannot be made.
#include "shell/app.hpp"

int main() {
  shell::builder builder;
  builder.setup(
      [](shell::app&) -> shell::result<void> { return shell::fail("the tray menu could not be made"); });
  shell::context ctx;
  ctx.config.identifier = "probe.invalid";
  shell::window_config main;
  main.label = "main";
  main.url = "about:blank";
  main.title = "probe";
  main.visible = false;
  main.incognito = true;
  ctx.config.windows.push_back(main);
  auto code = builder.run(std::move(ctx));
  if (!code) shell::fatal("error while running the application: " + code.error().message);
  return *code;
}
