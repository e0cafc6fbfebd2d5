// Two commands as whole processes, in turn (A B A B ...) after a warm-up of
// each, so that both see the same machine: the medians of their wall times
// and peak RSS, and the median of the pair-by-pair ratio of wall times.
//   process_pair RUNS A [ARG ...] --vs B [ARG ...]
// prints: a_wall_ms b_wall_ms ratio a_peak_kib b_peak_kib
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
  double wall_ms;
  long peak_kib;
};

Run run(const std::vector<char*>& argv) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process_pair: %s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  return {ms, usage.ru_maxrss};
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: process_pair RUNS A [ARG ...] --vs B [ARG ...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<char*> a, b;
  bool second = false;
  for (int i = 2; i < argc; ++i) {
    if (!second && std::strcmp(argv[i], "--vs") == 0) second = true;
    else (second ? b : a).push_back(argv[i]);
  }
  if (a.empty() || b.empty()) return 2;
  a.push_back(nullptr);
  b.push_back(nullptr);
  run(a);
  run(b);
  std::vector<double> aw, bw, ratio;
  std::vector<long> ap, bp;
  for (int i = 0; i < runs; ++i) {
    Run x = run(a), y = run(b);
    aw.push_back(x.wall_ms);
    bw.push_back(y.wall_ms);
    ratio.push_back(x.wall_ms / y.wall_ms);
    ap.push_back(x.peak_kib);
    bp.push_back(y.peak_kib);
  }
  std::printf("%.1f %.1f %.3f %ld %ld\n", median(aw), median(bw), median(ratio), median(ap), median(bp));
}
