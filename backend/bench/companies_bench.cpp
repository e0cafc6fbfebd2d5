// The list of every organisation against its floors: a pass that lists the
// same folder and reads the same files with bare system calls, on one thread
// (the budget) and on every core (printed).
#include <benchmark/benchmark.h>

#include "read_floor.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/dispatcher.hpp"
#include "commands/companies.hpp"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

using orvane::bench::floor_listing;
using orvane::bench::paired;

constexpr int kCompanies = 2000;

// Written once through the organisation writer, so the files have its own form.
const fs::path& vault() {
  static const fs::path v = [] {
    fs::path dir = fs::path(ORVANE_BENCH_CACHE) / "companies-2k";
    if (fs::exists(dir / ".complete")) return dir;
    fs::remove_all(dir);
    std::vector<commands::companies::CompanyMetadata> list;
    for (int i = 0; i < kCompanies; ++i) {
      commands::companies::CompanyMetadata c;
      c.name = (i % 3 ? "Bedrijf " : "Zorg Noord ") + std::to_string(i);
      c.organization_type = static_cast<commands::companies::OrganizationType>(i % 3);
      c.deadline_hours = 48;
      c.departments = std::vector<commands::companies::DepartmentNode>{
          {"Logistiek", {{"Magazijn", {}}, {"Transport", {}}}}, {"Kantoor", {}}};
      c.contact = commands::companies::OrganizationContact{"030 123 4567", "info@example.nl", "Hoofdstraat 1",
                                                           "3511 AB", "Utrecht", "https://example.nl",
                                                           std::nullopt, std::nullopt};
      if (i % 3 == 2) {
        c.care_types = std::vector<std::string>{"fysiotherapie", "psycholoog"};
        c.professionals = std::vector<commands::companies::CaregiverProfessional>{
            {"p-" + std::to_string(i), "Dr. A. de Vries", std::nullopt, "psycholoog", "12345678901",
             std::vector<std::string>{"burn-out"}, std::nullopt, std::nullopt, true, std::nullopt}};
      }
      c.notes = "Contactpersoon: mevrouw Jansen.\nBellen voor 10 uur.";
      list.push_back(std::move(c));
    }
    if (!commands::companies::write_companies_file(dir, list)) std::abort();
    std::ofstream(dir / ".complete") << "";
    return dir;
  }();
  return v;
}

void BM_AllCompanies(benchmark::State& state) {
  bridge::CommandTable table;
  commands::companies::register_commands(table);
  const auto* entry = table.find("get_all_companies");
  AppHandle app;
  bridge::Reply last{false, nullptr, std::nullopt};
  auto command = [&] {
    bridge::CommandMessage m{"get_all_companies", {{"vaultPath", vault().string()}}, nullptr, app};
    last = entry->handler(m);
    benchmark::DoNotOptimize(last);
  };
  const std::string folder = (vault() / "_meta" / "companies").string();
  auto floor = [&] { benchmark::DoNotOptimize(floor_listing(folder, "")); };
  auto all_cores = [&, threads = orvane::bench::all_cores()] {
    benchmark::DoNotOptimize(floor_listing(folder, "", threads));
  };
  paired(state, floor, all_cores, command, "command", 1.3);
  if (!last.ok || bridge::reply_value(last).size() != kCompanies) std::abort();
}
BENCHMARK(BM_AllCompanies)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
