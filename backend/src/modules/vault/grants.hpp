#pragma once
// What the page (the window's bridge, `orvane serve`) may reach beyond the
// vault rules. `orvane invoke`, typed by the user, registers none of this and
// is bound by the vault rules alone.
//
// - Upload sources: files a file dialog or a drop returned during this run.
// - Export files: written only where the save dialog pointed during this run,
//   read only from files the open dialog returned.
// - Deletes and renames: only in the default vault, the `--vault` folder or a
//   folder the user chose in a folder dialog; the chosen folders are kept in
//   "<application data folder>/chosen_vaults.json" across runs.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app.hpp"
#include "error.hpp"

namespace orvane::modules::vault {

class PageGrants {
 public:
  explicit PageGrants(bool picked_uploads_only) : picked_uploads_only_(picked_uploads_only) {}
  // False where no dialog or drop can pick a file (`orvane serve`).
  bool picked_uploads_only() const { return picked_uploads_only_; }
  void grant_file(const std::filesystem::path& p);
  bool file_granted(const std::filesystem::path& p) const;
  void grant_save_target(const std::filesystem::path& p);
  bool save_target_granted(const std::filesystem::path& p) const;

 private:
  const bool picked_uploads_only_;
  mutable std::mutex mu_;
  std::set<std::string> files_;  // real paths
  std::set<std::string> save_targets_;  // real folder + "/" + name: the file may not exist yet
};

// Commands of this application come from the page from now on; uploads only
// of picked files unless told otherwise.
void serve_page(const AppHandle& app, bool picked_uploads_only = true);
// The page's grants; null when commands do not come from the page.
std::shared_ptr<PageGrants> page_grants(const AppHandle& app);

// A file the user picked or dropped: the page may upload it.
void grant_picked_file(const AppHandle& app, const std::filesystem::path& p);
// A path the save dialog returned: the page may write an export file there.
void grant_save_target(const AppHandle& app, const std::filesystem::path& p);

// A folder the user picked in a folder dialog, remembered for later runs.
Status remember_chosen_folder(const AppHandle& app, const std::filesystem::path& folder);

// Refused ("Source file '<p>' was not chosen in a file dialog or dropped")
// for the page unless granted; anything passes for other callers.
Status check_upload_source(const AppHandle& app, const std::string& source);

// The page may write an export file only to a save-dialog target and read one
// only from a picked file (refused: "Export file '<p>' was not chosen in the
// save dialog" / "... open dialog"); anything passes for other callers.
enum class ExportAccess { Write, Read };
Status check_export_path(const AppHandle& app, const std::string& path, ExportAccess access);

}  // namespace orvane::modules::vault
