#pragma once
// A fixed pool of worker threads, one per CPU, for the asynchronous commands.
// Threads start as work comes: a one-command process starts only those it uses.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::platform {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

  // Runs fn(0) .. fn(n - 1) on the pool and the calling thread, and returns
  // once all have run (rethrowing the first exception of one). The caller
  // takes indices too, so it finishes alone if every worker is busy: it may
  // be a worker itself.
  void for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn);
  unsigned size() const { return max_; }

  // The process-wide pool, created on first use.
  static WorkerPool& shared();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::atomic<int> queued_{0};
  std::atomic<int> spinning_{0};
  std::size_t waiting_ = 0;  // workers asleep on cv_, under mu_
  unsigned max_ = 0;
  std::vector<std::jthread> threads_;  // under mu_
};

}  // namespace orvane::platform
