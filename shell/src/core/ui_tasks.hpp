#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace shell::detail {

// Tasks posted to the UI thread. Once closed (at shut-down) it takes no more, and whatever was
// queued by then is handed out to be run, so no poster is left waiting for a task that never runs.
class ui_tasks {
 public:
  enum class posted { refused, queued, queued_first };

  // queued_first: the queue was empty, so the UI thread has to be woken to drain it.
  posted push(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return posted::refused;
    tasks_.push_back(std::move(task));
    return tasks_.size() == 1 ? posted::queued_first : posted::queued;
  }

  // The oldest task, or an empty function when none waits. For a loop that runs one task at a
  // time, so that a nested loop started by one of them goes on with the next in order.
  std::function<void()> pop() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return {};
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  bool empty() {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
  }

  std::deque<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(tasks_, {});
  }

  std::deque<std::function<void()>> close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    return std::exchange(tasks_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace shell::detail
