#pragma once
// A small vault made inside a test, with its store.

#include <filesystem>
#include <string>
#include <string_view>

#include "modules/reports/storage.hpp"
#include "support/temp_dir.hpp"

namespace orvane::test_support {

struct Vault {
  TempDir dir;
  modules::reports::LocalReportStorage store = *modules::reports::LocalReportStorage::open(dir.path());

  std::filesystem::path path(std::string_view rel) const { return dir.path() / rel; }
  // Writes a file, making its folders.
  void put(std::string_view rel, std::string_view text) const {
    std::filesystem::create_directories(path(rel).parent_path());
    write_file(path(rel), text);
  }
  void mkdir(std::string_view rel) const { std::filesystem::create_directories(path(rel)); }
  std::string get(std::string_view rel) const { return read_file(path(rel)); }
  bool has(std::string_view rel) const { return std::filesystem::exists(std::filesystem::symlink_status(path(rel))); }
};

// The success or error of a result, its value dropped.
template <class T>
Status status_of(const Result<T>& r) {
  if (r) return {};
  return fail(r.error());
}

// A report with the given front-matter lines and body.
inline std::string report(std::string_view yaml, std::string_view body = "Body\n") {
  return "---\n" + std::string(yaml) + "---\n\n" + std::string(body);
}

}  // namespace orvane::test_support
