#include "modules/vault/vault_fs.hpp"

#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace orvane::modules::vault::vault_fs {

namespace {

std::string fmt_errno(int e) { return OrvaneError::from_errno(e).text(); }

// ---- vault roots

struct Root {
  std::string given;  // lexically normal, no trailing "/"
  std::string real;   // its real path once it exists
};

struct Roots {
  std::mutex mu;
  std::vector<Root> list;
};

Roots& roots() {
  static Roots r;
  return r;
}

// No "." or ".." step, no empty step, no trailing "/": already as normal as
// lexically_normal would leave it, which is costly on every open of a walk.
bool plain_absolute(std::string_view s) {
  if (s.size() < 2 || s.front() != '/' || s.back() == '/') return false;
  for (std::size_t at = 0; at < s.size();) {
    std::size_t next = s.find('/', at + 1);
    std::string_view step = s.substr(at + 1, (next == std::string_view::npos ? s.size() : next) - at - 1);
    if (step.empty() || step == "." || step == "..") return false;
    if (next == std::string_view::npos) break;
    at = next;
  }
  return true;
}

std::string trimmed(const fs::path& p) {
  if (plain_absolute(p.native())) return p.native();
  std::string s = p.lexically_normal().native();
  while (s.size() > 1 && s.ends_with('/')) s.pop_back();
  return s;
}

bool below(std::string_view path, std::string_view root) {
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || root == "/" || path[root.size()] == '/';
}

// The real folder of the vault holding `p` (the innermost registered root);
// empty when `p` lies under none.
std::string root_of(const fs::path& p) {
  if (!p.is_absolute()) return {};
  std::string path = trimmed(p);
  auto& r = roots();
  std::lock_guard lock(r.mu);
  Root* best = nullptr;
  for (auto& root : r.list)
    if (below(path, root.given) && (!best || root.given.size() > best->given.size())) best = &root;
  if (!best) return {};
  if (best->real.empty()) best->real = real_path(best->given);
  // A root not made yet holds nothing to follow.
  return best->real.empty() ? best->given : best->real;
}

// The real path of `p`, or of its nearest existing ancestor.
std::string real_of_existing(fs::path p) {
  for (;;) {
    std::string r = real_path(p.native());
    if (!r.empty()) return r;
    if (!p.has_relative_path()) return p.native();
    p = p.parent_path();
  }
}

// The real path an open descriptor stands for lies inside `root`.
bool fd_inside(int fd, const std::string& root) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link, buf, sizeof buf);
  return n > 0 && static_cast<std::size_t>(n) < sizeof buf && below(std::string_view(buf, static_cast<std::size_t>(n)), root);
}

constexpr int kUnsettled = -2;

// A path lexically below the vault's real folder whose every step is a plain
// folder lies inside it as written: one call settles where it leads and opens
// it, where resolving it step by step costs a call per step. Gives the
// descriptor, -1 with errno when there is nothing to open, or kUnsettled (a
// link on the way, no such call, not below the root) for the long way.
int open_plain_below(const fs::path& p, const std::string& root, int flags) {
  if (root.empty() || !below(trimmed(p), root)) return kUnsettled;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, p.c_str(), &how, sizeof how));
  if (fd >= 0) return fd;
  if (errno == ELOOP || errno == ENOSYS || errno == EINVAL || errno == EPERM || errno == EXDEV) return kUnsettled;
  return -1;
}

bool inside(const fs::path& p, Access access) {
  std::string root = root_of(p);
  if (root.empty()) return true;
  const fs::path& start = access == Access::Read ? p : p.parent_path();
  if (int fd = open_plain_below(start, root, O_PATH); fd >= 0) {
    ::close(fd);
    return true;
  }
  const std::string existing = real_of_existing(start);
  if (below(existing, root)) return true;
  // A vault not made yet holds nothing that could lead elsewhere.
  return below(root, existing) && real_path(root).empty();
}

bool stat_ok(const fs::path& p, struct stat& st) {
  int fd = open_plain_below(p, root_of(p), O_PATH);
  if (fd == -1) return false;
  if (fd >= 0) {
    bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok;
  }
  return inside(p, Access::Read) && ::stat(p.c_str(), &st) == 0;
}

OrvaneError outside_error(const fs::path& p) {
  return OrvaneError::validation("Path leads outside the vault: " + p.string());
}

}  // namespace

std::string real_path(const fs::path& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return {};
  std::string out(r);
  std::free(r);
  return out;
}

void register_root(const fs::path& root) {
  if (!root.is_absolute()) return;
  std::string given = trimmed(root);
  auto& r = roots();
  std::lock_guard lock(r.mu);
  for (const auto& known : r.list)
    if (known.given == given) return;
  r.list.push_back({given, real_path(given)});
}

Status confine(const fs::path& p, Access access) {
  if (!inside(p, access)) return fail(outside_error(p));
  return {};
}

bool exists(const fs::path& p) {
  struct stat st;
  return stat_ok(p, st);
}

bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_dir(const fs::path& p) {
  struct stat st;
  return stat_ok(p, st) && S_ISDIR(st.st_mode);
}

bool is_file(const fs::path& p) {
  struct stat st;
  return stat_ok(p, st) && S_ISREG(st.st_mode);
}

std::string name_text(const fs::path& name) { return text::replace_invalid_utf8(name.native()); }

namespace {

// A buffer of this thread, made on first use: a static array in thread
// storage is zeroed at the start of every thread, the main one included,
// whether it reads anything or not.
template <std::size_t Size, int Use>
char* thread_buffer() {
  static thread_local std::unique_ptr<char[]> buf;
  if (!buf) buf = std::make_unique_for_overwrite<char[]>(Size);
  return buf.get();
}

Result<std::string> read_fd(int fd) {
  if (fd < 0) return fail(OrvaneError::from_errno(errno));
  platform::UniqueFd f(fd);
  // Reports are small: one buffer per thread, one copy into the result.
  constexpr std::size_t kSize = 1 << 16;
  char* buf = thread_buffer<kSize, 0>();
  std::string out;
  for (;;) {
    ssize_t n = ::read(f.get(), buf, kSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(OrvaneError::from_errno(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (!valid_utf8(out)) return fail(OrvaneError::file_read("stream did not contain valid UTF-8"));
  return out;
}

}  // namespace

std::optional<std::vector<Entry>> list(const fs::path& dir, int* err) {
  auto d = Dir::open(dir, err);
  if (!d) return std::nullopt;
  return d->entries();
}

namespace {

// The entries of an open folder read straight with getdents64: no stream
// allocation and no extra calls per folder.
std::vector<Entry> entries_of_fd(int fd, bool rewind, const std::string& root) {
  struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };
  std::vector<Entry> out;
  if (rewind && ::lseek(fd, 0, SEEK_SET) != 0) return out;
  constexpr std::size_t kSize = 32768;
  char* buf = thread_buffer<kSize, 1>();  // aligned as new[] aligns, beyond the entries' 8
  std::size_t not_text = 0;
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf, kSize);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* e = reinterpret_cast<linux_dirent64*>(buf + off);
      off += e->d_reclen;
      std::string_view raw = e->d_name;
      if (raw == "." || raw == "..") continue;
      // Two such names would show as one, and no command could name either.
      if (!valid_utf8(raw)) {
        ++not_text;
        continue;
      }
      Entry en;
      unsigned char t = e->d_type;
      if (t == DT_UNKNOWN && !root.empty()) {
        struct stat lst;
        if (::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) t = DT_LNK;
      }
      if (t == DT_DIR) en.dir = true;
      else if (t == DT_REG) en.file = true;
      else if (t == DT_LNK || t == DT_UNKNOWN) {
        if (t == DT_LNK && !root.empty()) {
          int target = ::openat(fd, e->d_name, O_PATH | O_CLOEXEC);
          bool ok = target >= 0 && fd_inside(target, root);
          if (target >= 0) ::close(target);
          if (!ok) continue;  // leads outside the vault (or nowhere)
        }
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) != 0) {
          if (t == DT_UNKNOWN) continue;
        } else {
          en.dir = S_ISDIR(st.st_mode);
          en.file = S_ISREG(st.st_mode);
        }
      }
      en.raw = std::string(raw);
      en.name = en.raw;
      out.push_back(std::move(en));
    }
  }
  if (not_text > 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char where[PATH_MAX];
    ssize_t n = ::readlink(link, where, sizeof where - 1);
    where[n > 0 ? n : 0] = 0;
    std::fprintf(stderr, "[orvane-vault] skipped %zu name(s) that are not valid UTF-8 in %s\n", not_text,
                 n > 0 ? where : "a folder");
  }
  return out;
}

}  // namespace

std::optional<Dir> Dir::open(const fs::path& p, int* err) {
  std::string root = root_of(p);
  if (int fd = open_plain_below(p, root, O_RDONLY | O_DIRECTORY); fd != kUnsettled) {
    if (fd >= 0) return Dir(fd, std::move(root));
    if (err) *err = errno;
    return std::nullopt;
  }
  if (!inside(p, Access::Read)) {
    if (err) *err = EACCES;
    return std::nullopt;
  }
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return Dir(fd, root_of(p));
}

// Opens `rel` below this folder. Inside a vault a link on the way is
// followed only when it lands inside the vault (EACCES otherwise); the
// common case, no link at all, costs the one call.
int Dir::open_below(const std::string& rel, int flags, int* err) const {
  int fd = -1;
  if (!root_.empty()) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, fd_, rel.c_str(), &how, sizeof how));
    if (fd >= 0) return fd;
    if (errno != ELOOP && errno != ENOSYS && errno != EINVAL && errno != EPERM) {
      if (err) *err = errno;
      return -1;
    }
  }
  fd = ::openat(fd_, rel.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return -1;
  }
  if (!root_.empty() && !fd_inside(fd, root_)) {
    ::close(fd);
    if (err) *err = EACCES;
    return -1;
  }
  return fd;
}

std::optional<Dir> Dir::sub(const std::string& rel, int* err) const {
  int fd = open_below(rel, O_RDONLY | O_DIRECTORY, err);
  if (fd < 0) return std::nullopt;
  return Dir(fd, root_);
}

std::vector<Entry> Dir::entries() const {
  bool again = listed_;
  listed_ = true;
  return entries_of_fd(fd_, again, root_);
}

Result<std::string_view> Dir::read_view(const std::string& name) const {
  int e = 0;
  int fd = open_below(name, O_RDONLY, &e);
  if (fd < 0) return fail(OrvaneError::from_errno(e));
  platform::UniqueFd f(fd);
  static thread_local std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  for (;;) {
    if (total == buf.size()) buf.resize(buf.size() * 2);
    ssize_t n = ::read(fd, buf.data() + total, buf.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(OrvaneError::from_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  std::string_view text(buf.data(), total);
  if (!valid_utf8(text)) return fail(OrvaneError::file_read("stream did not contain valid UTF-8"));
  return text;
}

Result<std::string> Dir::read_text(const std::string& name) const {
  int e = 0;
  int fd = open_below(name, O_RDONLY, &e);
  if (fd < 0) return fail(OrvaneError::from_errno(e));
  return read_fd(fd);
}

bool Dir::exists(const std::string& name) const {
  struct stat st;
  if (root_.empty()) return ::fstatat(fd_, name.c_str(), &st, 0) == 0;
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  int fd = open_below(name, O_PATH, nullptr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    listed_ = o.listed_;
    root_ = std::move(o.root_);
    o.fd_ = -1;
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> read_text(const fs::path& p) {
  if (int fd = open_plain_below(p, root_of(p), O_RDONLY); fd != kUnsettled) return read_fd(fd);
  ORVANE_TRY(confine(p, Access::Read));
  return read_fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
}

std::string_view extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool has_md_extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

std::string errno_text(int e) { return fmt_errno(e); }

void sort_bytes(std::vector<std::string>& names) { std::sort(names.begin(), names.end()); }

namespace {

// Empties and removes the folder `name` of `parent_fd`, never leaving it
// through a link: each level is opened with O_NOFOLLOW relative to its parent.
int remove_at(int parent_fd, const char* name) {
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(parent_fd, name, 0) == 0 ? 0 : errno;
    return errno;
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int err = 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  for (const auto& n : names) {
    struct stat st;
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      err = errno;
      break;
    }
    int r = S_ISDIR(st.st_mode) ? remove_at(fd, n.c_str())
                                : (::unlinkat(fd, n.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno);
    if (r != 0) {
      err = r;
      break;
    }
  }
  ::closedir(d);
  if (err) return err;
  return ::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

bool holds_home(const fs::path& p) {
  if (!p.is_absolute()) return false;
  std::string at = real_path(p);
  if (at.empty()) at = trimmed(p);
  if (at == "/") return true;
  std::vector<std::string> homes;
  if (const char* h = std::getenv("HOME"); h && *h == '/') homes.emplace_back(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') homes.emplace_back(pw->pw_dir);
  for (const auto& h : homes)
    for (const std::string& home : {real_path(h), trimmed(h)})
      if (!home.empty() && below(home, at)) return true;
  return false;
}

Status remove_tree_nofollow(const fs::path& dir) {
  if (!inside(dir, Access::Change)) return fail(OrvaneError::delete_error(outside_error(dir).text()));
  std::error_code ec;
  if (const fs::path whole = fs::absolute(dir, ec); ec || holds_home(whole))
    return fail(OrvaneError::delete_error("Refused to delete " + dir.string() + ": it holds the home folder"));
  fs::path parent = dir.parent_path();
  if (parent.empty()) parent = ".";
  platform::UniqueFd pfd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (pfd.get() < 0) return fail(OrvaneError::delete_error(fmt_errno(errno)));
  int err = remove_at(pfd.get(), dir.filename().c_str());
  if (err) return fail(OrvaneError::delete_error(fmt_errno(err)));
  return {};
}

Result<std::vector<std::string>> list_visible_files(const fs::path& dir) {
  int err = 0;
  auto entries = list(dir, &err);
  if (!entries) return fail(OrvaneError::from_errno(err));
  std::vector<std::string> names;
  for (auto& e : *entries)
    if (e.file && !e.raw.starts_with('.') && valid_utf8(e.raw)) names.push_back(std::move(e.raw));
  sort_bytes(names);
  return names;
}

int rename_noreplace(const fs::path& from, const fs::path& to) {
  if (!confine(from, Access::Change) || !confine(to, Access::Change)) return EPERM;
  int err = platform::rename_noreplace(from, to);
  if (err == 0 || !platform::rename_unsupported(err)) return err;
  if (entry_exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Status ensure_directory(const fs::path& p, fs::path* made) {
  if (made) made->clear();
  // The nearest existing folder on the way must be inside the vault, so no
  // folder is made through a link leading out of it.
  ORVANE_TRY(confine(p, Access::Read));
  if (is_dir(p)) return {};
  // A file of that name is no folder: saying it was made would be a lie.
  if (entry_exists(p))
    return fail(OrvaneError::directory("'" + p.filename().string() + "' exists and is not a folder"));
  fs::path top = p;
  while (top.has_relative_path() && top.parent_path() != top && !entry_exists(top.parent_path()))
    top = top.parent_path();
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return fail(OrvaneError::from_io(ec));
  if (made) *made = top;
  return {};
}

platform::UniqueFd open_folder(const fs::path& p) {
  std::string root = root_of(p);
  if (int fd = open_plain_below(p, root, O_RDONLY | O_DIRECTORY); fd != kUnsettled) return platform::UniqueFd(fd);
  if (!inside(p, Access::Read)) {
    errno = EACCES;
    return platform::UniqueFd();
  }
  platform::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0 && !root.empty() && !fd_inside(fd.get(), root)) {
    errno = EACCES;
    return platform::UniqueFd();
  }
  return fd;
}

int remove_empty_folder(const fs::path& p) {
  if (!inside(p, Access::Change)) return EACCES;
  return ::rmdir(p.c_str()) == 0 ? 0 : errno;
}

Status remove_file(const fs::path& p) {
  ORVANE_TRY(confine(p, Access::Change));
  if (::unlink(p.c_str()) != 0) return fail(OrvaneError::from_errno(errno));
  return {};
}

bool bad_file_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return true;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace orvane::modules::vault::vault_fs
