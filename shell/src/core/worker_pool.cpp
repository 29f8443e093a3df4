/*
 * Runs tasks on detached threads that are started on demand and then wait for more. The spawner,
 * the workers and the destructor meet in one shared block under its mutex. Each worker holds its
 * own reference to that block, so it outlives the pool while a worker still runs.
 */
#include "core/worker_pool.hpp"

#include <thread>

namespace shell::detail {

struct worker_pool::shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  unsigned workers = 0;
  unsigned idle = 0;
  unsigned max_workers = 0;
  bool stopping = false;
};

worker_pool::worker_pool(unsigned max_workers) : shared_(std::make_shared<shared>()) {
  shared_->max_workers = max_workers == 0 ? 1 : max_workers;
}

worker_pool::~worker_pool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

void worker_pool::spawn(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  if (shared_->idle > 0 || shared_->workers >= shared_->max_workers) {
    shared_->wake.notify_one();
    return;
  }
  ++shared_->workers;
  lock.unlock();
  std::thread([s = shared_] {
    std::unique_lock lock(s->mutex);
    for (;;) {
      ++s->idle;
      s->wake.wait(lock, [&] { return s->stopping || !s->tasks.empty(); });
      --s->idle;
      // Tested before the queue is read, so tasks still waiting when the pool is destroyed are
      // dropped.
      if (s->stopping) break;
      auto next = std::move(s->tasks.front());
      s->tasks.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
    --s->workers;
  }).detach();
}

}  // namespace shell::detail
