#include "read_floor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace orvane::bench {

std::size_t read_file(const std::string& path) {
  static thread_local char buf[1 << 16];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void paired(benchmark::State& state, const std::function<void()>& floor, const std::function<void()>& command,
            const std::string& label, double budget) {
  floor();
  command();
  double f = 0, c = 0;
  for (auto _ : state) {
    f += seconds(floor);
    c += seconds(command);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = f / n * 1e3;
  state.counters[label + "_ms"] = c / n * 1e3;
  state.counters["ratio"] = c / f;
  if (budget > 0) state.counters["budget"] = budget;
}

}  // namespace orvane::bench
