/*
 * Decides which paths may be opened and how. PathGrants collects the allowed root folders, confine
 * resolves a requested path and accepts it only under one of them, and open_action then picks
 * launching or revealing for the resolved path. Both sides of the comparison are canonical, so
 * links and ".." are gone before it is made.
 */
#include "shell/path_scope.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "modules/vault/grants.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::shell {

namespace fs = std::filesystem;

void PathGrants::grant(const fs::path& folder) {
  std::error_code ec;
  fs::path c = fs::canonical(folder, ec);
  // A folder that cannot be resolved, or is not a directory, is ignored without an error.
  if (ec || !fs::is_directory(c, ec)) return;
  std::lock_guard lock(mu_);
  // Canonical form lets two spellings of one folder compare equal, so it is stored once.
  if (std::find(granted_.begin(), granted_.end(), c) == granted_.end()) granted_.push_back(c);
}

std::vector<fs::path> PathGrants::roots(const AppHandle& app, const std::optional<std::string>& vault_path) const {
  std::vector<fs::path> out;
  if (auto d = app.app_data_dir()) out.push_back(*d);
  if (app.state().default_vault) out.push_back(*app.state().default_vault);
  {
    // The mutex guards granted_ only, and is released before the file system work below.
    std::lock_guard lock(mu_);
    out.insert(out.end(), granted_.begin(), granted_.end());
  }
  // A vault the page names counts as it counts for every command: the
  // default vault, the `--vault` folder or one chosen in the folder dialog.
  if (vault_path && !vault_path->empty()) {
    std::error_code ec;
    fs::path v = fs::canonical(*vault_path, ec);
    if (!ec && modules::vault::check_root_rule(v.native()) && modules::vault::page_may_use_vault(app, v) &&
        fs::is_directory(v, ec))
      out.push_back(v);
  }
  return out;
}

namespace {
// Compares whole path components, not characters: "/a/bc" is not inside "/a/b", but "/a/b" itself
// and "/a/b/c" are.
bool inside(const fs::path& p, const fs::path& root) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}
}  // namespace

Result<fs::path> confine(const std::string& path, const std::vector<fs::path>& roots) {
  fs::path p(path);
  if (path.empty() || !p.is_absolute()) return fail(OrvaneError::validation("Path must be absolute: " + path));
  // The system would stop reading the path there.
  if (path.find('\0') != std::string::npos) return fail(OrvaneError::validation("Path must not contain a NUL character"));
  std::error_code ec;
  // canonical fails when the target does not exist, so a missing file is reported as an I/O error,
  // not as out of scope.
  fs::path resolved = fs::canonical(p, ec);
  if (ec) return fail(OrvaneError::from_io(ec));
  for (const auto& root : roots) {
    fs::path r = fs::canonical(root, ec);
    // Returns the resolved path, so the caller can act on exactly what was compared. A root that
    // cannot be resolved is skipped.
    if (!ec && inside(resolved, r)) return resolved;
  }
  return fail(OrvaneError::validation("Path is outside the vault and the app data folder: " + path));
}

OpenAction open_action(const fs::path& resolved) {
  std::error_code ec;
  auto st = fs::status(resolved, ec);
  // Directories must be settled before the permission test, since their exec bits mean search
  // access and would turn them into Reveal.
  if (ec || fs::is_directory(st)) return OpenAction::Launch;
  // Types whose usual handler runs them even without an exec bit.
  static constexpr std::string_view kRunnable[] = {".desktop", ".exe", ".msi", ".bat", ".cmd", ".com",
                                                   ".jar", ".appimage", ".run", ".sh", ".flatpakref"};
  std::string ext = resolved.extension().string();
  // Lower-casing makes "Setup.EXE" match ".exe"; the unsigned char parameter keeps negative char
  // values out of tolower.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto r : kRunnable)
    if (ext == r) return OpenAction::Reveal;
  using fs::perms;
  // One exec bit of the three is enough: mode 0644 launches, 0755 reveals.
  if ((st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
    return OpenAction::Reveal;
  return OpenAction::Launch;
}

}  // namespace orvane::shell
