// The migration of a company-centric vault against copying the same tree with
// `cp -a`: both make a vault of that size once from a fresh source.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/migration.hpp"
#include "read_floor.hpp"

namespace fs = std::filesystem;
using namespace orvane;

extern char** environ;

namespace {

constexpr int kCompanies = 20;
constexpr int kPatientsPerCompany = 100;  // 2k persons
constexpr int kReportsPerPatient = 10;    // 20k reports

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

const fs::path& legacy_vault() {
  static const fs::path v = [] {
    fs::path dir = fs::path(ORVANE_BENCH_CACHE) / "legacy-2k";
    if (fs::exists(dir / ".complete")) return dir;
    fs::remove_all(dir);
    const std::string body(1200, 'x');
    for (int c = 0; c < kCompanies; ++c) {
      const std::string company = "Company " + std::to_string(c);
      put(dir / company / "company.json", R"({"name": ")" + company + R"(", "organization_type": "client"})");
      for (int t = 0; t < 5; ++t)
        put(dir / company / "_todos" / ("todo-" + std::to_string(t) + ".json"),
            R"({"title": "Call back", "notes": "about the report", "scope": {"type": "company"}})");
      for (int p = 0; p < kPatientsPerCompany; ++p) {
        const std::string id = std::to_string(c * kPatientsPerCompany + p);
        const fs::path patient = dir / company / ("19750412 - Person " + id);
        put(patient / "patient.json", R"({"name": "Person )" + id + R"(", "date_of_birth": "1975-04-12"})");
        for (int r = 0; r < kReportsPerPatient; ++r)
          put(patient / "Episode_2024-01-01" / "Reports" / ("20240101080" + std::to_string(r) + " Report.md"),
              "---\ntitle: Report\ntype: consultation\n---\n\n" + body + "\n");
      }
    }
    std::ofstream(dir / ".complete") << "";
    return dir;
  }();
  return v;
}

void copy_tree(const fs::path& from, const fs::path& to) {
  const char* argv[] = {"cp", "-a", from.c_str(), to.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_MigrateVault(benchmark::State& state) {
  const fs::path source = legacy_vault();
  const fs::path copy = fs::path(ORVANE_BENCH_CACHE) / "legacy-2k-copy";
  const fs::path work = fs::path(ORVANE_BENCH_CACHE) / "legacy-2k-work";
  double floor = 0, command = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(copy);
    fs::remove_all(work);
    copy_tree(source, work);  // the migration's input, not timed
    state.ResumeTiming();
    floor += bench::seconds([&] { copy_tree(source, copy); });
    command += bench::seconds([&] {
      auto r = commands::migration::migrate_vault(work);
      if (!r || r->patients_migrated != kCompanies * kPatientsPerCompany) std::abort();
    });
  }
  fs::remove_all(copy);
  fs::remove_all(work);
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["migrate_ms"] = command / n * 1e3;
  state.counters["ratio"] = command / floor;
  state.counters["budget"] = 3;
  state.SetLabel(command / floor <= 3 ? "budget 3x: ok" : "budget 3x: OVER");
}
BENCHMARK(BM_MigrateVault)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
