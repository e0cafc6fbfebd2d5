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
#include "platform/fs.hpp"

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
  // The same for a file whose real path is known (from what was opened).
  bool granted_real(const std::string& real, bool regular_file) const;
  void grant_save_target(const std::filesystem::path& p);
  bool save_target_granted(const std::filesystem::path& p) const;
  // "<real folder>/<name>" of a save target.
  bool save_key_granted(const std::string& key) const;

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

// A path argument resolved once, when the bridge checked it: the file it
// named is held open from then on, with the folder that holds it, so that
// the command reads, writes or removes that file and never looks the name up
// again, whatever is swapped in on the way meanwhile.
class CheckedPath {
 public:
  // The bridge's check. For the page, a path of none of `kinds` is refused
  // ("Refused `<key>`: '<p>' is not ..."): a vault file is opened below its
  // vault's folder with no step a link, a granted file is judged by where
  // what was opened lies, a save target by the folder opened. Other callers
  // get the file named (its last step never followed, unless the argument
  // takes only granted files: the user's own pick). A NUL in the path is
  // refused for every caller ("Refused `<key>`: the path contains a NUL
  // character").
  static Result<CheckedPath> check(const AppHandle& app, PathKinds kinds, std::string_view key,
                                   const std::string& path);
  // A path this process names itself (a test, the app's own call): opened
  // as for a caller that is not the page.
  CheckedPath(const std::string& path);  // NOLINT: the text is opened here
  CheckedPath(const char* path) : CheckedPath(std::string(path)) {}  // NOLINT

  // As given.
  const std::string& text() const { return text_; }
  // The file, open for reading; -1 when there was none, `open_error()`
  // telling why (ENOENT; ELOOP for a link at the last step).
  int fd() const { return file_.get(); }
  int open_error() const { return error_; }
  // The folder that held it when it was checked and its name there, to
  // create, replace or remove it; -1 when that folder could not be opened.
  int folder() const { return folder_.get(); }
  const std::string& name() const { return name_; }
  // One of the app's own temporary recordings (see temp_files).
  bool temp_recording() const { return temp_recording_; }

 private:
  CheckedPath() = default;
  std::string text_;
  platform::UniqueFd file_;
  int error_ = 0;
  platform::UniqueFd folder_;
  std::string name_;
  bool temp_recording_ = false;
  friend struct CheckedPathOpener;
};

// A vault the page may use: the default vault, the `--vault` folder or a
// folder chosen in the folder dialog (now or in an earlier run).
bool page_may_use_vault(const AppHandle& app, const std::filesystem::path& root);

}  // namespace orvane::modules::vault
