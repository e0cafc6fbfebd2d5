// Case context over a person with many episodes, and the primary specialty
// that other commands ask for on every call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/cases.hpp"
#include "commands/specialties.hpp"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// <root>/Jan with `specialties` x `episodes` episodes; every tenth episode
// belongs to the case and holds five reports of about 4 KiB.
struct PersonVault {
  fs::path root;
  PersonVault(int specialties, int episodes) {
    root = fs::temp_directory_path() / ("orvane-bench-cases-" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::string report = "---\ntitle: R\ntype: consultation\n---\n\n" + std::string(4096, 'x') + "\n";
    int n = 0;
    for (int s = 0; s < specialties; ++s)
      for (int e = 0; e < episodes; ++e, ++n) {
        fs::path ep = root / "Jan" / ("Specialty " + std::to_string(s)) / ("Episode " + std::to_string(e));
        bool linked = n % 10 == 0;
        write(ep / "episode.md", std::string("---\nfirst_sick_day_date: 2024-01-01\nis_preventative: false\n") +
                                     "patient_info: p\n" + (linked ? "case_id: case_bench\n" : "") +
                                     "created_at: 1\nupdated_at: 1\n---\n\n");
        if (linked)
          for (int r = 0; r < 5; ++r) write(ep / "Reports" / ("r" + std::to_string(r) + ".md"), report);
      }
    write(root / "_meta" / "specialties.json", commands::specialties::write_specialties_text(
                                                   commands::specialties::get_default_specialties())
                                                   .value());
  }
  ~PersonVault() { fs::remove_all(root); }
};

const bridge::CommandTable& table() {
  static const bridge::CommandTable t = [] {
    bridge::CommandTable t;
    commands::cases::register_commands(t);
    return t;
  }();
  return t;
}

}  // namespace

static void BM_CaseContext(benchmark::State& state) {
  PersonVault vault(static_cast<int>(state.range(0)), 50);
  AppHandle app;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    bridge::CommandMessage m{"get_case_context",
                             {{"patient", "Jan"}, {"caseId", "case_bench"}, {"vaultPath", vault.root.string()}},
                             [&](bridge::Reply r) {
                               if (!r.ok || r.value.empty()) state.SkipWithError("no context");
                               done.store(true, std::memory_order_release);
                             },
                             app};
    bridge::dispatch_command(table(), std::move(m));
    while (!done.load(std::memory_order_acquire)) __builtin_ia32_pause();
  }
  state.counters["episodes"] = static_cast<double>(state.range(0) * 50);
}
BENCHMARK(BM_CaseContext)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PrimarySpecialty(benchmark::State& state) {
  PersonVault vault(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(commands::specialties::get_primary_specialty(vault.root));
}
BENCHMARK(BM_PrimarySpecialty)->Unit(benchmark::kMicrosecond);
