// Reading the front matter of a typical person.md and of a report, per file,
// against reading the same bytes: the vault index and the report lists cost
// about this per file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/records.hpp"

namespace fm = orvane::modules::frontmatter;
namespace fs = std::filesystem;

namespace {

const char* kPerson = R"(---
person_id: 7c9e6679-7425-40de-944b-e07fc1f90ae7
name: Jan de Vries
date_of_birth: 1971-03-14
companies:
- name: Acme Logistics B.V.
  department: Warehouse North
  start_date: 2019-04-01
  active: true
  relationship: employed
- name: Arbodienst Midden
  active: true
  relationship: professional
treaters:
- organization: Fysio Centrum
  professional_name: M. Jansen
  care_type: physiotherapy
person_roles:
- client
created_at: 1718000000
last_name: Vries
gender: male
job_title: Order picker
appointment_datetime: 2024-06-05T14:30
phone: "+31 6 12345678"
email: jan.devries@example.org
address: Kerkstraat 12, 3511 AB Utrecht
---

Back complaints since March; works part-time.
)";

std::string report_text() {
  std::string s = R"(---
id: 2f1b7c1e-3f7a-4d2e-9a51-0c9f5d1e2b3a
type: consultation
title: Consultation
patient: Jan de Vries (1971-03-14)
specialty: Occupational Medicine
episode: Episode_2024-03-01
created_at: 1718000000
updated_at: 1718003600
date_formatted: 2024-06-05 14:30
author_specialty: Occupational Medicine
author_name: Dr. A. Bakker
status: ready_for_review
appointment_datetime: 2024-06-05T14:30
module: core
prompt_hash: sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
model_profile: Daily notes (anthropic/claude-model)
hours_limitation:
  applies: true
  hours_per_day: 4.0
  reason: Back pain
work_resumption:
  schedule:
  - day: week 1
    hours: 2.0
  - day: week 2
    hours: 4.0
  full_day_hours: 8.0
limitations:
- description: No lifting above 10 kg
work_capacity_parsed_at: 2024-06-05T15:00
---

)";
  for (int i = 0; i < 60; ++i)
    s += "## Section " + std::to_string(i) + "\n\nThe employee reports steady progress; lifting is still limited.\n\n";
  return s;
}

struct Files {
  fs::path dir = fs::temp_directory_path() / ("orvane-bench-" + std::to_string(::getpid()));
  fs::path person = dir / "person.md";
  fs::path report = dir / "report.md";
  Files() {
    fs::create_directories(dir);
    std::ofstream(person, std::ios::binary) << kPerson;
    std::ofstream(report, std::ios::binary) << report_text();
  }
  ~Files() { fs::remove_all(dir); }
};

const Files& files() {
  static const Files f;
  return f;
}

std::string read_bytes(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  std::string out;
  char buf[16384];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

void set_bytes(benchmark::State& state, const fs::path& p) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(p)));
}

}  // namespace

static void BM_ReadBytes_Person(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_bytes(files().person));
  set_bytes(state, files().person);
}
BENCHMARK(BM_ReadBytes_Person);

// As the vault index reads person.md: into an untyped value.
static void BM_ReadFrontmatter_Person(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fm::read_frontmatter<nlohmann::ordered_json>(files().person));
  set_bytes(state, files().person);
}
BENCHMARK(BM_ReadFrontmatter_Person);

// The same into the module's own tree, without the JSON value.
static void BM_ReadFrontmatterNode_Person(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fm::read_frontmatter<fm::Node>(files().person));
  set_bytes(state, files().person);
}
BENCHMARK(BM_ReadFrontmatterNode_Person);

static void BM_ReadBytes_Report(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_bytes(files().report));
  set_bytes(state, files().report);
}
BENCHMARK(BM_ReadBytes_Report);

// As the report lists read a report: split, then the header into its record.
static void BM_ReadFrontmatter_Report(benchmark::State& state) {
  for (auto _ : state) {
    auto text = read_bytes(files().report);
    auto split = fm::split_fences(text);
    benchmark::DoNotOptimize(orvane::modules::reports::parse_report_frontmatter(split->yaml));
  }
  set_bytes(state, files().report);
}
BENCHMARK(BM_ReadFrontmatter_Report);

// Where the time goes: the YAML reader alone on the person's front matter.
static void BM_ParseYaml_Person(benchmark::State& state) {
  auto text = read_bytes(files().person);
  auto yaml = fm::split_fences(text)->yaml;
  for (auto _ : state) benchmark::DoNotOptimize(fm::parse_yaml(yaml));
}
BENCHMARK(BM_ParseYaml_Person);
