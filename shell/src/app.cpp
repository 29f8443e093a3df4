/*
 * Gives a running application its handle and lets a builder prepare it, both working on one shared
 * app_state. Each builder call stores its hook or service in that state and logs a registration;
 * run then checks the actions, stores the context and enters the event loop. The app methods
 * mostly forward to detail functions on the same state, and those bound to the UI thread assert
 * it. They reach the service list under services_mutex, since looking up a service carries no such
 * assertion.
 */
#include "shell/app.hpp"

#include <algorithm>

#include "app_state.hpp"
#include "bridge/page_scripts.hpp"
#include "worker_pool.hpp"

namespace shell {

// ---- timer --------------------------------------------------------------------------------------

void timer::cancel() {
  // A timer without a slot has nothing to stop, so cancelling it does nothing, on whatever thread.
  if (!slot_) return;
  SHELL_ASSERT_UI(*slot_);
  detail::stop_timer(*slot_);
}

bool timer::pending() const {
  if (!slot_) return false;
  SHELL_ASSERT_UI(*slot_);
  // A source of 0 means that nothing is scheduled for this slot.
  return slot_->source != 0;
}

// ---- app ----------------------------------------------------------------------------------------

std::optional<window> app::get_window(std::string_view label) const {
  // The answer holds only for this moment: the window can close right after, which is why the
  // result carries the label and no pointer to the window itself.
  if (!detail::window_exists(*state_, label)) return std::nullopt;
  return window(state_, std::string(label));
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
  detail::request_exit(*state_, code);
}

result<void> app::add_service(std::unique_ptr<shell::service> p) const {
  SHELL_ASSERT_UI(*state_);
  // Taken before p is moved into the list. The vector may move its unique_ptrs as it grows, but
  // the service they point to stays where it is, so raw remains usable below.
  auto* raw = p.get();
  {
    std::lock_guard lock(state_->services_mutex);
    // A duplicate name returns before the push, so the refused service is destroyed without having
    // been started.
    for (auto& existing : state_->services)
      if (existing->name() == raw->name())
        return fail("a service named " + std::string(raw->name()) + " exists");
    state_->services.push_back(std::move(p));
  }
  // The lock's scope has ended here, so the service's start may call find_service or services,
  // which take the same mutex.
  app self(state_);
  // The service stays installed even when starting it fails: part of it may be working.
  auto started = raw->start(self);
  // Runs after a failed start too, because the service is still in the list and its script counts.
  if (!raw->page_script().empty()) detail::page_scripts_changed(*state_);
  return started;
}

// The pointer is borrowed: the state's list keeps ownership. An unknown name gives null.
service* app::find_service(std::string_view name) const {
  std::lock_guard lock(state_->services_mutex);
  for (auto& p : state_->services)
    if (p->name() == name) return p.get();
  return nullptr;
}

// Copies the pointers under the lock, so a caller can walk the result without holding the mutex
// while other services are added.
std::vector<service*> app::services() const {
  std::lock_guard lock(state_->services_mutex);
  std::vector<service*> out;
  for (auto& p : state_->services) out.push_back(p.get());
  return out;
}

bool app::post(std::function<void()> fn) const {
  return detail::post_to_ui(*state_, std::move(fn));
}
// The slot is shared between the scheduled timer and the returned handle, so cancel and pending
// look at the same source that start_timer works with. It is passed to start_timer before being
// moved into the handle.
timer app::after(std::chrono::milliseconds delay, std::function<void()> fn) const {
  SHELL_ASSERT_UI(*state_);
  auto slot = std::make_shared<detail::timer_slot>();
  slot->fn = std::move(fn);
  slot->ui_thread = state_->ui_thread;
  detail::start_timer(*state_, slot, delay);
  return timer(std::move(slot));
}
// Work run here that wants a timer or a new service has to go through post first, since after and
// add_service assert the UI thread.
void app::spawn(std::function<void()> fn) const {
  state_->pool->spawn(std::move(fn));
}
bool app::on_ui_thread() const {
  return state_->on_ui_thread();
}

void app::emit(std::string_view event, const nlohmann::json& payload,
               std::optional<std::string> target) const {
  detail::emit_to_pages(*state_, event, payload, target);
}

// ---- builder ------------------------------------------------------------------------------------

struct builder::impl {
  std::shared_ptr<detail::app_state> state = std::make_shared<detail::app_state>();
  std::vector<registration> registrations;
};

builder::builder() : impl_(std::make_unique<impl>()) {}
// Defaulted here and not in the class, because destroying the unique_ptr needs the complete impl
// type. A builder that has been moved from has no impl and takes no further calls.
builder::~builder() = default;
builder::builder(builder&&) noexcept = default;

builder& builder::service(std::unique_ptr<shell::service> p) {
  // The name is read before the next line moves p away. The service is only stored at this point;
  // starting it is left for later, unlike in app::add_service.
  impl_->registrations.push_back({registration::kind::service, std::string(p->name())});
  impl_->state->services.push_back(std::move(p));
  return *this;
}

builder& builder::setup(setup_hook hook) {
  impl_->registrations.push_back({registration::kind::setup, "setup"});
  // There is one setup hook: a second call replaces the first, though both appear in the
  // registrations.
  impl_->state->setup = std::move(hook);
  return *this;
}

builder& builder::on_window_event(window_event_listener listener) {
  impl_->registrations.push_back({registration::kind::window_event, "window event"});
  // Listeners add up, in the order they were given, where setup and page load keep a single hook.
  impl_->state->window_listeners.push_back(std::move(listener));
  return *this;
}

builder& builder::on_page_load(page_load_hook hook) {
  impl_->registrations.push_back({registration::kind::page_load, "page load"});
  impl_->state->page_load = std::move(hook);
  return *this;
}

builder& builder::invoke_handler(command_handler handler) {
  impl_->registrations.push_back({registration::kind::invoke_handler, "invoke handler"});
  impl_->state->invoke_handler = std::move(handler);
  return *this;
}

builder& builder::single_instance(second_launch_hook hook) {
  impl_->registrations.push_back({registration::kind::single_instance, "single instance"});
  impl_->state->second_launch = std::move(hook);
  return *this;
}

builder& builder::action(std::string name, action_hook hook) {
  // Copies the name, because the next line moves it into the action list.
  impl_->registrations.push_back({registration::kind::action, name});
  impl_->state->actions.emplace_back(std::move(name), std::move(hook));
  return *this;
}

const std::vector<builder::registration>& builder::registrations() const {
  return impl_->registrations;
}

namespace {

// GLib's rule for action names, which the desktop's tools pass on as given.
bool valid_action_name(std::string_view name) {
  // "open-file" and "app.quit" pass; "open_file", "open file" and an empty name do not.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

result<void> check_actions(const detail::app_state& s) {
  if (!s.actions.empty() && !s.second_launch)
    return fail(error_kind::invalid_argument, "application actions need a single instance to export them");
  for (auto it = s.actions.begin(); it != s.actions.end(); ++it) {
    if (!valid_action_name(it->first))
      return fail(error_kind::invalid_argument, "\"" + it->first + "\" cannot name an application action");
    // Looks only at the actions before this one, so the error comes at the second use of a name:
    // with open, quit, open it is the third entry that fails.
    if (std::any_of(s.actions.begin(), it, [&](const auto& a) { return a.first == it->first; }))
      return fail(error_kind::invalid_argument,
                  "the application action \"" + it->first + "\" is given twice");
  }
  return {};
}

}  // namespace

result<int> builder::run(context ctx) {
  // Checked before the context is moved and the loop entered, so a bad action list fails without
  // having started anything.
  if (auto checked = check_actions(*impl_->state); !checked) return std::unexpected(checked.error());
  impl_->state->ctx = std::move(ctx);
  return detail::run_loop(*impl_->state);
}

}  // namespace shell
