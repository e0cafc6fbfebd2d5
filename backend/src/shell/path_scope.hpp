#pragma once
// Where open_path and reveal_item_in_dir may reach, and whether a file is
// launched or only shown in its folder.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"

namespace orvane::shell {

// Folders the page may open things in: the app data folder (which holds the
// default vault), the `--vault` folder, folders the user picked in a folder
// dialog during this run, and a `vaultPath` the page names when that is an
// existing vault the page may use (the default vault, the `--vault` folder or
// one chosen in a folder dialog, in this run or an earlier one).
class PathGrants {
 public:
  void grant(const std::filesystem::path& folder);
  std::vector<std::filesystem::path> roots(const AppHandle& app, const std::optional<std::string>& vault_path) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::filesystem::path> granted_;
};

// The target with links resolved, when it exists and lies inside one of the
// roots (also resolved); else the refusal text.
Result<std::filesystem::path> confine(const std::string& path, const std::vector<std::filesystem::path>& roots);

enum class OpenAction { Launch, Reveal };
// Executables and desktop entries are shown in their folder, never started.
OpenAction open_action(const std::filesystem::path& resolved);

}  // namespace orvane::shell
