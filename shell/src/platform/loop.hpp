#pragma once

// The UI thread's event loop, its posted tasks and timers, and start-up and exit.

#include <chrono>
#include <functional>
#include <memory>

#include "shell/error.hpp"

namespace shell::detail {
struct app_state;
struct timer_slot;
}  // namespace shell::detail

namespace shell::platform {

using detail::app_state;
using detail::timer_slot;

// Queues `fn` to run on the UI thread; false once the loop has ended (`fn` is then dropped unrun).
// Any thread.
bool post_to_ui(app_state& s, std::function<void()> fn);
// Ends the loop with `code`, and every loop a wait on the UI thread runs inside it. Any thread.
void request_exit(app_state& s, int code);
// Starts a timer that runs slot.fn on the UI thread after `delay`. UI thread.
void start_timer(app_state& s, const std::shared_ptr<timer_slot>& slot, std::chrono::milliseconds delay);
// Drops a waiting timer; nothing for one that ran. UI thread.
void stop_timer(timer_slot& slot);
// Makes the windows, runs the loop until exit and returns the exit code. The thread that calls it
// becomes the UI thread.
result<int> run_loop(app_state& s);
// Runs what start-up leaves until the first load is on its way (start_services, the setup step) if
// it has not run yet; whatever needs them calls this first. UI thread.
void finish_start(app_state& s);

}  // namespace shell::platform
