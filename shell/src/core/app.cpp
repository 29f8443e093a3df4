/*
 * Implements the handles a host program holds on the running application and its timers, mostly by
 * forwarding to the shared state or the platform backend. The service list is read and changed
 * under its mutex, while timers and add_service belong to the UI thread. Work leaves that thread
 * through spawn and comes back through post.
 */
#include "shell/app.hpp"

#include "bridge/call.hpp"
#include "bridge/page_scripts.hpp"
#include "core/app_state.hpp"
#include "core/worker_pool.hpp"

namespace shell {

// ---- timer --------------------------------------------------------------------------------------

void timer::cancel() {
  if (!slot_) return;
  // The slot carries its own thread id, so this check needs no application state.
  SHELL_ASSERT_UI(*slot_);
  platform::stop_timer(*slot_);
}

bool timer::pending() const {
  if (!slot_) return false;
  SHELL_ASSERT_UI(*slot_);
  return slot_->source != 0;
}

// ---- app ----------------------------------------------------------------------------------------

std::optional<window> app::get_window(std::string_view label) const {
  // The handle is made from the label, so the window may still close after this check.
  if (!detail::window_exists(*state_, label)) return std::nullopt;
  return detail::state_access::make<window>(state_, std::string(label));
}

const app_config& app::config() const {
  return state_->ctx.config;
}
const rgba_image& app::default_icon() const {
  return state_->ctx.default_icon;
}
std::string app::shell_version() const {
  return SHELL_VERSION;
}

void app::exit(int code) const {
  platform::request_exit(*state_, code);
}

// p must not be null. A duplicate name fails before p is moved from, so the rejected service is
// destroyed with it.
result<void> app::add_service(std::unique_ptr<shell::service> p) const {
  SHELL_ASSERT_UI(*state_);
  auto* raw = p.get();
  {
    // The lock ends before start runs: a service that calls find_service there would otherwise
    // lock the same mutex twice.
    std::lock_guard lock(state_->services_mutex);
    for (auto& existing : state_->services)
      if (existing->name() == raw->name())
        return fail("a service named " + std::string(raw->name()) + " exists");
    state_->services.push_back(std::move(p));
  }
  app self = detail::app_of(state_);
  // The service stays installed even when starting it fails: part of it may be working.
  auto started = raw->start(self);
  // Done even after a failed start, since the service is installed all the same.
  if (!raw->page_script().empty()) platform::page_scripts_changed(*state_);
  return started;
}

service* app::find_service(std::string_view name) const {
  std::lock_guard lock(state_->services_mutex);
  for (auto& p : state_->services)
    if (p->name() == name) return p.get();
  return nullptr;
}

std::vector<service*> app::services() const {
  // The pointers are copied out so the caller can use the services without holding the lock; the
  // list keeps ownership.
  std::lock_guard lock(state_->services_mutex);
  std::vector<service*> out;
  for (auto& p : state_->services) out.push_back(p.get());
  return out;
}

bool app::post(std::function<void()> fn) const {
  // False means the task was refused and will not run.
  return platform::post_to_ui(*state_, std::move(fn));
}
timer app::after(std::chrono::milliseconds delay, std::function<void()> fn) const {
  SHELL_ASSERT_UI(*state_);
  auto slot = std::make_shared<detail::timer_slot>();
  slot->fn = std::move(fn);
  slot->ui_thread = state_->ui_thread;
  platform::start_timer(*state_, slot, delay);
  return timer(std::move(slot));
}
void app::spawn(std::function<void()> fn) const {
  state_->pool->spawn(std::move(fn));
}
bool app::on_ui_thread() const {
  return state_->on_ui_thread();
}

void app::emit(std::string_view event, const nlohmann::json& payload,
               std::optional<std::string> target) const {
  // Pages hear host events through the listeners they registered with the event family, each a
  // page channel, so delivery keeps the channels' order and goes to live documents only.
  detail::emit_to_listeners(*state_, event, payload, target);
}

}  // namespace shell
