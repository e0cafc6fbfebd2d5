// The listings of persons over 10,000 person folders against their floors: a
// pass that lists the same folders and reads the same person.md files with
// bare system calls, on one thread (the budget) and on every core (printed).
#include <benchmark/benchmark.h>

#include "read_floor.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/persons.hpp"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

using orvane::bench::floor_listing;
using orvane::bench::paired;

constexpr int kPersons = 10000;

// Written once through the record writer, so the files have its own form.
const fs::path& vault() {
  static const fs::path v = [] {
    fs::path dir = fs::path(ORVANE_BENCH_CACHE) / "persons-10k";
    if (fs::exists(dir / ".complete")) return dir;
    fs::remove_all(dir);
    for (int i = 0; i < kPersons; ++i) {
      commands::persons::PersonMetadata p;
      p.person_id = "0b6f3c1e-0000-4000-8000-" + std::to_string(100000000000 + i);
      p.name = (i % 3 ? "Jansen " : "de Vries ") + std::to_string(i);
      p.date_of_birth = "1975-04-12";
      p.companies.push_back({"Acme BV", "Logistics", "2020-01-01", std::nullopt, true, "employed"});
      p.first_name = "Anna";
      p.last_name = "Jansen";
      p.phone = "+31 6 1234 5678";
      p.city = "Utrecht";
      if (i % 10 == 0) {
        p.professional_type = "GP";
        p.person_roles = {"professional"};
        p.big_registration = "12345678901";
      }
      p.notes = "Prefers morning appointments.";
      p.created_at = 1700000000;
      auto folder = p.name + " (" + p.date_of_birth + ")";
      if (!commands::persons::write_person_metadata(dir, folder, p)) std::abort();
    }
    std::ofstream(dir / ".complete") << "";
    return dir;
  }();
  return v;
}

// Each listing of persons beside its floors: the same folders listed and the
// same person.md files read to the end, on one thread and on every core.
void listing(benchmark::State& state, const char* name, nlohmann::json args) {
  bridge::CommandTable table;
  commands::persons::register_commands(table);
  const auto* entry = table.find(name);
  AppHandle app;
  args["vaultPath"] = vault().string();
  bridge::Reply last{false, nullptr, std::nullopt};
  auto command = [&] {
    bridge::CommandMessage m{name, args, nullptr, app};
    last = entry->handler(m);
    benchmark::DoNotOptimize(last);
  };
  const std::string root = vault().string();
  auto floor = [&] { benchmark::DoNotOptimize(floor_listing(root, "person.md")); };
  auto all_cores = [&, threads = orvane::bench::all_cores()] {
    benchmark::DoNotOptimize(floor_listing(root, "person.md", threads));
  };
  paired(state, floor, all_cores, command, "command", 1.3);
  const auto answer = bridge::reply_value(last);
  if (!last.ok || answer.empty()) std::abort();
  state.counters["answered"] = static_cast<double>(answer.size());
}

void BM_AllPersonsSummary(benchmark::State& state) { listing(state, "get_all_persons_summary", {}); }
BENCHMARK(BM_AllPersonsSummary)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_Professionals(benchmark::State& state) { listing(state, "get_professionals", {}); }
BENCHMARK(BM_Professionals)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_DuplicatePerson(benchmark::State& state) {
  listing(state, "check_duplicate_person", {{"lastName", " jansen "}, {"dateOfBirth", "1975-04-12"}});
}
BENCHMARK(BM_DuplicatePerson)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_PatientsByCompany(benchmark::State& state) {
  listing(state, "get_patients_by_company", {{"companyName", "Acme BV"}});
}
BENCHMARK(BM_PatientsByCompany)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
