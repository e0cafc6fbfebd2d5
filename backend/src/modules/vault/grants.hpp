#pragma once
// What the page (the window's bridge, `orvane serve`) may reach beyond the
// vault rules. `orvane invoke`, typed by the user, registers none of this and
// is bound by the vault rules alone.
//
// Every path argument of a command is declared with its kinds where the
// command is registered (bridge/dispatcher.hpp); the bridge refuses the
// page's value before the body runs unless it is one of them:
// - `vaultPath`: the default vault, the `--vault` folder or a folder the user
//   chose in a folder dialog; the chosen folders are kept in
//   "<application data folder>/chosen_vaults.json" across runs, a regular
//   file read never through a link, its entries held to the vault rule.
// - A vault file: below one of those vaults, no step below the vault a link.
// - A granted file: one a file dialog or a drop returned during this run, a
//   copy the page uploaded over `serve`, or a file under `serve --grant DIR`.
// - A save target: where the save dialog pointed during this run.
// - A temporary recording: one of the app's own, in its temporary folder.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "error.hpp"

namespace orvane::modules::vault {

// The kinds of path a command argument may name.
enum class PathKind : unsigned { VaultFile = 1, GrantedFile = 2, TempRecording = 4, SaveTarget = 8 };
struct PathKinds {
  unsigned bits = 0;
  constexpr PathKinds(PathKind k) : bits(static_cast<unsigned>(k)) {}  // NOLINT: one kind is a set
  constexpr explicit PathKinds(unsigned b) : bits(b) {}
  constexpr bool has(PathKind k) const { return (bits & static_cast<unsigned>(k)) != 0; }
};
constexpr PathKinds operator|(PathKinds a, PathKinds b) { return PathKinds(a.bits | b.bits); }
constexpr PathKinds operator|(PathKind a, PathKind b) { return PathKinds(a) | PathKinds(b); }

class PageGrants {
 public:
  void grant_file(const std::filesystem::path& p);
  // Every regular file below the folder (`serve --grant DIR`).
  void grant_folder(const std::filesystem::path& dir);
  bool file_granted(const std::filesystem::path& p) const;
  void grant_save_target(const std::filesystem::path& p);
  bool save_target_granted(const std::filesystem::path& p) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string> files_;  // real paths
  std::vector<std::string> folders_;  // real paths
  std::set<std::string> save_targets_;  // real folder + "/" + name: the file may not exist yet
};

// Commands of this application come from the page from now on.
void serve_page(const AppHandle& app);
// The page's grants; null when commands do not come from the page.
std::shared_ptr<PageGrants> page_grants(const AppHandle& app);

// A file the user picked or dropped: the page may upload it.
void grant_picked_file(const AppHandle& app, const std::filesystem::path& p);
// A path the save dialog returned: the page may write an export file there.
void grant_save_target(const AppHandle& app, const std::filesystem::path& p);
// Every file below `dir` is one the page may read or upload.
void grant_folder(const AppHandle& app, const std::filesystem::path& dir);

// A folder the user picked in a folder dialog, remembered for later runs. One
// no vault may be (the file-system root, the home folder or one above it: see
// check_root_rule) is refused with this text, which the dialog shows, and is
// not remembered.
inline constexpr std::string_view kNoVaultFolder =
    "Choose a folder of its own for the vault, not your home folder or a folder that holds it.";
Status remember_chosen_folder(const AppHandle& app, const std::filesystem::path& folder);

// For the page: a `vaultPath` naming another folder than the default vault,
// the `--vault` folder or a chosen one is refused ("The vault '<p>' is not
// ..."). A path the vault rules refuse passes here, for the command to
// answer with their error. Anything passes for other callers.
Status check_page_vault(const AppHandle& app, const std::optional<std::string>& vault_path);

// For the page: a path of none of `kinds` is refused ("Refused `<key>`: '<p>'
// is not ..."). Anything passes for other callers.
Status check_page_path(const AppHandle& app, PathKinds kinds, std::string_view key, const std::string& path);

// A vault the page may use: the default vault, the `--vault` folder or a
// folder chosen in the folder dialog (now or in an earlier run).
bool page_may_use_vault(const AppHandle& app, const std::filesystem::path& root);

}  // namespace orvane::modules::vault
