#include "modules/vault/grants.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::vault {

namespace {

constexpr const char* kChosenFile = "chosen_vaults.json";

// One writer of the list at a time within the process.
std::mutex& chosen_mu() {
  static std::mutex mu;
  return mu;
}

// A target that may not exist yet: its folder's real path and its name.
std::string target_key(const fs::path& p) {
  if (!p.has_filename()) return {};
  std::string folder = vault_fs::real_path(p.parent_path().empty() ? fs::path(".") : p.parent_path());
  if (folder.empty()) return {};
  return folder + "/" + p.filename().string();
}

std::vector<std::string> read_chosen(const fs::path& file) {
  std::vector<std::string> out;
  auto text = vault_fs::read_text(file);
  if (!text || frontmatter::json_nesting_error(*text)) return out;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

void PageGrants::grant_file(const fs::path& p) {
  std::string r = vault_fs::real_path(p);
  if (r.empty()) return;
  std::lock_guard lock(mu_);
  files_.insert(std::move(r));
}

bool PageGrants::file_granted(const fs::path& p) const {
  std::string r = vault_fs::real_path(p);
  std::lock_guard lock(mu_);
  return !r.empty() && files_.contains(r);
}

void PageGrants::grant_save_target(const fs::path& p) {
  std::string k = target_key(p);
  if (k.empty()) return;
  std::lock_guard lock(mu_);
  save_targets_.insert(std::move(k));
}

bool PageGrants::save_target_granted(const fs::path& p) const {
  std::string k = target_key(p);
  std::lock_guard lock(mu_);
  return !k.empty() && save_targets_.contains(k);
}

void serve_page(const AppHandle& app, bool picked_uploads_only) {
  if (!app.managed<PageGrants>()) app.manage(std::make_shared<PageGrants>(picked_uploads_only));
}

std::shared_ptr<PageGrants> page_grants(const AppHandle& app) { return app.managed<PageGrants>(); }

void grant_picked_file(const AppHandle& app, const fs::path& p) {
  if (auto g = page_grants(app)) g->grant_file(p);
}

void grant_save_target(const AppHandle& app, const fs::path& p) {
  if (auto g = page_grants(app)) g->grant_save_target(p);
}

Status remember_chosen_folder(const AppHandle& app, const fs::path& folder) {
  std::string r = vault_fs::real_path(folder);
  if (r.empty()) return {};
  fs::path dir = ORVANE_TRY(app.app_data_dir());
  ORVANE_TRY(vault_fs::ensure_directory(dir));
  std::lock_guard lock(chosen_mu());
  auto chosen = read_chosen(dir / kChosenFile);
  for (const auto& c : chosen)
    if (c == r) return {};
  chosen.push_back(r);
  return frontmatter::write_file_atomic(dir / kChosenFile, nlohmann::json(chosen).dump(2) + "\n");
}

Status check_upload_source(const AppHandle& app, const std::string& source) {
  auto g = page_grants(app);
  if (!g || !g->picked_uploads_only() || g->file_granted(source)) return {};
  return fail(OrvaneError::validation("Source file '" + source + "' was not chosen in a file dialog or dropped"));
}

Status check_export_path(const AppHandle& app, const std::string& path, ExportAccess access) {
  auto g = page_grants(app);
  if (!g || !g->picked_uploads_only()) return {};
  if (access == ExportAccess::Write ? g->save_target_granted(path) : g->file_granted(path)) return {};
  return fail(OrvaneError::validation("Export file '" + path + "' was not chosen in the " +
                                      (access == ExportAccess::Write ? "save" : "open") + " dialog"));
}

Result<fs::path> root_to_change(const AppHandle& app, const std::optional<std::string>& vault_path) {
  auto root = ORVANE_TRY(get_reports_dir(app, vault_path));
  if (!page_grants(app) || !vault_path || vault_path->empty()) return root;
  std::string real = vault_fs::real_path(root);
  auto same = [&](const fs::path& p) { return !real.empty() && vault_fs::real_path(p) == real; };
  if (auto d = default_vault(app); d && same(*d)) return root;
  if (auto data = app.app_data_dir()) {
    std::lock_guard lock(chosen_mu());
    for (const auto& c : read_chosen(*data / kChosenFile))
      if (same(c)) return root;
  }
  return fail(OrvaneError::validation(
      "Files can only be deleted or renamed in the default vault, the --vault folder or a folder chosen in the "
      "folder dialog"));
}

}  // namespace orvane::modules::vault
