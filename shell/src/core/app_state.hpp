#pragma once

// Internal state of a running application, shared by the portable core and the backend.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/documents.hpp"
#include "core/ui_tasks.hpp"
#include "platform/bridge.hpp"
#include "platform/loop.hpp"
#include "shell/app.hpp"
#include "web/page_asks.hpp"

namespace shell::detail {

class worker_pool;
class permission_table;
struct backend;  // defined by the platform backend
class menu_model;
struct tray_service;
class builtin_families;

struct app_state : std::enable_shared_from_this<app_state> {
  context ctx;
  std::vector<std::unique_ptr<service>> services;  // in registration order; guarded by services_mutex
  mutable std::mutex services_mutex;
  setup_hook setup;
  std::vector<window_event_listener> window_listeners;
  page_load_hook page_load;
  command_handler invoke_handler;
  second_launch_hook second_launch;                          // set: one instance per session
  std::vector<std::pair<std::string, action_hook>> actions;  // exported by the single instance

  std::thread::id ui_thread;
  std::atomic<bool> running{false};
  ui_tasks posted;  // drained by the UI thread; closed and run out at shut-down
  std::atomic<int> exit_code{0};

  std::shared_ptr<const permission_table> permissions;  // compiled once by the bridge
  document_table documents;                             // what pages made, by document
  // The shell's own families, each with what pages made through it, and released with the
  // state. Reached through families_of (families/builtin.hpp), which makes them on first use: the
  // core depends on no family, and a program that routes no page call links none.
  std::shared_ptr<builtin_families> families;
  std::once_flag families_made;
  std::unique_ptr<worker_pool> pool;
  std::shared_ptr<backend> native;

  // ---- Menus and the tray ------------------------------------------------------------------------
  // The menu and tray services are the application's own, made on first use on the UI thread
  // (menu_service.hpp); pages reach them only through the menu and tray families. UI thread.
  std::shared_ptr<menu_model> menus;    // every menu and entry; menu hosts share it, may outlive it
  std::shared_ptr<tray_service> trays;  // the tray icons; emptied by stop_tray

  // The JavaScript dialogs each page may still show, its frames' and its own boxes alike. UI thread.
  dialog_budget page_dialogs;

  app_state();
  ~app_state();

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }

  // The application's names for the shell's own origins (shell_names). Any thread.
  std::string_view asset_scheme() const { return ctx.config.names.asset_scheme; }
  std::string_view status_scheme() const { return ctx.config.names.status_scheme; }
};

// The shell's own way to what its public handles hold: the host never has the application's state,
// and gets its handles from the shell.
struct state_access {
  static app app_of(std::shared_ptr<app_state> s) { return app(std::move(s)); }
  static const std::shared_ptr<app_state>& state_of(const app& a) { return a.state(); }
  // A window, menu, menu entry, tray icon or channel handle on `s`.
  template <class Handle, class... Args>
  static Handle make(std::shared_ptr<app_state> s, Args&&... args) {
    return Handle(std::move(s), std::forward<Args>(args)...);
  }
};

inline app app_of(std::shared_ptr<app_state> s) {
  return state_access::app_of(std::move(s));
}
inline const std::shared_ptr<app_state>& app_state_of(const app& a) {
  return state_access::state_of(a);
}

// The thread contract checked: a UI-thread function called on another thread ends the program.
// Compiled in by the build's assertion setting (VLMR_ASSERTIONS), whatever NDEBUG says.
#if defined(SHELL_ASSERTIONS) && SHELL_ASSERTIONS
#define SHELL_ASSERT_TEXT(x) #x
#define SHELL_ASSERT_LINE(x) SHELL_ASSERT_TEXT(x)
#define SHELL_ASSERT_UI(state)                                                               \
  do {                                                                                       \
    if (!(state).on_ui_thread())                                                             \
      ::shell::fatal("called off the UI thread: " __FILE__ ":" SHELL_ASSERT_LINE(__LINE__)); \
  } while (0)
#else
#define SHELL_ASSERT_UI(state) \
  do {                         \
  } while (0)
#endif

// A wait started by app::after, shared by its handles and the backend's timer. UI thread only.
struct timer_slot {
  unsigned source = 0;  // the backend's id of the waiting timer; 0 once it ran or was dropped
  std::function<void()> fn;
  std::thread::id ui_thread;  // of the application that started it, for the handles' checks
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }
};

// A message pushed to a page: JSON text in three parts, the middle one shared by every copy.
struct pushed_text {
  std::string head;
  std::shared_ptr<const std::string> body;
  std::string tail;
  std::size_t size() const { return head.size() + (body ? body->size() : 0) + tail.size(); }
};

// What the backend's finish_start runs, the same on every platform: the services in registration
// order, then the setup step. Returns the first failure in one line, or an empty text. UI thread.
std::string start_services(app_state& s);
// Whether a window of that label is open (core/window.cpp, through the backend's find_window).
// Any thread.
bool window_exists(app_state& s, std::string_view label);

// Runs `fn` on the UI thread: at once when called there, otherwise posted, waiting for what it returns.
// A posted task is always run or refused; should it be dropped unrun all the same, the wait ends
// with a failure.
template <class T>
result<T> run_on_ui(app_state& s, std::function<result<T>()> fn) {
  if (s.on_ui_thread()) return fn();
  struct answer_slot {
    std::promise<result<T>> promise;
    bool set = false;
    ~answer_slot() {
      if (!set) promise.set_value(fail("the event loop has ended"));
    }
  };
  auto slot = std::make_shared<answer_slot>();
  auto future = slot->promise.get_future();
  bool posted = platform::post_to_ui(s, [slot, fn = std::move(fn)] {
    slot->promise.set_value(fn());
    slot->set = true;
  });
  slot.reset();
  if (!posted) return fail("the event loop has ended");
  return future.get();
}

}  // namespace shell::detail
