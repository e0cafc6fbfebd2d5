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

// The text below `base` (lexically normal, no trailing "/"), or none.
std::optional<std::string> rel_below(const std::string& given, const std::string& base) {
  if (base.empty() || given.size() <= base.size() || !given.starts_with(base)) return std::nullopt;
  if (base == "/") return given.substr(1);
  if (given[base.size()] != '/') return std::nullopt;
  return given.substr(base.size() + 1);
}

// A path with no ".." step, as the checks below want it: "." and empty
// steps dropped.
std::optional<std::string> plain_text(const std::string& path) {
  const fs::path p(path);
  if (!p.is_absolute()) return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return as_written(p);
}

}  // namespace

// Opens a CheckedPath's file, each way a kind of path is reached.
struct CheckedPathOpener {
  // Opened with O_NONBLOCK, so that a pipe at the name cannot hold a worker;
  // reads then block as usual.
  static constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

  static void settle(int fd) {
    if (fd < 0) return;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }

  static void reset(CheckedPath& c) {
    c.file_.reset();
    c.folder_.reset();
    c.error_ = 0;
    c.name_ = fs::path(c.text_).filename().native();
  }

  // The file named, as a caller other than the page gets it.
  static void open_named(CheckedPath& c, bool follow) {
    reset(c);
    const fs::path p(c.text_);
    const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    c.folder_.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (c.folder_.get() < 0 || c.name_.empty() || c.name_ == "." || c.name_ == "..") {
      c.error_ = c.folder_.get() < 0 ? errno : EISDIR;
      return;
    }
    c.file_.reset(::openat(c.folder_.get(), c.name_.c_str(), kRead | (follow ? 0 : O_NOFOLLOW)));
    if (c.file_.get() < 0) c.error_ = errno;
    settle(c.file_.get());
  }

  // `rel` below the open folder `dir`, no step of it a link. False for a
  // link on the way (or at the end); a step not made yet ends the walk with
  // nothing there, as nothing there can lead away.
  static bool open_below(CheckedPath& c, int dir, const std::string& rel) {
    reset(c);
    const std::size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    c.name_ = slash == std::string::npos ? rel : rel.substr(slash + 1);
    c.folder_ = vault_fs::open_beneath(dir, parent, O_RDONLY | O_DIRECTORY);
    if (c.folder_.get() < 0) {
      c.error_ = errno;
      return c.error_ == ENOENT || c.error_ == ENOTDIR;
    }
    c.file_.reset(::openat(c.folder_.get(), c.name_.c_str(), kRead | O_NOFOLLOW));
    if (c.file_.get() < 0) {
      c.error_ = errno;
      return c.error_ != ELOOP;
    }
    settle(c.file_.get());
    return true;
  }

  // Below the default vault or a chosen one.
  static bool vault_file(const AppHandle& app, CheckedPath& c) {
    auto given = plain_text(c.text_);
    if (!given) return false;
    struct Root {
      std::string text;
      bool bound;  // the default vault: reached through the folder it is bound to
    };
    std::vector<Root> roots;
    if (auto d = default_vault(app)) roots.push_back({d->native(), true});
    for (auto& chosen : chosen_folders(app)) roots.push_back({std::move(chosen), false});
    for (const auto& r : roots) {
      for (const std::string& base : {as_written(r.text), vault_fs::real_path(r.text)}) {
        auto rel = rel_below(*given, base);
        if (!rel) continue;
        // A chosen folder is kept as its real path: no link is on its way.
        platform::UniqueFd root = r.bound ? vault_fs::open_folder(r.text) : open_real_folder(r.text);
        if (root.get() < 0) {
          reset(c);
          c.error_ = errno;
          return c.error_ == ENOENT;  // a vault not made yet holds nothing
        }
        return open_below(c, root.get(), *rel);
      }
    }
    return false;
  }

  static platform::UniqueFd open_real_folder(const std::string& real) {
    platform::UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0 || real.size() < 2) return top;
    return vault_fs::open_beneath(top.get(), real.substr(1), O_PATH | O_DIRECTORY);
  }

  // One the user picked, judged by where what was opened lies.
  static bool granted(const PageGrants& g, CheckedPath& c) {
    reset(c);
    // Nothing is opened that was not granted by its name (a device may act
    // on being opened), and what was opened is judged again.
    if (!g.file_granted(c.text_)) return false;
    c.file_.reset(::open(c.text_.c_str(), kRead));
    if (c.file_.get() < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(c.file_.get(), &st) == 0 && S_ISREG(st.st_mode);
    if (!g.granted_real(vault_fs::path_of(c.file_.get()), regular)) return false;
    settle(c.file_.get());
    return true;
  }

  // Where the save dialog pointed: the folder it was in, as opened now.
  static bool save_target(const PageGrants& g, CheckedPath& c) {
    reset(c);
    const fs::path p(c.text_);
    if (c.name_.empty() || c.name_ == "." || c.name_ == "..") return false;
    const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    c.folder_.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (c.folder_.get() < 0) return false;
    if (!g.save_key_granted(vault_fs::path_of(c.folder_.get()) + "/" + c.name_)) return false;
    c.file_.reset(::openat(c.folder_.get(), c.name_.c_str(), kRead | O_NOFOLLOW));
    if (c.file_.get() < 0) c.error_ = errno;
    settle(c.file_.get());
    return true;
  }

  // One of our temporary recordings, or nothing at all under a recording's
  // name (a discarded take may be discarded twice).
  static bool temp_recording(CheckedPath& c) {
    if (!c.name_.starts_with(transcription::temp_files::kRecordingPrefix)) return false;
    auto given = plain_text(c.text_);
    auto folder = transcription::temp_files::temp_folder();
    if (!given || !folder) return false;
    platform::UniqueFd top(::open(folder->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0) return false;
    for (const std::string& base : {as_written(*folder), vault_fs::real_path(*folder)}) {
      auto rel = rel_below(*given, base);
      if (!rel) continue;
      if (!open_below(c, top.get(), *rel)) return false;
      if (c.file_.get() < 0) return c.error_ == ENOENT;
      c.temp_recording_ = ours(c.file_.get());
      return c.temp_recording_;
    }
    return false;
  }

  // A regular file of this user.
  static bool ours(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  }

  // For a caller other than the page: whether the file opened is one of
  // our temporary recordings, judged by where it lies.
  static bool is_temp_recording(const CheckedPath& c) {
    if (c.file_.get() < 0 || !c.name_.starts_with(transcription::temp_files::kRecordingPrefix)) return false;
    auto folder = transcription::temp_files::temp_folder();
    if (!folder) return false;
    const std::string temp = vault_fs::real_path(*folder);
    return rel_below(vault_fs::path_of(c.file_.get()), temp).has_value() && ours(c.file_.get());
  }
};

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
  return !r.empty() && granted_real(r, vault_fs::is_file(r));
}

bool PageGrants::granted_real(const std::string& r, bool regular) const {
  if (r.empty()) return false;
  std::lock_guard lock(mu_);
  if (files_.contains(r)) return true;
  for (const auto& f : folders_)
    if (r.size() > f.size() && r.starts_with(f) && (f == "/" || r[f.size()] == '/')) return regular;
  return false;
}

bool PageGrants::save_key_granted(const std::string& key) const {
  std::lock_guard lock(mu_);
  return save_targets_.contains(key);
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

CheckedPath::CheckedPath(const std::string& path) : text_(path) {
  // The last step is not followed if it is a link.
  CheckedPathOpener::open_named(*this, false);
  temp_recording_ = CheckedPathOpener::is_temp_recording(*this);
}

Result<CheckedPath> CheckedPath::check(const AppHandle& app, PathKinds kinds, std::string_view key,
                                       const std::string& path) {
  // The system would read the path only up to it: the check and the name
  // kept from the whole text would name two files.
  if (path.find('\0') != std::string::npos)
    return fail(OrvaneError::validation("Refused `" + std::string(key) + "`: the path contains a NUL character"));
  CheckedPath c;
  c.text_ = path;
  auto g = page_grants(app);
  using O = CheckedPathOpener;
  if (!g) {
    O::open_named(c, kinds.bits == static_cast<unsigned>(PathKind::GrantedFile));
    c.temp_recording_ = O::is_temp_recording(c);
    return c;
  }
  if (kinds.has(PathKind::VaultFile) && O::vault_file(app, c)) return c;
  if (kinds.has(PathKind::GrantedFile) && O::granted(*g, c)) return c;
  if (kinds.has(PathKind::SaveTarget) && O::save_target(*g, c)) return c;
  if (kinds.has(PathKind::TempRecording)) {
    O::reset(c);
    if (O::temp_recording(c)) return c;
  }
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
