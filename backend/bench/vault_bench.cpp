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

struct Name {
  std::string name;
  bool dir;
};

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

// Every folder of the index, the person records and the case files.
std::size_t floor_index(const std::string& root) {
  std::size_t n = 0;
  for (const auto& p : list_dir(root)) {
    std::string pdir = root + "/" + p.name;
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
  }
  return n;
}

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
         [&] { benchmark::DoNotOptimize(st.get_vault_index()); }, "store");
}
BENCHMARK(BM_VaultIndex)->Iterations(5)->Unit(benchmark::kMillisecond);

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
