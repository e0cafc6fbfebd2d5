#pragma once
// A large synthetic vault for the benchmarks, made once and kept in a cache
// folder under the build tree.

#include <filesystem>

namespace orvane::bench {

struct VaultShape {
  int persons = 2000;
  int specialties = 3;
  int episodes = 2;
  int reports = 5;
};

// The vault for `shape` under `cache`, generated when no complete copy is
// there yet.
std::filesystem::path synthetic_vault(const std::filesystem::path& cache, const VaultShape& shape = {});

// A person folder name of the synthetic vault.
std::string synthetic_person(int index);

}  // namespace orvane::bench
