/*
 * Runs posted tasks on a fixed set of threads that share one first-in, first-out queue.
 */
#include "bridge/worker_pool.hpp"

namespace orvane::bridge {

WorkerPool::WorkerPool(unsigned threads) {
  // `hardware_concurrency` may return 0, hence the floor of two.
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping, so tasks already queued still run first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called without the lock, so tasks run side by side and may post more.
    task();
  }
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: tasks still running at exit end with the process.
  static auto* pool = new WorkerPool();
  return *pool;
}

}  // namespace orvane::bridge
