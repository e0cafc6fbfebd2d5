/*
 * Small file-system steps for other commands, each usable alone: an existence test, name checks, a
 * sorted listing and folder creation. The last three report failure through Status or Result.
 */
#include "commands/vault_files.hpp"

#include <sys/stat.h>

#include "commands/reports_paths.hpp"
#include "modules/reports/vault_fs.hpp"

namespace orvane::commands::vault_files {

namespace vault_fs = modules::reports::vault_fs;

bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

Status check_segments(std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  for (const auto& [value, label] : names)
    if (auto s = reports::validate_path_segment(value, label); !s) return s;
  return {};
}

Result<std::vector<std::string>> list_visible_files(const fs::path& dir) {
  int err = 0;
  auto entries = vault_fs::list(dir, &err);
  // The listing reports its cause through err, which is turned into an OrvaneError here.
  if (!entries) return fail(OrvaneError::from_errno(err));
  std::vector<std::string> names;
  for (auto& e : *entries)
    if (e.file && !e.raw.starts_with('.') && vault_fs::valid_utf8(e.raw)) names.push_back(std::move(e.raw));
  vault_fs::sort_bytes(names);
  return names;
}

Status ensure_directory(const fs::path& p) {
  if (vault_fs::exists(p)) return {};
  std::error_code ec;
  fs::create_directories(p, ec);
  // Only ec decides: create_directories also returns false, without an error, when the folder
  // already exists by then.
  if (ec) return fail(OrvaneError::from_io(ec));
  return {};
}

}  // namespace orvane::commands::vault_files
