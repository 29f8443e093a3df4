// The game client as it is built, but with its window opening the built-in start page: pages of the
// site cannot reach that page, only the client itself can load it.
#include "config.hpp"
#include "lib.hpp"
#include "shell/assets.hpp"

int main() {
  shell::builder builder;
  vlmr::assemble(builder);
  auto ctx = vlmr::context();
  auto& main = ctx.config.windows.front();
  main.url = shell::asset_url(ctx.config.names.asset_scheme, "/index.html");
  auto code = builder.run(std::move(ctx));
  if (!code) shell::fatal("error while running the application: " + code.error().message);
  return *code;
}
