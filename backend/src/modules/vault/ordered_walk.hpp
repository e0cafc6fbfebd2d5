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
// walk. Results are held one batch at a time, beside what `take` keeps.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "bridge/worker_pool.hpp"

namespace orvane::modules::vault {

template <class Read, class Take>
void for_each_in_order(std::size_t n, Read&& read, Take&& take) {
  using R = std::invoke_result_t<Read&, std::size_t>;
  auto& pool = bridge::WorkerPool::shared();
  const std::size_t batch = std::max<std::size_t>(64, std::size_t{pool.size()} * 32);
  std::vector<std::optional<R>> results;
  for (std::size_t from = 0; from < n; from += batch) {
    const std::size_t count = std::min(batch, n - from);
    results.clear();
    results.resize(count);
    pool.for_each_index(count, [&](std::size_t k) { results[k].emplace(read(from + k)); });
    for (std::size_t k = 0; k < count; ++k) {
      if constexpr (std::is_same_v<std::invoke_result_t<Take&, std::size_t, R&&>, bool>) {
        if (!take(from + k, std::move(*results[k]))) return;
      } else {
        take(from + k, std::move(*results[k]));
      }
    }
  }
}

}  // namespace orvane::modules::vault
