/*
 * Gathers what an application registers into one shared app_state, then hands that state to the
 * platform's event loop. Each registering call stores its hook, listener or service in the state
 * and also notes its kind and a name in registrations, in call order. run checks the actions
 * before it enters the loop, so the calls that fill the state belong before it.
 */
#include "shell/app.hpp"

#include <algorithm>

#include "core/app_state.hpp"

namespace shell {

// ---- builder ------------------------------------------------------------------------------------

struct builder::impl {
  std::shared_ptr<detail::app_state> state = std::make_shared<detail::app_state>();
  std::vector<registration> registrations;
};

builder::builder() : impl_(std::make_unique<impl>()) {}
// Defaulted here, where impl is complete, since unique_ptr needs the full type to delete it.
builder::~builder() = default;
builder::builder(builder&&) noexcept = default;

// The name is read before p is moved into the state, so p must not be null.
builder& builder::service(std::unique_ptr<shell::service> p) {
  impl_->registrations.push_back({registration::kind::service, std::string(p->name())});
  impl_->state->services.push_back(std::move(p));
  return *this;
}

// One hook is kept: a second call replaces the first, though both stay in registrations.
builder& builder::setup(setup_hook hook) {
  impl_->registrations.push_back({registration::kind::setup, "setup"});
  impl_->state->setup = std::move(hook);
  return *this;
}

builder& builder::on_window_event(window_event_listener listener) {
  impl_->registrations.push_back({registration::kind::window_event, "window event"});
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

// registrations takes a copy of name first, because the line after it moves name away.
builder& builder::action(std::string name, action_hook hook) {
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
  // all_of is true for an empty range, so emptiness is tested apart. "new-window.2" passes,
  // "new_window" does not.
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
    // Compares with earlier entries only, so an entry never matches itself: with "open", "quit",
    // "open" the third is reported.
    if (std::any_of(s.actions.begin(), it, [&](const auto& a) { return a.first == it->first; }))
      return fail(error_kind::invalid_argument,
                  "the application action \"" + it->first + "\" is given twice");
  }
  return {};
}

}  // namespace

result<int> builder::run(context ctx) {
  if (auto checked = check_actions(*impl_->state); !checked) return std::unexpected(checked.error());
  impl_->state->ctx = std::move(ctx);
  return platform::run_loop(*impl_->state);
}

}  // namespace shell
