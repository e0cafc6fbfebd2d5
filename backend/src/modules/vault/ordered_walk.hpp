#pragma once
// Whole-vault listings read their person folders on every core of the shared
// worker pool, and take the results back in the order one thread reading
// them one after the other would have given.
//
//   vault::for_each_in_order(folders.size(),
//       [&](std::size_t i) { return read_one(folders[i]); },   // on the pool
//       [&](std::size_t i, auto&& r) { out.push_back(...); });  // in order
//
// `take` runs on the calling thread only; returning false from it stops the
// walk. Readers run ahead of `take` by a window of results at most, and never
// wait for each other: a pause after every batch left the cores idle while
// the slowest folder of the batch and the waking of the pool held them.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/worker_pool.hpp"

namespace orvane::modules::vault {

template <class Read, class Take>
void for_each_in_order(std::size_t n, Read&& read, Take&& take) {
  using R = std::invoke_result_t<Read&, std::size_t>;
  if (n == 0) return;
  auto& pool = platform::WorkerPool::shared();
  const std::size_t window = std::max<std::size_t>(64, std::size_t{pool.size()} * 32);
  struct Walk {
    std::mutex mu;
    std::condition_variable result;  // a result is in, or a helper left
    std::condition_variable room;    // a result was taken, or the walk ended
    std::size_t next = 0;            // the next index to read
    std::size_t taken = 0;           // results handed to `take`
    std::size_t active = 0;          // helpers that may still call `read`
    bool closed = false;
    std::exception_ptr error;
    std::vector<std::optional<R>> slots;  // by index modulo the window
  };
  auto walk = std::make_shared<Walk>();
  walk->slots.resize(std::min(n, window));
  const std::size_t width = walk->slots.size();

  // Reads index i with the lock released; returns with it held.
  auto read_into = [&read, width](Walk& w, std::unique_lock<std::mutex>& lock, std::size_t i) {
    lock.unlock();
    std::optional<R> r;
    std::exception_ptr e;
    try {
      r.emplace(read(i));
    } catch (...) {
      e = std::current_exception();
    }
    lock.lock();
    if (e && !w.error) w.error = e;
    w.slots[i % width] = std::move(r);
  };
  // A helper that starts after the walk has ended touches nothing of the caller's.
  auto helper = [walk, n, width, &read_into] {
    Walk& w = *walk;
    std::unique_lock lock(w.mu);
    if (w.closed) return;
    ++w.active;
    for (;;) {
      w.room.wait(lock, [&] { return w.closed || w.error || w.next >= n || w.next < w.taken + width; });
      if (w.closed || w.error || w.next >= n) break;
      read_into(w, lock, w.next++);
      w.result.notify_one();
    }
    --w.active;
    w.result.notify_one();
  };
  const std::size_t helpers = std::min<std::size_t>(pool.size(), n) - 1;
  for (std::size_t k = 0; k < helpers; ++k) pool.post(helper);

  Walk& w = *walk;
  std::unique_lock lock(w.mu);
  for (std::size_t k = 0; k < n && !w.error; ++k) {
    auto& slot = w.slots[k % width];
    while (!slot && !w.error) {
      // The caller reads too, so it finishes alone when every worker is busy.
      if (w.next <= k || (w.next < n && w.next < w.taken + width)) read_into(w, lock, w.next++);
      else w.result.wait(lock);
    }
    if (w.error) break;
    R value = std::move(*slot);
    slot.reset();
    ++w.taken;
    w.room.notify_all();
    lock.unlock();
    bool go_on = true;
    if constexpr (std::is_same_v<std::invoke_result_t<Take&, std::size_t, R&&>, bool>) {
      go_on = take(k, std::move(value));
    } else {
      take(k, std::move(value));
    }
    lock.lock();
    if (!go_on) break;
  }
  w.closed = true;
  w.room.notify_all();
  w.result.wait(lock, [&] { return w.active == 0; });
  if (w.error) std::rethrow_exception(w.error);
}

}  // namespace orvane::modules::vault
