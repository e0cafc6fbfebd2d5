#include "modules/vault/grants.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "bounded_json.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/transcription/temp_files.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"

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

// Far more folders than anyone chooses.
constexpr std::size_t kMaxChosenBytes = 1 << 20;

// The list as a regular file of its own: a link at its name (to a file the
// page can write, say) or anything else there is no list.
std::optional<std::string> read_list_file(const fs::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxChosenBytes)
    return std::nullopt;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// The entries that are folders a vault may be; whatever else the file holds
// (written by another program, or by an older version) counts for nothing.
std::vector<std::string> read_chosen(const fs::path& file) {
  std::vector<std::string> out;
  auto text = read_list_file(file);
  if (!text) return out;
  auto j = bounded_json::parse(*text);
  if (!j || !j->is_array()) return out;
  for (const auto& v : *j)
    if (v.is_string() && check_root_rule(v.get_ref<const std::string&>())) out.push_back(v.get<std::string>());
  return out;
}

// The chosen folders, read at each use: another window may have added one.
std::vector<std::string> chosen_folders(const AppHandle& app) {
  auto data = app.app_data_dir();
  if (!data) return {};
  std::lock_guard lock(chosen_mu());
  return read_chosen(*data / kChosenFile);
}

std::string as_written(const fs::path& p) {
  std::string s = p.lexically_normal().native();
  while (s.size() > 1 && s.ends_with('/')) s.pop_back();
  return s;
}

// `p` lies below a vault the page may use, and no step below the vault is a
// link (a step not made yet ends the walk: nothing there can lead away).
bool in_page_vault(const AppHandle& app, const std::string& path) {
  const fs::path p(path);
  if (!p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  const std::string given = as_written(p);
  std::vector<std::string> roots;
  if (auto d = default_vault(app)) roots.push_back(d->native());
  for (auto& c : chosen_folders(app)) roots.push_back(std::move(c));
  for (const auto& r : roots) {
    for (const std::string& base : {as_written(r), vault_fs::real_path(r)}) {
      if (base.empty() || given.size() <= base.size() || !given.starts_with(base) ||
          (base != "/" && given[base.size()] != '/'))
        continue;
      fs::path at(base);
      for (const auto& step : fs::path(given.substr(base.size())).relative_path()) {
        at /= step;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return errno == ENOENT;
        if (S_ISLNK(st.st_mode)) return false;
      }
      return true;
    }
  }
  return false;
}

// One of our temporary recordings, or nothing at all under a recording's name
// (a discarded take may be discarded twice).
bool temp_recording_or_none(const std::string& path) {
  if (transcription::temp_files::ensure_recording(path)) return true;
  struct stat st {};
  return fs::path(path).filename().native().starts_with(transcription::temp_files::kRecordingPrefix) &&
         ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

void PageGrants::grant_file(const fs::path& p) {
  std::string r = vault_fs::real_path(p);
  if (r.empty()) return;
  std::lock_guard lock(mu_);
  files_.insert(std::move(r));
}

void PageGrants::grant_folder(const fs::path& dir) {
  std::string r = vault_fs::real_path(dir);
  if (r.empty()) return;
  std::lock_guard lock(mu_);
  folders_.push_back(std::move(r));
}

bool PageGrants::file_granted(const fs::path& p) const {
  std::string r = vault_fs::real_path(p);
  if (r.empty()) return false;
  std::lock_guard lock(mu_);
  if (files_.contains(r)) return true;
  for (const auto& f : folders_)
    if (r.size() > f.size() && r.starts_with(f) && (f == "/" || r[f.size()] == '/')) return vault_fs::is_file(r);
  return false;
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

void serve_page(const AppHandle& app) {
  if (!app.managed<PageGrants>()) app.manage(std::make_shared<PageGrants>());
}

std::shared_ptr<PageGrants> page_grants(const AppHandle& app) { return app.managed<PageGrants>(); }

void grant_picked_file(const AppHandle& app, const fs::path& p) {
  if (auto g = page_grants(app)) g->grant_file(p);
}

void grant_save_target(const AppHandle& app, const fs::path& p) {
  if (auto g = page_grants(app)) g->grant_save_target(p);
}

void grant_folder(const AppHandle& app, const fs::path& dir) {
  if (auto g = page_grants(app)) g->grant_folder(dir);
}

Status remember_chosen_folder(const AppHandle& app, const fs::path& folder) {
  if (!check_root_rule(folder.native())) return fail(OrvaneError::validation(std::string(kNoVaultFolder)));
  std::string r = vault_fs::real_path(folder);
  if (r.empty()) return {};
  if (!check_root_rule(r)) return fail(OrvaneError::validation(std::string(kNoVaultFolder)));
  fs::path dir = ORVANE_TRY(app.app_data_dir());
  ORVANE_TRY(vault_fs::ensure_directory(dir));
  std::lock_guard lock(chosen_mu());
  auto chosen = read_chosen(dir / kChosenFile);
  for (const auto& c : chosen)
    if (c == r) return {};
  chosen.push_back(r);
  return frontmatter::write_file_atomic(dir / kChosenFile, nlohmann::json(chosen).dump(2) + "\n");
}

namespace {

// `root`, which led to the folder at `real` (empty: none there yet), is one
// of the page's vaults.
bool may_use(const AppHandle& app, const fs::path& root, const std::string& real) {
  // A folder not made yet is known by its name alone.
  auto same = [&](const fs::path& p) {
    if (!real.empty()) return vault_fs::real_path(p) == real;
    return as_written(p) == as_written(root);
  };
  if (auto d = default_vault(app); d && same(*d)) return true;
  for (const auto& c : chosen_folders(app))
    if (same(c)) return true;
  return false;
}

OrvaneError not_chosen(const fs::path& root) {
  return OrvaneError::validation("The vault '" + root.string() +
                                 "' is not the default vault, the --vault folder or a folder chosen in the "
                                 "folder dialog");
}

}  // namespace

bool page_may_use_vault(const AppHandle& app, const fs::path& root) {
  return may_use(app, root, vault_fs::real_path(root));
}

Status bind_vault_root(const AppHandle& app, const fs::path& root) {
  const bool page = page_grants(app) != nullptr;
  return vault_fs::bind_root(root, [&](const std::string& real) -> Status {
    if (!real.empty() && vault_fs::holds_home(real))
      return fail(OrvaneError::validation(
          "Vault path must not be the file-system root, the home folder or a folder above it"));
    // Judged by the folder opened, which is what the command then works in.
    if (page && !may_use(app, root, real)) return fail(not_chosen(root));
    return {};
  });
}

Status check_page_vault(const AppHandle& app, const std::optional<std::string>& vault_path) {
  if (!page_grants(app) || !vault_path || vault_path->empty()) return {};
  auto root = get_reports_dir(app, vault_path);
  if (root || root.error() != not_chosen(*vault_path)) return {};
  return fail(root.error());
}

Status check_page_path(const AppHandle& app, PathKinds kinds, std::string_view key, const std::string& path) {
  auto g = page_grants(app);
  if (!g) return {};
  if (kinds.has(PathKind::VaultFile) && in_page_vault(app, path)) return {};
  if (kinds.has(PathKind::GrantedFile) && g->file_granted(path)) return {};
  if (kinds.has(PathKind::SaveTarget) && g->save_target_granted(path)) return {};
  if (kinds.has(PathKind::TempRecording) && temp_recording_or_none(path)) return {};
  std::string what;
  auto add = [&](PathKind k, const char* text) {
    if (!kinds.has(k)) return;
    if (!what.empty()) what += " or ";
    what += text;
  };
  add(PathKind::VaultFile, "a file in one of your vaults");
  add(PathKind::GrantedFile, "a file you picked or dropped");
  add(PathKind::TempRecording, "a temporary recording of this app");
  add(PathKind::SaveTarget, "a place you chose in the save dialog");
  return fail(OrvaneError::validation("Refused `" + std::string(key) + "`: '" + path + "' is not " + what));
}

Result<fs::path> root_to_change(const AppHandle& app, const std::optional<std::string>& vault_path) {
  return get_reports_dir(app, vault_path);
}

}  // namespace orvane::modules::vault
