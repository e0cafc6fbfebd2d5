// Work spread over the pool: every index once, also from inside a worker
// while the others are busy, and a failure reaches the caller.
#include "platform/worker_pool.hpp"

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using orvane::platform::WorkerPool;

namespace {

TEST(WorkerPool, ForEachIndexRunsEveryIndexOnce) {
  WorkerPool pool(4);
  // Covers no work at all, fewer indexes than the four workers, and far more.
  for (std::size_t n : {0u, 1u, 3u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::atomic<int>> runs(n);
    std::mutex mu;
    std::set<std::thread::id> threads;
    pool.for_each_index(n, [&](std::size_t i) {
      runs[i].fetch_add(1);
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_LE(threads.size(), 4u);
  }
}

// One worker is blocked and the other makes the call, so no thread is free to help. The calling
// worker has to run all 100 indexes itself; waiting for another would never end. The sum of 0 to
// 99 is 4950.
TEST(WorkerPool, ForEachIndexFromABusyPoolFinishesOnTheCaller) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> hold = release.get_future().share();
  pool.post([hold] { hold.wait(); });  // the other worker stays busy
  std::promise<std::size_t> total;
  pool.post([&] {
    std::atomic<std::size_t> sum = 0;
    pool.for_each_index(100, [&](std::size_t i) { sum += i; });
    total.set_value(sum.load());
  });
  auto f = total.get_future();
  // The limit turns a deadlock into a failed check.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), 4950u);
  release.set_value();
}

// A throw at index 7 cancels nothing: the other 49 still run before the exception reaches the
// caller. The count includes the failing index because it is raised before the throw.
TEST(WorkerPool, ForEachIndexRethrowsAfterTheRestHaveRun) {
  WorkerPool pool(3);
  std::atomic<int> ran = 0;
  EXPECT_THROW(pool.for_each_index(50,
                                   [&](std::size_t i) {
                                     ++ran;
                                     if (i == 7) throw std::runtime_error("one failed");
                                   }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
