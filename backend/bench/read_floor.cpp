#include "read_floor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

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

std::vector<Name> list_dir(const std::string& dir) {
  std::vector<Name> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    out.push_back({e->d_name, e->d_type == DT_DIR});
  }
  ::closedir(d);
  return out;
}

namespace {

std::size_t floor_person(const std::string& pdir) {
  std::size_t n = 0;
  for (const auto& s : list_dir(pdir)) {
    if (!s.dir) {
      if (s.name == "person.md") n += read_file(pdir + "/person.md");
      continue;
    }
    std::string sdir = pdir + "/" + s.name;
    if (s.name == "_cases") {
      for (const auto& c : list_dir(sdir)) n += read_file(sdir + "/" + c.name);
      continue;
    }
    for (const auto& e : list_dir(sdir)) {
      std::string edir = sdir + "/" + e.name;
      for (const auto& sub : list_dir(edir))
        if (sub.dir) n += list_dir(edir + "/" + sub.name).size();
    }
  }
  return n;
}

}  // namespace

std::size_t floor_index(const std::string& root, unsigned threads) {
  const auto persons = list_dir(root);
  std::atomic<std::size_t> next = 0, total = 0;
  auto work = [&] {
    std::size_t n = 0;
    for (std::size_t i; (i = next.fetch_add(1)) < persons.size();) n += floor_person(root + "/" + persons[i].name);
    total += n;
  };
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  helpers.clear();
  return total;
}

std::size_t floor_listing(const std::string& dir, const std::string& file, unsigned threads) {
  const auto entries = list_dir(dir);
  std::atomic<std::size_t> next = 0, total = 0;
  auto work = [&] {
    std::size_t n = 0;
    for (std::size_t i; (i = next.fetch_add(1)) < entries.size();) {
      const auto& e = entries[i];
      if (e.name[0] == '.') continue;
      if (file.empty() ? !e.dir : e.dir) n += read_file(dir + "/" + e.name + (file.empty() ? "" : "/" + file));
    }
    total += n;
  };
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  helpers.clear();
  return total;
}

unsigned all_cores() { return std::max(2u, std::thread::hardware_concurrency()); }

double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

std::string verdict(double ratio, double budget) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "budget %.2gx: %s", budget, ratio <= budget ? "ok" : "OVER");
  return buf;
}

}  // namespace

void paired(benchmark::State& state, const std::function<void()>& floor, const std::function<void()>& all_core_floor,
            const std::function<void()>& command, const std::string& label, double budget) {
  floor();
  if (all_core_floor) all_core_floor();
  command();
  std::vector<double> f, a, c;
  for (auto _ : state) {
    f.push_back(seconds(floor));
    if (all_core_floor) a.push_back(seconds(all_core_floor));
    c.push_back(seconds(command));
  }
  // Ratios pair by pair: neighbours in time share the machine's state.
  auto ratios = [&](const std::vector<double>& yardstick) {
    std::vector<double> r;
    for (std::size_t i = 0; i < c.size(); ++i) r.push_back(c[i] / yardstick[i]);
    return median(r);
  };
  state.counters["floor_ms"] = median(f) * 1e3;
  state.counters[label + "_ms"] = median(c) * 1e3;
  const double ratio = ratios(f);
  state.counters["ratio"] = ratio;
  if (all_core_floor) {
    state.counters["floor_all_ms"] = median(a) * 1e3;
    state.counters["ratio_all"] = ratios(a);
  }
  if (budget > 0) {
    state.counters["budget"] = budget;
    state.SetLabel(verdict(ratio, budget));
  }
}

void paired(benchmark::State& state, const std::function<void()>& floor, const std::function<void()>& command,
            const std::string& label, double budget) {
  paired(state, floor, nullptr, command, label, budget);
}

}  // namespace orvane::bench
