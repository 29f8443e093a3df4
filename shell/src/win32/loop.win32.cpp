// The UI thread's loop on Win32: posted tasks and timers arrive as messages of a hidden
// message-only window, so that every loop on the thread runs them, the nested loops of modal
// dialogs, menus and COM calls included.

#include <algorithm>
#include <climits>
#include <utility>

#include "win32/backend.hpp"

namespace shell::detail {

namespace {

constexpr wchar_t loop_class[] = L"shell.loop";

// Runs the posted tasks one at a time, oldest first. Before each, a wake-up is left for any loop
// the task itself may run (a dialog), which then goes on with the next tasks in order.
void run_posted(app_state& s) {
  s.native->wake_pending = false;
  while (auto task = s.posted.pop()) {
    if (!s.posted.empty()) wake_loop(s);
    task();
  }
}

// Runs the timers due by now, earliest first; not the ones started meanwhile, which wait for the
// next turn as they would on any other loop.
void fire_timers(app_state& s) {
  auto& timers = s.native->timers;
  const auto now = std::chrono::steady_clock::now();
  const auto last = s.native->last_timer_seq;
  for (;;) {
    auto due = timers.begin();
    while (due != timers.end() && due->first.first <= now && due->first.second > last) ++due;
    if (due == timers.end() || due->first.first > now) break;
    auto entry = std::move(due->second);
    timers.erase(due);
    if (entry.slot->source != entry.id) continue;  // stopped
    entry.slot->source = 0;
    // Taken out first: the function may start or cancel timers, this one's handle included.
    auto fn = std::exchange(entry.slot->fn, nullptr);
    arm_timers(s);  // a loop the function runs fires the next ones
    if (fn) fn();
  }
  arm_timers(s);
}

LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* s = reinterpret_cast<app_state*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!s || !s->native) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case loop_run_posted:
      run_posted(*s);
      return 0;
    case loop_finish_start:
      platform::finish_start(*s);
      return 0;
    case WM_TIMER:
      if (wparam != loop_timer_id) break;
      fire_timers(*s);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

result<void> open_loop_window(app_state& s) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = loop_proc;
  wc.hInstance = instance;
  wc.lpszClassName = loop_class;
  // One class for the process: an application run again in it finds the class made.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the event loop's window class (error " + std::to_string(GetLastError()) +
                ")");
  HWND hwnd = CreateWindowExW(0, loop_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, &s);
  if (!hwnd)
    return fail("cannot make the event loop's window (error " + std::to_string(GetLastError()) + ")");
  std::lock_guard lock(s.native->loop_mutex);
  s.native->loop_window = hwnd;
  return {};
}

void close_loop_window(app_state& s) {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(s.native->loop_mutex);
    hwnd = std::exchange(s.native->loop_window, nullptr);
  }
  if (hwnd) DestroyWindow(hwnd);
}

void wake_loop(app_state& s) {
  auto& native = *s.native;
  if (native.wake_pending.exchange(true)) return;  // one on its way already
  std::lock_guard lock(native.loop_mutex);
  if (native.loop_window) PostMessageW(native.loop_window, loop_run_posted, 0, 0);
}

void arm_timers(app_state& s) {
  auto& native = *s.native;
  auto& timers = native.timers;
  while (!timers.empty() && timers.begin()->second.slot->source != timers.begin()->second.id)
    timers.erase(timers.begin());
  if (!native.loop_window) return;
  if (native.timers.empty()) {
    KillTimer(native.loop_window, loop_timer_id);
    return;
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(native.timers.begin()->first.first -
                                                           std::chrono::steady_clock::now());
  // Win32 timers wait at least USER_TIMER_MINIMUM; one that comes early is set again.
  auto ms = static_cast<UINT>(
      std::clamp<std::chrono::milliseconds::rep>(wait.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  SetTimer(native.loop_window, loop_timer_id, ms, nullptr);
}

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

bool post_to_ui(app_state& s, std::function<void()> fn) {
  if (!s.running.load()) return false;
  switch (s.posted.push(std::move(fn))) {
    case ui_tasks::posted::refused:
      return false;
    case ui_tasks::posted::queued_first:
      wake_loop(s);
      break;
    case ui_tasks::posted::queued:
      break;
  }
  return true;
}

void start_timer(app_state& s, const std::shared_ptr<timer_slot>& slot, std::chrono::milliseconds delay) {
  SHELL_ASSERT_UI(s);
  if (!s.running.load() || !s.native) {
    slot->fn = nullptr;
    return;
  }
  auto& native = *s.native;
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, UINT_MAX);
  if (++native.last_timer_id == 0) ++native.last_timer_id;  // 0 says "not waiting"
  slot->source = native.last_timer_id;
  native.timers.emplace(backend::timer_key{std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                                           ++native.last_timer_seq},
                        backend::timer_entry{slot->source, slot});
  std::erase_if(native.timers, [](const auto& t) { return t.second.slot->source != t.second.id; });
  arm_timers(s);
}

void stop_timer(timer_slot& slot) {
  SHELL_ASSERT_UI(slot);
  // The backend's entry stays until its turn comes or the next timer starts, and then does nothing.
  slot.source = 0;
  slot.fn = nullptr;
}

}  // namespace shell::platform

namespace shell::detail {

void stop_timers(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.native) return;
  for (auto& [key, entry] : std::exchange(s.native->timers, {}))
    if (entry.slot->source == entry.id) platform::stop_timer(*entry.slot);
  if (s.native->loop_window) KillTimer(s.native->loop_window, loop_timer_id);
}

}  // namespace shell::detail
