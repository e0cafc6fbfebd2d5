// The report store's vault-wide reads against their floor: a minimal pass
// that lists the same folders and reads the same files with bare system
// calls. Each iteration runs both, so they see the same cache state; the
// counters give both times and their ratio.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "modules/reports/storage.hpp"
#include "read_floor.hpp"
#include "synthetic_vault.hpp"

using orvane::modules::reports::LocalReportStorage;
namespace fs = std::filesystem;

namespace {

using orvane::bench::paired;
using orvane::bench::read_file;
using orvane::bench::seconds;

const fs::path& vault() {
  static const fs::path v = orvane::bench::synthetic_vault(ORVANE_BENCH_CACHE);
  return v;
}

// ---- The floor: bare listing and reading ----------------------------------

using orvane::bench::floor_index;
using orvane::bench::list_dir;

// Every report file of every episode, read whole.
std::size_t floor_reports(const std::string& root) {
  std::size_t n = 0;
  for (const auto& p : list_dir(root)) {
    if (!p.dir || p.name[0] == '_') continue;
    std::string pdir = root + "/" + p.name;
    for (const auto& s : list_dir(pdir)) {
      if (!s.dir || s.name[0] == '_') continue;
      std::string sdir = pdir + "/" + s.name;
      for (const auto& e : list_dir(sdir)) {
        std::string rdir = sdir + "/" + e.name + "/Reports";
        for (const auto& f : list_dir(rdir)) n += read_file(rdir + "/" + f.name);
      }
    }
  }
  return n;
}

// The reports of one person.
std::size_t floor_person(const std::string& root, const std::string& person) {
  std::size_t n = 0;
  std::string pdir = root + "/" + person;
  for (const auto& s : list_dir(pdir)) {
    if (!s.dir || s.name[0] == '_') continue;
    std::string sdir = pdir + "/" + s.name;
    for (const auto& e : list_dir(sdir)) {
      std::string rdir = sdir + "/" + e.name + "/Reports";
      for (const auto& f : list_dir(rdir)) n += read_file(rdir + "/" + f.name);
    }
  }
  return n;
}

// ---- Paired runs -----------------------------------------------------------

LocalReportStorage store() { return *LocalReportStorage::open(vault()); }

void BM_VaultIndex(benchmark::State& state) {
  auto st = store();
  paired(state, [] { benchmark::DoNotOptimize(floor_index(vault())); },
         [&] { benchmark::DoNotOptimize(st.get_vault_index_text()); }, "store", 0.8);
}
BENCHMARK(BM_VaultIndex)->Iterations(5)->Unit(benchmark::kMillisecond);

// Against the same reads spread over as many threads as the walk has.
void BM_VaultIndexParallelFloor(benchmark::State& state) {
  auto st = store();
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  paired(state, [&] { benchmark::DoNotOptimize(floor_index(vault(), threads)); },
         [&] { benchmark::DoNotOptimize(st.get_vault_index_text()); }, "store", 1.3);
}
BENCHMARK(BM_VaultIndexParallelFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_InProgressList(benchmark::State& state) {
  auto st = store();
  paired(state, [] { benchmark::DoNotOptimize(floor_reports(vault())); },
         [&] { benchmark::DoNotOptimize(st.list_in_progress_reports()); }, "store");
}
BENCHMARK(BM_InProgressList)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AppointmentList(benchmark::State& state) {
  auto st = store();
  paired(state, [] { benchmark::DoNotOptimize(floor_reports(vault())); },
         [&] { benchmark::DoNotOptimize(st.list_appointments()); }, "store");
}
BENCHMARK(BM_AppointmentList)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PersonDossier(benchmark::State& state) {
  auto st = store();
  std::string person = orvane::bench::synthetic_person(1234);
  paired(state, [&] { benchmark::DoNotOptimize(floor_person(vault(), person)); },
         [&] {
           benchmark::DoNotOptimize(st.get_dossier_context(person, std::nullopt, std::nullopt, std::nullopt, true));
         },
         "store");
}
BENCHMARK(BM_PersonDossier)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
