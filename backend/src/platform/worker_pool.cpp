#include "platform/worker_pool.hpp"

#include <algorithm>
#include <memory>

namespace orvane::platform {

WorkerPool::WorkerPool(unsigned threads) {
  max_ = threads == 0 ? std::max(2u, std::thread::hardware_concurrency()) : threads;
  threads_.reserve(max_);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
}

void WorkerPool::post(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    queued_.fetch_add(1);
    // Each spinning worker takes a queued task without the cost of a wake-up
    // call (it checks the queue under the lock when it stops spinning); wake a
    // sleeper only for tasks beyond them.
    const std::size_t idle = waiting_ + static_cast<std::size_t>(spinning_.load());
    wake = queue_.size() > static_cast<std::size_t>(spinning_.load());
    if (queue_.size() > idle && threads_.size() < max_) threads_.emplace_back([this] { run(); });
  }
  if (wake) cv_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    // A short spin first: commands tend to come in bursts, and a sleeping
    // worker costs a wake-up of several microseconds per call.
    spinning_.fetch_add(1);
    for (int i = 0; i < 1000 && queued_.load(std::memory_order_acquire) == 0; ++i) __builtin_ia32_pause();
    spinning_.fetch_sub(1);
    {
      std::unique_lock lock(mu_);
      ++waiting_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --waiting_;
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    task();
  }
}

void WorkerPool::for_each_index(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  struct Run {
    std::size_t n;
    const std::function<void(std::size_t)>* fn;  // read only while indices remain
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mu;
    std::condition_variable cv;
    std::exception_ptr error;
  };
  auto run = std::make_shared<Run>();
  run->n = n;
  run->fn = &fn;
  // Helpers that start after the last index find nothing left and touch
  // nothing of the caller's.
  auto work = [run] {
    std::size_t ran = 0;
    for (std::size_t i; (i = run->next.fetch_add(1)) < run->n; ++ran) {
      try {
        (*run->fn)(i);
      } catch (...) {
        std::lock_guard lock(run->mu);
        if (!run->error) run->error = std::current_exception();
      }
    }
    if (ran > 0 && run->done.fetch_add(ran) + ran == run->n) {
      std::lock_guard lock(run->mu);
      run->cv.notify_all();
    }
  };
  const std::size_t helpers = std::min<std::size_t>(max_, n) - 1;
  for (std::size_t k = 0; k < helpers; ++k) post(work);
  work();
  std::unique_lock lock(run->mu);
  run->cv.wait(lock, [&] { return run->done.load() == n; });
  if (run->error) std::rethrow_exception(run->error);
}

WorkerPool& WorkerPool::shared() {
  // Never destroyed: tasks still running at exit end with the process.
  static auto* pool = new WorkerPool();
  return *pool;
}

}  // namespace orvane::platform
