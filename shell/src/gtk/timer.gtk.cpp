// Timers on the GTK loop: a function that waits without holding the UI thread. The GLib source
// holds the slot it runs; the backend keeps only weak references, to drop what still waits when
// the loop ends.

#include <algorithm>
#include <climits>
#include <utility>

#include "gtk/backend.hpp"

namespace shell::detail {

namespace {

gboolean fire(gpointer data) {
  auto slot = *static_cast<std::shared_ptr<timer_slot>*>(data);
  slot->source = 0;
  // Taken out first: the function may start or cancel timers, this one's handle included.
  auto fn = std::exchange(slot->fn, nullptr);
  if (fn) fn();
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  delete static_cast<std::shared_ptr<timer_slot>*>(data);
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

void start_timer(app_state& s, const std::shared_ptr<timer_slot>& slot, std::chrono::milliseconds delay) {
  SHELL_ASSERT_UI(s);
  if (!s.running.load() || !s.native) {
    slot->fn = nullptr;
    return;
  }
  const auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, UINT_MAX));
  slot->source =
      g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fire, new std::shared_ptr<timer_slot>(slot), release);
  auto& timers = s.native->timers;
  std::erase_if(timers, [](const std::weak_ptr<timer_slot>& t) {
    auto held = t.lock();
    return !held || held->source == 0;
  });
  timers.push_back(slot);
}

void stop_timer(timer_slot& slot) {
  SHELL_ASSERT_UI(slot);
  if (slot.source) g_source_remove(std::exchange(slot.source, 0));
  slot.fn = nullptr;
}

}  // namespace shell::platform

namespace shell::detail {

void stop_timers(app_state& s) {
  SHELL_ASSERT_UI(s);
  if (!s.native) return;
  for (auto& t : std::exchange(s.native->timers, {}))
    if (auto held = t.lock()) platform::stop_timer(*held);
}

}  // namespace shell::detail
