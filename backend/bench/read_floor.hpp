#pragma once
// What the vault benches share: the bare read that is their floor, and the
// paired run that times the floor and the command alternately.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace orvane::bench {

// Bytes read from the whole file; 0 when it cannot be opened.
std::size_t read_file(const std::string& path);

double seconds(const std::function<void()>& f);

struct Name {
  std::string name;
  bool dir;
};
// A folder's entries but "." and "..", by readdir(3).
std::vector<Name> list_dir(const std::string& dir);

// What the vault index must at least do: list every folder of it and read the
// person records and case files. With `threads`, person folders are shared
// out among that many threads.
std::size_t floor_index(const std::string& root, unsigned threads = 1);

// A listing's floor: `dir` listed, and in each of its folders not starting
// with "." the file `file` read to the end; the folders shared out among
// `threads` threads.
std::size_t floor_listing(const std::string& dir, const std::string& file, unsigned threads = 1);

// Every core of the machine (at least 2).
unsigned all_cores();

// Warms the cache with both, then alternates them in every iteration; a
// stall of the shared machine in one run says nothing, so the figures are
// medians of the runs, the ratio the median of the run-by-run ratios.
// Counters: floor_ms, <label>_ms and ratio (command / floor), and budget
// when given, with the verdict as the label.
void paired(benchmark::State& state, const std::function<void()>& floor, const std::function<void()>& command,
            const std::string& label = "command", double budget = 0);

// The same with a second yardstick taking its turn beside them, the floor on
// every core: floor_all_ms and ratio_all (command / that floor), printed
// only, beside the single-thread verdict.
void paired(benchmark::State& state, const std::function<void()>& floor, const std::function<void()>& all_core_floor,
            const std::function<void()>& command, const std::string& label, double budget);

}  // namespace orvane::bench
