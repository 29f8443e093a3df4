// Opening addresses with the desktop's default handler: xdg-open.

#include <glib.h>

#include <functional>
#include <string>

#include "glib/gerror.hpp"
#include "glib/helper_env.hpp"
#include "platform/desktop.hpp"

namespace shell {

namespace {

void reap(GPid pid, gint /*status*/, gpointer data) {
  g_spawn_close_pid(pid);
  if (auto* ended = static_cast<std::function<void()>*>(data); ended && *ended) (*ended)();
}

void free_ended(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

}  // namespace shell

namespace shell::platform {
using namespace detail;

result<void> launch_default_handler(std::string_view address, std::function<void()> ended) {
  std::string program = "xdg-open";
  std::string arg(address);
  gchar* argv[] = {program.data(), arg.data(), nullptr};
  GPid pid = 0;
  GError* err = nullptr;
  // No shell: the address is one argv entry, never parsed. Standard output and error are shared
  // with us; descriptors beyond them are closed in the child.
  // It gets the environment we were given, not what we set for WebKit's processes.
  gchar** env = environment_for_programs();
  bool started = g_spawn_async(nullptr, argv, env,
                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                               nullptr, nullptr, &pid, &err);
  g_strfreev(env);
  if (!started) return fail_gerror(err, "cannot start xdg-open");
  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, reap, new std::function<void()>(std::move(ended)),
                         free_ended);
  return {};
}

}  // namespace shell::platform
