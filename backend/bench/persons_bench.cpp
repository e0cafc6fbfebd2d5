// The summary of every person against its floor: a pass that lists the same
// folders and reads the same person.md files with bare system calls.
#include <benchmark/benchmark.h>

#include "read_floor.hpp"
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/persons.hpp"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

using orvane::bench::paired;
using orvane::bench::read_file;
using orvane::bench::seconds;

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

std::size_t floor_pass(const std::string& root) {
  std::size_t n = 0;
  DIR* d = ::opendir(root.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || e->d_type != DT_DIR) continue;
    n += read_file(root + "/" + e->d_name + "/person.md");
  }
  ::closedir(d);
  return n;
}

void BM_AllPersonsSummary(benchmark::State& state) {
  bridge::CommandTable table;
  commands::persons::register_commands(table);
  const auto* entry = table.find("get_all_persons_summary");
  AppHandle app;
  auto command = [&] {
    bridge::CommandMessage m{"get_all_persons_summary", {{"vaultPath", vault().string()}}, nullptr, app};
    auto reply = entry->handler(m);
    if (!reply.ok || reply.value.size() != kPersons) std::abort();
    benchmark::DoNotOptimize(reply);
  };
  auto floor = [] { benchmark::DoNotOptimize(floor_pass(vault().string())); };
  paired(state, floor, command, "command", 1.3);
}
BENCHMARK(BM_AllPersonsSummary)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
