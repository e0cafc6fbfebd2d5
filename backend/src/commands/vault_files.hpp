#pragma once
// File-system steps that the specialty and case commands share, beside the
// report store's helpers (modules::reports::vault_fs).

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace orvane::commands::vault_files {

namespace fs = std::filesystem;

// Anything is there, a dangling symbolic link included.
bool entry_exists(const fs::path& p);

// Path-segment checks of (value, label) pairs in order; the first failure.
Status check_segments(std::initializer_list<std::pair<std::string_view, std::string_view>> names);

// Names of the regular files of a folder (links followed), valid UTF-8 and
// not starting with ".", in byte order.
Result<std::vector<std::string>> list_visible_files(const fs::path& dir);

// Creates the folder and its missing parents unless something is there.
Status ensure_directory(const fs::path& p);

}  // namespace orvane::commands::vault_files
