// A background generation's own cost on a 60k-report vault: from the start
// command to "ready_for_review" on disk, less the time the same model call
// takes alone against the same local fake. Budget: <= 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "commands/background_report.hpp"
#include "modules/llm/groq.hpp"
#include "net/fake_peer.hpp"
#include "read_floor.hpp"
#include "synthetic_vault.hpp"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr double kBudgetMs = 10.0;

std::string answer() {
  std::string s = "<thinking>Weighing the history.</thinking>\n\n";
  while (s.size() < 3000) s += "[P001] meldt rugklachten sinds drie weken bij [C001]; tillen gaat slecht.\n";
  return s;
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_BackgroundGeneration(benchmark::State& state) {
  const fs::path root = bench::synthetic_vault(ORVANE_BENCH_CACHE);
  test_support::FakePeer peer;
  peer.record(false);
  peer.reply_with({.body = nlohmann::json{{"choices", {{{"message", {{"content", answer()}}}}}}}.dump()});
  test_support::EnvVar base(modules::llm::groq::kBaseEnv, peer.base());
  bridge::CommandTable table;
  commands::background_report::register_commands(table);
  AppHandle app;
  const std::string person = bench::synthetic_person(0);
  const fs::path reports = root / person / "Bench" / "E1" / "Reports";
  const nlohmann::json args = {
      {"title", "Consult"},      {"reportType", "letter"},  {"patientName", person}, {"episodeName", "E1"},
      {"specialty", "Bench"},    {"vaultPath", root.string()}, {"displayFilename", "Bench"},
      {"reportDate", "20250301"}, {"provider", "groq"},     {"model", "m"},         {"apiKey", "gsk_bench"},
      {"maxTokens", 1000},       {"temperature", 0.2},      {"systemPrompt", "Be brief."},
      {"userPrompt", "Write it."}, {"originalPatientName", "Jan"}, {"originalCompanyName", "Acme"}};
  auto generation = [&] {
    std::promise<bool> done;
    auto answered = done.get_future();
    bridge::dispatch_command(table, {"start_background_report_generation", args,
                                     [&done](bridge::Reply r) { done.set_value(r.ok); }, app});
    if (!answered.get()) state.SkipWithError("start failed");
    commands::background_report::wait_for_tasks();
  };
  const modules::llm::groq::GroqProvider provider("gsk_bench", "m", 1000, 0.2f);
  auto model_call = [&] { benchmark::DoNotOptimize(provider.generate("Be brief.", "Write it.")); };
  generation();
  model_call();
  std::vector<double> whole, alone;
  for (auto _ : state) {
    whole.push_back(bench::seconds(generation));
    alone.push_back(bench::seconds(model_call));
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(reports, ec);
    state.ResumeTiming();
  }
  fs::remove_all(root / person / "Bench");
  const double overhead_ms = (median(whole) - median(alone)) * 1e3;
  state.counters["generation_ms"] = median(whole) * 1e3;
  state.counters["model_call_ms"] = median(alone) * 1e3;
  state.counters["overhead_ms"] = overhead_ms;
  state.SetLabel(overhead_ms <= kBudgetMs ? "budget 10 ms: ok" : "budget 10 ms: OVER");
}
BENCHMARK(BM_BackgroundGeneration)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
