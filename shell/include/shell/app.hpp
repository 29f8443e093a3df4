#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/error.hpp"
#include "shell/events.hpp"
#include "shell/window.hpp"

namespace shell {

class app;

namespace detail {
struct timer_slot;
struct state_access;
}  // namespace detail

// A function waiting for its time on the UI thread (app::after). Copies share the one wait; an
// empty handle waits for nothing. UI thread.
class timer {
 public:
  timer() = default;
  // Drops the function if it has not run yet; nothing once it ran.
  void cancel();
  // Whether the function is still waiting to run.
  bool pending() const;

 private:
  friend class app;
  explicit timer(std::shared_ptr<detail::timer_slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::timer_slot> slot_;
};

// A family of bridge commands, what pages call ("plugin:<name>|<command>").
class family {
 public:
  virtual ~family() = default;
  // The family name pages address.
  virtual std::string_view name() const = 0;
  // Runs a family command. Returns false when the command is unknown to the family.
  virtual bool handle(invocation&) { return false; }
};

// A service the application owns and adds: it may answer a family of its name, and bring a script
// injected into every page.
class service : public family {
 public:
  // Called once on the UI thread when the application is ready, or at once when the service is
  // added to a running application. An error fails start-up (or the add).
  virtual result<void> start(app&) { return {}; }
  // Called on the UI thread as the application ends.
  virtual void stop() {}
  // Script added to every page when the global script object exists; empty for none.
  virtual std::string_view page_script() const { return {}; }
};

// A handle on the running application; cheap to copy, usable from any thread.
class app {
 public:
  std::optional<window> get_window(std::string_view label) const;
  const app_config& config() const;
  const rgba_image& default_icon() const;
  std::string shell_version() const;

  // Asks the event loop to end with `code`. Any thread. When the loop cannot take the request,
  // the process ends at once with `code`.
  void exit(int code) const;

  // Adds a service to the running application. UI thread.
  result<void> add_service(std::unique_ptr<service> p) const;
  service* find_service(std::string_view name) const;
  template <class P>
  P* get() const {
    for (auto* p : services())
      if (auto* typed = dynamic_cast<P*>(p)) return typed;
    return nullptr;
  }

  // Runs `fn` on the UI thread later. Any thread. False once the loop has ended.
  bool post(std::function<void()> fn) const;
  // Runs `fn` on the UI thread once `delay` has passed, leaving the thread free meanwhile. UI
  // thread. When the event loop ends first, `fn` never runs.
  timer after(std::chrono::milliseconds delay, std::function<void()> fn) const;
  // Runs `fn` on a worker of the task pool. Any thread.
  void spawn(std::function<void()> fn) const;
  bool on_ui_thread() const;

  // Sends an event to pages: to every window, or to those whose label is `target`.
  void emit(std::string_view event, const nlohmann::json& payload,
            std::optional<std::string> target = std::nullopt) const;

 private:
  // Made by the shell alone, on its application state (detail::state_access).
  friend struct detail::state_access;
  explicit app(std::shared_ptr<detail::app_state> state) : state_(std::move(state)) {}
  const std::shared_ptr<detail::app_state>& state() const { return state_; }

  std::vector<service*> services() const;
  std::shared_ptr<detail::app_state> state_;
};

using setup_hook = std::function<result<void>(app&)>;
using window_event_listener = std::function<void(const window&, window_event&)>;
using page_load_hook = std::function<void(const window&, const page_load&)>;
// Returns false when it does not handle the command; the bridge then answers "Command {} not found".
using command_handler = std::function<bool(invocation&)>;
// Runs on the UI thread of the running instance when the program is launched again.
using second_launch_hook = std::function<void(app&)>;
// Runs on the UI thread when the desktop activates one of the application's actions.
using action_hook = std::function<void(app&)>;

// Records registrations in call order, then runs the application.
class builder {
 public:
  builder();
  ~builder();
  builder(builder&&) noexcept;

  builder& service(std::unique_ptr<shell::service> p);
  builder& setup(setup_hook hook);
  builder& on_window_event(window_event_listener listener);
  builder& on_page_load(page_load_hook hook);
  builder& invoke_handler(command_handler handler);
  // One instance per desktop session: run() first claims the configured identifier on the session
  // bus. A later launch then hands over to the running instance (whose `hook` runs) and its run()
  // returns 0 before any window or webview profile is opened. Without a session bus every launch
  // runs on its own.
  builder& single_instance(second_launch_hook hook);
  // An application action the desktop can activate: exported on the session bus by the single
  // instance (org.freedesktop.Application and org.gtk.Actions at the identifier's object path), so
  // that a key binding of the desktop running `gapplication action <identifier> <name>` reaches it.
  // Takes no parameter. Needs single_instance(); run() fails for a name other than letters, digits,
  // '-' and '.', for a name given twice, or without a single instance.
  builder& action(std::string name, action_hook hook);

  // Creates the configured windows, runs services' start, then the setup hook, then the event loop
  // on the calling thread (which becomes the UI thread). Returns the exit code once the loop ends,
  // or the error that stopped start-up.
  result<int> run(context ctx);

  struct registration {
    enum class kind { service, setup, window_event, page_load, invoke_handler, single_instance, action } what;
    std::string name;
  };
  // What was registered, in call order.
  const std::vector<registration>& registrations() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace shell
