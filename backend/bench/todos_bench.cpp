// The to-do scan and counts over a 10k-person vault against their floor: the
// same todo.md files listed and read with bare system calls. Each iteration
// runs both, so they see the same cache state.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/todos.hpp"
#include "read_floor.hpp"
#include "synthetic_vault.hpp"

namespace fs = std::filesystem;
namespace todos = orvane::commands::todos;

namespace {

using orvane::bench::paired;
using orvane::bench::read_file;
using orvane::bench::seconds;

constexpr int kPersons = 10000;

// The text depends on the index alone. Person 3 gets one consultation block, with 4 open and 3
// done items in all; person 4 gets two blocks, with 6 open and 3 done.
std::string todo_text(int i) {
  std::string name = orvane::bench::synthetic_person(i);
  // Cuts the birth date off the folder name: "Jansen, Pieter 0 (1950-01-01)" becomes "Jansen,
  // Pieter 0".
  std::string t = "# Todos - " + name.substr(0, name.find(" (")) + "\n\n## Referrals\n";
  t += "- [ ] Physiotherapy → **Fysio Centrum** (M. de Wit) *(from: Referral dialog)*\n";
  if (i % 3 == 0) t += "- [x] Psychologist intake *(from: Referral dialog)*\n";
  t += "\n## Quick notes\n- [ ] Call the team lead about adjusted duties\n- [x] Send the workplace checklist\n";
  for (int b = 0; b < 1 + i % 3; ++b) {
    // b stays between 0 and 2, so one digit is enough in each place; b = 1 gives "2024-02-11 -
    // 202401080931 Consultation".
    t += "### 2024-0" + std::to_string(1 + b) + "-1" + std::to_string(b) + " - 20240108093" + std::to_string(b) +
         " Consultation\n";
    t += "- [ ] Build up hours gradually *(from: Occupational Medicine / Back pain / 20240108093" + std::to_string(b) +
         " Consultation.md)*\n";
    t += "- [ ] Follow-up in four weeks *(from: Occupational Medicine / Back pain / 20240108093" +
         std::to_string(b) + " Consultation.md)*\n";
    t += "- [x] Ask the GP for the MRI letter\n\n";
  }
  return t;
}

// A vault of person folders, four in five with a to-do file; made once.
const fs::path& vault() {
  // A function-local static, so the marker check and any generation happen at the first call and
  // later calls just return the path.
  static const fs::path v = [] {
    fs::path cache = ORVANE_BENCH_CACHE;
    fs::path dir = cache / ("todo-vault-" + std::to_string(kPersons) + "-v1");
    fs::path done = cache / (dir.filename().string() + ".complete");
    if (fs::exists(done)) return dir;
    std::fprintf(stderr, "generating the to-do vault in %s ...\n", dir.c_str());
    fs::remove_all(dir);
    // A root folder that is not a person; person_folders passes it over by its underscore.
    fs::create_directories(dir / "_meta");
    for (int i = 0; i < kPersons; ++i) {
      fs::path p = dir / orvane::bench::synthetic_person(i);
      fs::create_directories(p / "Occupational Medicine" / "Back pain");
      std::ofstream(p / "person.md", std::ios::binary) << "---\nname: x\n---\n";
      if (i % 5 != 4) std::ofstream(p / "todo.md", std::ios::binary) << todo_text(i);
    }
    // Written last, so that an interrupted generation is started over by the next run.
    std::ofstream(done, std::ios::binary) << "";
    return dir;
  }();
  return v;
}

std::vector<std::string> person_folders() {
  std::vector<std::string> out;
  DIR* d = ::opendir(vault().c_str());
  // The name is copied at once, as the next readdir may overwrite the entry. Entries need d_type
  // DT_DIR; DT_UNKNOWN, which some file systems report, is passed over.
  while (dirent* e = ::readdir(d))
    if (e->d_type == DT_DIR && e->d_name[0] != '.' && e->d_name[0] != '_') out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

// The floor of the scan: list the root, read every person's todo.md.
std::size_t floor_scan() {
  std::size_t n = 0;
  for (const auto& p : person_folders()) n += read_file(vault().string() + "/" + p + "/todo.md");
  return n;
}

// The root listing is inside the floor here, because the scan gets nothing but the vault path and
// has to find the persons itself.
void BM_ScanAllOpenTodos(benchmark::State& state) {
  paired(state, [] { benchmark::DoNotOptimize(floor_scan()); },
         [] { benchmark::DoNotOptimize(todos::scan_all_open_todos(vault())); });
}
BENCHMARK(BM_ScanAllOpenTodos)->Iterations(5)->Unit(benchmark::kMillisecond);

// One count per person, as the sidebar asks for them.
void BM_CountOpenTodos(benchmark::State& state) {
  // Listed once before the paired run, which keeps the listing, and a first generation of the
  // vault, out of both timed sides.
  const auto folders = person_folders();
  paired(state,
         [&] {
           std::size_t n = 0;
           for (const auto& p : folders) n += read_file(vault().string() + "/" + p + "/todo.md");
           benchmark::DoNotOptimize(n);
         },
         [&] {
           std::uint32_t n = 0;
           // Both sides walk the same list in the same order. Building the address from the folder
           // name is timed as part of the command.
           for (const auto& p : folders) {
             auto at = orvane::modules::vault::PersonAddress::from_args(p);
             n += *todos::count_open(vault(), *at, todos::SectionKind::Todo);
           }
           benchmark::DoNotOptimize(n);
         });
}
BENCHMARK(BM_CountOpenTodos)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
