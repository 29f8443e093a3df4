#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace shell::detail {

// A small pool that grows while every worker is busy, up to a bound, so that a task blocked on a
// dialog never stalls the next one. Workers are detached: a task still blocked when the process
// ends does not hold up the exit.
class worker_pool {
 public:
  explicit worker_pool(unsigned max_workers = 8);
  ~worker_pool();
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  void spawn(std::function<void()> task);

 private:
  struct shared;
  std::shared_ptr<shared> shared_;
};

}  // namespace shell::detail
