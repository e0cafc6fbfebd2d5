// The report store's vault-wide reads against their floor: a minimal pass
// that lists the same folders and reads the same files with bare system
// calls. Each iteration runs both, so they see the same cache state; the
// counters give both times and their ratio.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/report_common.hpp"
#include "commands/reports.hpp"
#include "modules/reports/storage.hpp"
#include "read_floor.hpp"
#include "synthetic_vault.hpp"

using orvane::modules::reports::LocalReportStorage;
namespace fs = std::filesystem;

namespace {

using orvane::bench::paired;
using orvane::bench::read_file;
using orvane::bench::seconds;

// The default shape: 2000 persons with 30 reports each. The static keeps the marker check to one
// per process.
const fs::path& vault() {
  static const fs::path v = orvane::bench::synthetic_vault(ORVANE_BENCH_CACHE);
  return v;
}

// ---- The floor: bare listing and reading ----------------------------------

using orvane::bench::floor_index;
using orvane::bench::list_dir;

// Every report file of every episode, read whole.
std::size_t floor_reports(const std::string& root) {
  // Goes down person, specialty, episode and Reports, one thread throughout. The underscore test
  // leaves out folders such as _cases, which hold no episodes. The byte total is returned so that
  // the caller can hand it to DoNotOptimize and the reads count as used.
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
  // The same walk started one level lower; in the default vault it reads 3 * 2 * 5 = 30 files.
  // person.md is not among them.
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

// The store is opened before the paired run, so opening it is not timed. A budget below 1 asks the
// index to beat the single-thread floor: 80 ms where the floor takes 100 ms.
void BM_VaultIndex(benchmark::State& state) {
  auto st = store();
  paired(state, [] { benchmark::DoNotOptimize(floor_index(vault())); },
         [&] { benchmark::DoNotOptimize(st.get_vault_index_text()); }, "store", 0.8);
}
BENCHMARK(BM_VaultIndex)->Iterations(5)->Unit(benchmark::kMillisecond);

// Against the same reads spread over as many threads as the walk has.
void BM_VaultIndexParallelFloor(benchmark::State& state) {
  auto st = store();
  // hardware_concurrency may return 0 when the count is unknown; the max turns that, and a single
  // core, into two threads.
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  paired(state, [&] { benchmark::DoNotOptimize(floor_index(vault(), threads)); },
         [&] { benchmark::DoNotOptimize(st.get_vault_index_text()); }, "store", 1.3);
}
BENCHMARK(BM_VaultIndexParallelFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

// The floor reads all reports whole, whatever their status, since a status is found only inside a
// file. No budget is passed, so the run gives figures without a verdict.
void BM_InProgressList(benchmark::State& state) {
  auto st = store();
  paired(state, [] { benchmark::DoNotOptimize(floor_reports(vault())); },
         [&] { benchmark::DoNotOptimize(st.list_in_progress_reports()); }, "store");
}
BENCHMARK(BM_InProgressList)->Iterations(5)->Unit(benchmark::kMillisecond);

// Shares the floor of the in-progress list: an appointment time is likewise a field in a report's
// front matter, not part of its path.
void BM_AppointmentList(benchmark::State& state) {
  auto st = store();
  paired(state, [] { benchmark::DoNotOptimize(floor_reports(vault())); },
         [&] { benchmark::DoNotOptimize(st.list_appointments()); }, "store");
}
BENCHMARK(BM_AppointmentList)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PersonDossier(benchmark::State& state) {
  auto st = store();
  // The index has to be below the default shape's 2000 persons, or the folder would not exist and
  // the floor would have nothing to read.
  std::string person = orvane::bench::synthetic_person(1234);
  paired(state, [&] { benchmark::DoNotOptimize(floor_person(vault(), person)); },
         [&] {
           benchmark::DoNotOptimize(st.get_dossier_context(person, std::nullopt, std::nullopt, std::nullopt, true));
         },
         "store");
}
// One person means 30 report files instead of 60000, hence more iterations and a finer unit than
// the vault-wide runs.
BENCHMARK(BM_PersonDossier)->Iterations(300)->Unit(benchmark::kMicrosecond);

// ---- Command bodies: their work, without the hop to a worker thread -------

// The reply's JSON of the command `name`, as its body builds it.
nlohmann::ordered_json run(const char* name, const nlohmann::json& args) {
  namespace reports = orvane::commands::reports;
  // Opened anew on each call, so the command benchmarks time the opening as well, unlike the store
  // benchmarks above.
  auto st = store();
  if (std::string_view(name) == "get_in_progress_reports") {
    auto items = *st.list_in_progress_reports();
    // Works on the items in place and so has to come before they are turned into JSON.
    reports::enrich_in_progress_company(vault(), items);
    return reports::detail::to_list(items);
  }
  if (std::string_view(name) == "get_dossier_context") {
    return reports::detail::to_list(
        *st.get_dossier_context(args["patient"].get<std::string>(), std::nullopt, std::nullopt, std::nullopt, true));
  }
  // Reached for any name but the two above; `args` must then hold companyName, fromDate and toDate
  // as strings, while department may be absent.
  reports::DossierScope scope{args["companyName"].get<std::string>(), std::nullopt, true,
                              args["fromDate"].get<std::string>(), args["toDate"].get<std::string>()};
  if (args.contains("department")) scope.department = args["department"].get<std::string>();
  return reports::detail::to_list(*reports::get_dossier_context_by_scope(vault(), scope));
}

constexpr double kCommandBudget = 1.3;

// Every report read whole, and the records of the persons the list names.
void BM_InProgressCommand(benchmark::State& state) {
  // The command runs once, untimed, to learn whose records the floor has to read.
  std::vector<std::string> persons;
  for (const auto& item : run("get_in_progress_reports", nlohmann::json::object())) {
    std::string p = item["patient"];
    if (persons.empty() || persons.back() != p) persons.push_back(p);
  }
  // The loop drops only neighbouring repeats, and unique does the same, so the sort must come
  // between them: A A B A is collected as A B A, sorted to A A B and cut to A B. Each person.md is
  // then read once by the floor.
  std::sort(persons.begin(), persons.end());
  persons.erase(std::unique(persons.begin(), persons.end()), persons.end());
  paired(
      state,
      [&] {
        std::size_t n = floor_reports(vault());
        for (const auto& p : persons) n += read_file(vault().string() + "/" + p + "/person.md");
        benchmark::DoNotOptimize(n);
      },
      [] { benchmark::DoNotOptimize(run("get_in_progress_reports", nlohmann::json::object())); }, "command",
      kCommandBudget);
}
BENCHMARK(BM_InProgressCommand)->Iterations(5)->Unit(benchmark::kMillisecond);

// Every person record, and for the organisation's persons the primary
// specialty's report folders and the one report each episode gives.
std::size_t floor_organisation(const std::string& root, const std::string& company) {
  std::size_t n = 0;
  for (const auto& p : list_dir(root)) {
    if (!p.dir || p.name[0] == '_' || p.name[0] == '.') continue;
    std::string pdir = root + "/" + p.name;
    // One read into a reused 64 KiB buffer is enough, as the generated records are a few hundred
    // bytes long; a longer record would be searched only up to the buffer's size.
    static thread_local char buf[1 << 16];
    int fd = ::open((pdir + "/person.md").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t got = ::read(fd, buf, sizeof buf);
    ::close(fd);
    n += got > 0 ? static_cast<std::size_t>(got) : 0;
    // The newline in the pattern makes the company name match to its end: "Acme BV" does not match
    // a line "name: Acme BV Holding". The bytes of a person who does not match are already
    // counted, since the record had to be read to find out. In the default vault every fifth
    // person matches, 400 in all.
    if (got <= 0 || std::string_view(buf, static_cast<std::size_t>(got)).find("name: " + company + "\n") ==
                        std::string_view::npos)
      continue;
    std::string sdir = pdir + "/Occupational Medicine";
    for (const auto& e : list_dir(sdir)) {
      std::string rdir = sdir + "/" + e.name + "/Reports";
      // Keeps the greatest name by byte order. "-" sorts before the digits, so "202402121015
      // Consultation.md" wins over "2024-03-01_09-00_letter.md" despite the later date in the
      // latter. An episode without a 2024 name adds nothing.
      std::string best;
      for (const auto& f : list_dir(rdir))
        if (f.name.size() > 8 && f.name.substr(0, 4) == "2024" && f.name > best) best = f.name;
      if (!best.empty()) n += read_file(rdir + "/" + best);
    }
  }
  return n;
}

// Arg(0) asks for the whole organisation and Arg(1) adds the department. The floor is the same for
// both, because every generated person record names Logistics.
void BM_OrganisationDossierCommand(benchmark::State& state) {
  nlohmann::json scope = {{"companyName", "Acme BV"}, {"fromDate", "20240101"}, {"toDate", "20241231"}};
  if (state.range(0)) scope["department"] = "Logistics";
  paired(state, [] { benchmark::DoNotOptimize(floor_organisation(vault(), "Acme BV")); },
         [&] { benchmark::DoNotOptimize(run("get_dossier_context_by_scope", scope)); }, "command", kCommandBudget);
}
BENCHMARK(BM_OrganisationDossierCommand)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

// Same floor and person as BM_PersonDossier, but the timed side also opens the store and builds
// the JSON reply, and it is held to the command budget.
void BM_PersonDossierCommand(benchmark::State& state) {
  std::string person = orvane::bench::synthetic_person(1234);
  paired(state, [&] { benchmark::DoNotOptimize(floor_person(vault(), person)); },
         [&] { benchmark::DoNotOptimize(run("get_dossier_context", {{"patient", person}})); }, "command",
         kCommandBudget);
}
BENCHMARK(BM_PersonDossierCommand)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
