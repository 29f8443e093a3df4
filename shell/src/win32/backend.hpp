#pragma once

// Win32 backend internals, shared by the backend's files.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "../app_state.hpp"

namespace shell::detail {

enum class start_state { pending, running, done };

struct backend {
  // The UI thread's hidden message-only window: posted tasks, the start-up step and timers arrive
  // as its messages. Thread messages would be lost in the nested loops of modal dialogs and menus,
  // which dispatch only what is addressed to a window. Guarded by loop_mutex, so a poster on
  // another thread never sends to a window that is being destroyed.
  std::mutex loop_mutex;
  HWND loop_window = nullptr;

  // The services and the setup step run from the loop's first turn (finish_start).
  start_state starting = start_state::pending;
  std::string start_error;

  // A wake-up message is on its way to the loop window: posters add no other.
  std::atomic<bool> wake_pending{false};

  // Timers started by app::after, by deadline and then in the order they were started. An entry
  // whose slot no longer carries its id was stopped and waits only to be dropped. UI thread.
  using timer_key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
  struct timer_entry {
    unsigned id;
    std::shared_ptr<timer_slot> slot;
  };
  std::map<timer_key, timer_entry> timers;
  unsigned last_timer_id = 0;
  std::uint64_t last_timer_seq = 0;
};

// The loop window's messages.
inline constexpr UINT loop_run_posted = WM_APP + 1;
inline constexpr UINT loop_finish_start = WM_APP + 2;
inline constexpr UINT_PTR loop_timer_id = 1;

// Makes and ends the UI thread's message-only window. UI thread.
result<void> open_loop_window(app_state& s);
void close_loop_window(app_state& s);
// Has the loop run the posted tasks. Any thread.
void wake_loop(app_state& s);
// Sets the window's timer for the earliest deadline still waiting, or clears it. UI thread.
void arm_timers(app_state& s);

}  // namespace shell::detail
