/*
 * Builds and tears down the application state, and starts its services and then the setup hook,
 * stopping at the first failure.
 */
#include "core/app_state.hpp"

#include "core/worker_pool.hpp"

namespace shell::detail {

app_state::app_state() : pool(std::make_unique<worker_pool>()) {}
// Defined here, where worker_pool is complete, as the unique_ptr needs that to delete it.
app_state::~app_state() = default;

std::string start_services(app_state& s) {
  SHELL_ASSERT_UI(s);
  app handle = app_of(s.shared_from_this());
  // Copied so that no lock is held while services start, as a starting service may look up or add
  // others. One added meanwhile is started by add_service, not by this loop.
  std::vector<service*> starting;
  {
    std::lock_guard lock(s.services_mutex);
    for (auto& p : s.services) starting.push_back(p.get());
  }
  for (auto* p : starting) {
    if (auto started = p->start(handle); !started)
      return "service " + std::string(p->name()) + " failed to start: " + started.error().message;
  }
  if (s.setup) {
    if (auto done = s.setup(handle); !done) return "setup failed: " + done.error().message;
  }
  return {};
}

}  // namespace shell::detail
