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

// Where an open descriptor stands now; empty when that cannot be told.
std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link, buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

// A root's folder, held open from the check of its path on.
struct HeldRoot {
  platform::UniqueFd fd;  // O_PATH | O_DIRECTORY
  dev_t dev = 0;
  ino_t ino = 0;
  // Where the folder is now: a moved vault is followed, a removed one
  // (" (deleted)") holds nothing.
  std::string real() const { return fd_path(fd.get()); }
  // What `fd` opened lies inside this folder.
  bool holds(int fd) const {
    const std::string at = fd_path(fd), root = real();
    return !at.empty() && !root.empty() && below(at, root);
  }
};

namespace {

using Held = std::shared_ptr<const HeldRoot>;

Held hold_folder(const std::string& path, bool follow) {
  platform::UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return nullptr;
  auto h = std::make_shared<HeldRoot>();
  h->fd = std::move(fd);
  h->dev = st.st_dev;
  h->ino = st.st_ino;
  return h;
}

struct Root {
  std::string given;  // lexically normal, no trailing "/"
  Held held;          // null while the folder is not made
};

struct Roots {
  std::mutex mu;
  std::vector<Root> list;
};

Roots& roots() {
  static Roots r;
  return r;
}

// Where a path lies: below a bound root (`rel` from it, "" for the root
// itself), or under none.
struct Place {
  bool in_vault = false;
  Held held;  // null: the root is not made
  std::string rel;
  std::string given;  // the root's path
};

// `rel` as the kernel is to walk it: empty and "." steps dropped, ".." kept
// (it is resolved where it stands, which may be past a link).
std::string clean_rel(std::string_view rest) {
  std::string out;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t next = rest.find('/', at);
    if (next == std::string_view::npos) next = rest.size();
    std::string_view step = rest.substr(at, next - at);
    if (!step.empty() && step != ".") {
      if (!out.empty()) out += '/';
      out += step;
    }
    at = next + 1;
  }
  return out;
}

// A root bound before it was made, made since: bound to the plain folder
// there now, unless that folder holds the home folder.
Held bind_made(const std::string& given) {
  Held h = hold_folder(given, false);
  if (!h) return nullptr;
  const std::string real = h->real();
  if (real.empty() || holds_home(real)) return nullptr;
  auto& r = roots();
  std::lock_guard lock(r.mu);
  for (auto& root : r.list)
    if (root.given == given) {
      if (!root.held) root.held = h;
      return root.held;
    }
  return h;
}

Place place_of(const fs::path& p) {
  Place out;
  if (!p.is_absolute()) return out;
  const std::string path = trimmed(p);
  std::string given;
  {
    auto& r = roots();
    std::lock_guard lock(r.mu);
    const Root* best = nullptr;
    for (const auto& root : r.list)
      if (below(path, root.given) && (!best || root.given.size() > best->given.size())) best = &root;
    if (!best) return out;
    given = best->given;
    out.held = best->held;
  }
  out.given = given;
  out.in_vault = true;
  // As written when it starts with the root, so that ".." is resolved where
  // it stands; else as the lexical form reads.
  const std::string& raw = p.native();
  if (below(raw, given)) out.rel = clean_rel(std::string_view(raw).substr(std::min(raw.size(), given.size() + 1)));
  else out.rel = path.size() > given.size() ? path.substr(given.size() + 1) : std::string();
  if (!out.held) out.held = bind_made(given);
  return out;
}

constexpr int kNoOpenat2 = -2;

int openat2_beneath(int dir, const char* rel, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, dir, rel, &how, sizeof how));
  if (fd >= 0) return fd;
  // No such call here (an old kernel, a filter): the long way.
  if (errno == ENOSYS || errno == EPERM || errno == EINVAL) return kNoOpenat2;
  return -1;
}

// Opens `rel` below the root step by step, none of them a link: for a
// kernel without openat2.
int open_steps_nofollow(int root, const std::string& rel, int flags) {
  int cur = root;
  auto step_out = [&](int next) {
    if (cur != root) ::close(cur);
    cur = next;
  };
  std::size_t at = 0;
  for (;;) {
    std::size_t slash = rel.find('/', at);
    const std::string step = rel.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (step == "..") {
      step_out(-1);
      errno = EXDEV;
      return -1;
    }
    const bool last = slash == std::string::npos;
    int fd = ::openat(cur, step.c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = ELOOP;
    }
    if (fd < 0) {
      int e = errno;
      step_out(-1);
      errno = e;
      return -1;
    }
    step_out(fd);
    if (last) return cur;
    at = slash + 1;
  }
}

enum class Links { InsideOnly, None };

// Opens a path below its held root. Every step a plain folder costs the one
// call; a link on the way is followed only when what was opened lies inside
// the vault (`outside` is set otherwise), or not at all (Links::None).
int open_in(const Place& pl, int flags, Links links, bool* outside = nullptr) {
  if (outside) *outside = false;
  if (!pl.held) {
    // The root itself may be something else than a folder, and say so.
    if (pl.rel.empty()) return ::open(pl.given.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    errno = ENOENT;
    return -1;
  }
  const int root = pl.held->fd.get();
  if (pl.rel.empty()) return ::openat(root, ".", flags | O_CLOEXEC);
  int fd = openat2_beneath(root, pl.rel.c_str(), flags);
  if (fd >= 0 || (fd == -1 && errno != ELOOP && errno != EXDEV)) return fd;
  if (links == Links::None) {
    if (fd == -1) return -1;  // ELOOP or EXDEV: a link, or a step out
    return open_steps_nofollow(root, pl.rel, flags);
  }
  fd = ::openat(root, pl.rel.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!pl.held->holds(fd)) {
    ::close(fd);
    if (outside) *outside = true;
    errno = EACCES;
    return -1;
  }
  return fd;
}

// The place of the folder holding a path's final name, and the name.
std::pair<Place, std::string> split_parent(const Place& pl) {
  Place parent = pl;
  const std::size_t slash = pl.rel.rfind('/');
  std::string name = slash == std::string::npos ? pl.rel : pl.rel.substr(slash + 1);
  parent.rel = slash == std::string::npos ? std::string() : pl.rel.substr(0, slash);
  return {std::move(parent), std::move(name)};
}

// Opens the folder holding the path's final name (O_RDONLY, so that it can
// be synced and listed) and gives the name; a path under no root by name.
// A root's own name is reached through its parent, which no vault holds.
int open_parent_fd(const fs::path& p, std::string& name, bool* outside) {
  if (outside) *outside = false;
  Place pl = place_of(p);
  if (!pl.in_vault || pl.rel.empty()) {
    fs::path folder = p.parent_path();
    name = p.filename().native();
    if (name.empty() && !pl.in_vault) {
      // "dir/" names the folder itself.
      const fs::path t = p.lexically_normal();
      folder = t.parent_path().parent_path();
      name = t.parent_path().filename().native();
    }
    if (pl.in_vault) {
      const std::string given = trimmed(p);
      folder = fs::path(given).parent_path();
      name = fs::path(given).filename().native();
    }
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  auto [parent, last] = split_parent(pl);
  name = std::move(last);
  if (name == "..") {
    errno = EINVAL;
    return -1;
  }
  return open_in(parent, O_RDONLY | O_DIRECTORY, Links::InsideOnly, outside);
}

// The nearest existing folder of a place lies inside its vault.
bool nearest_inside(Place pl) {
  for (;;) {
    bool outside = false;
    int fd = open_in(pl, O_PATH, Links::InsideOnly, &outside);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (outside) return false;
    if (errno != ENOENT && errno != ENOTDIR) return errno != ELOOP;
    if (pl.rel.empty()) return true;  // a vault not made yet holds nothing to follow
    pl = split_parent(pl).first;
  }
}

bool inside(const fs::path& p, Access access) {
  Place pl = place_of(p);
  if (!pl.in_vault) return true;
  if (access == Access::Change) {
    if (pl.rel.empty()) return true;
    pl = split_parent(pl).first;
  }
  return nearest_inside(std::move(pl));
}

bool stat_ok(const fs::path& p, struct stat& st) {
  Place pl = place_of(p);
  // A root that is no folder (a file at its name) is there all the same.
  if (!pl.in_vault || (!pl.held && pl.rel.empty())) return ::stat(p.c_str(), &st) == 0;
  platform::UniqueFd fd(open_in(pl, O_PATH, Links::InsideOnly));
  return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0;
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

Status bind_root(const fs::path& root, const std::function<Status(const std::string& real)>& accept,
                 BindWhen when) {
  if (!root.is_absolute()) return {};
  const std::string given = trimmed(root);
  if (when == BindWhen::Unbound) {
    auto& r = roots();
    std::lock_guard lock(r.mu);
    for (const auto& known : r.list) {
      struct stat st {};
      if (known.given == given && known.held && ::fstat(known.held->fd.get(), &st) == 0 && st.st_nlink > 0)
        return {};
    }
  }
  Held h = hold_folder(given, true);
  ORVANE_TRY(accept(h ? h->real() : std::string()));
  auto& r = roots();
  std::lock_guard lock(r.mu);
  for (auto& known : r.list) {
    if (known.given != given) continue;
    // The same folder keeps its descriptor; another one, or none, takes over.
    if (!h || !known.held || known.held->dev != h->dev || known.held->ino != h->ino) known.held = std::move(h);
    return {};
  }
  // Vaults removed since (a test's, a user's old one) are let go.
  std::erase_if(r.list, [](const Root& known) {
    struct stat st {};
    return known.held && (::fstat(known.held->fd.get(), &st) != 0 || st.st_nlink == 0);
  });
  r.list.push_back({given, std::move(h)});
  return {};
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
  std::string name;
  platform::UniqueFd dir(open_parent_fd(p, name, nullptr));
  if (dir.get() < 0) return false;
  return ::fstatat(dir.get(), name.empty() ? "." : name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_link(const fs::path& p) {
  struct stat st;
  std::string name;
  platform::UniqueFd dir(open_parent_fd(p, name, nullptr));
  return dir.get() >= 0 && !name.empty() && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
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
std::vector<Entry> entries_of_fd(int fd, bool rewind, const HeldRoot* root) {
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
      if (t == DT_UNKNOWN && root) {
        struct stat lst;
        if (::fstatat(fd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) t = DT_LNK;
      }
      if (t == DT_DIR) en.dir = true;
      else if (t == DT_REG) en.file = true;
      else if (t == DT_LNK || t == DT_UNKNOWN) {
        if (t == DT_LNK && root) {
          int target = ::openat(fd, e->d_name, O_PATH | O_CLOEXEC);
          bool ok = target >= 0 && root->holds(target);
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
  Place pl = place_of(p);
  int fd = pl.in_vault ? open_in(pl, O_RDONLY | O_DIRECTORY, Links::InsideOnly)
                       : ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return Dir(fd, pl.in_vault ? std::move(pl.held) : nullptr);
}

// Opens `rel` below this folder. Inside a vault a link on the way is
// followed only when it lands inside the vault (EACCES otherwise); the
// common case, no link at all, costs the one call.
int Dir::open_below(const std::string& rel, int flags, int* err) const {
  int fd = -1;
  if (root_) {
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
  if (root_ && !root_->holds(fd)) {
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
  return entries_of_fd(fd_, again, root_.get());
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
  if (!root_) return ::fstatat(fd_, name.c_str(), &st, 0) == 0;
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

platform::UniqueFd open_beneath(int dir, const std::string& rel, int flags) {
  if (rel.empty()) return platform::UniqueFd(::openat(dir, ".", flags | O_CLOEXEC));
  int fd = openat2_beneath(dir, rel.c_str(), flags);
  if (fd == kNoOpenat2) fd = open_steps_nofollow(dir, rel, flags);
  return platform::UniqueFd(fd);
}

std::string path_of(int fd) { return fd_path(fd); }

platform::UniqueFd open_file(const fs::path& p, int flags) {
  Place pl = place_of(p);
  if (!pl.in_vault) return platform::UniqueFd(::open(p.c_str(), flags | O_CLOEXEC));
  return platform::UniqueFd(open_in(pl, flags, Links::InsideOnly));
}

Result<Parent> open_parent(const fs::path& p) {
  Parent out;
  bool outside = false;
  out.dir.reset(open_parent_fd(p, out.name, &outside));
  if (outside) return fail(outside_error(p));
  if (out.dir.get() < 0) return fail(OrvaneError::from_errno(errno));
  if (out.name.empty() || out.name == "." || out.name == "..")
    return fail(OrvaneError::validation("Invalid path: " + p.string()));
  return out;
}

Result<std::string> read_text(const fs::path& p) {
  Place pl = place_of(p);
  if (!pl.in_vault) return read_fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  bool outside = false;
  int fd = open_in(pl, O_RDONLY, Links::InsideOnly, &outside);
  if (outside) return fail(outside_error(p));
  return read_fd(fd);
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
  std::string name;
  bool outside = false;
  platform::UniqueFd pfd(open_parent_fd(dir, name, &outside));
  if (outside) return fail(OrvaneError::delete_error(outside_error(dir).text()));
  auto holding_home = [&] {
    return OrvaneError::delete_error("Refused to delete " + dir.string() + ": it holds the home folder");
  };
  std::error_code ec;
  if (const fs::path whole = fs::absolute(dir, ec); ec || holds_home(whole)) return fail(holding_home());
  if (pfd.get() < 0) return fail(OrvaneError::delete_error(fmt_errno(errno)));
  if (name.empty() || name == "." || name == "..") return fail(OrvaneError::delete_error(fmt_errno(EINVAL)));
  // Judged by the folder it is in now, whatever the path read as.
  if (const std::string at = fd_path(pfd.get()); at.empty() || holds_home(fs::path(at) / name))
    return fail(holding_home());
  int err = remove_at(pfd.get(), name.c_str());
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

namespace {

// Both ends' folders opened as the helpers open them: 0, or the errno value
// (EPERM for one leading outside its vault).
int open_both(const fs::path& from, const fs::path& to, platform::UniqueFd& fd_from, std::string& name_from,
              platform::UniqueFd& fd_to, std::string& name_to) {
  bool outside = false;
  fd_from.reset(open_parent_fd(from, name_from, &outside));
  if (outside) return EPERM;
  if (fd_from.get() < 0) return errno;
  fd_to.reset(open_parent_fd(to, name_to, &outside));
  if (outside) return EPERM;
  if (fd_to.get() < 0) return errno;
  if (name_from.empty() || name_to.empty() || name_from == ".." || name_to == "..") return EINVAL;
  return 0;
}

}  // namespace

int rename_noreplace(const fs::path& from, const fs::path& to) {
  platform::UniqueFd a, b;
  std::string na, nb;
  if (int e = open_both(from, to, a, na, b, nb)) return e;
  if (::renameat2(a.get(), na.c_str(), b.get(), nb.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (!platform::rename_unsupported(err)) return err;
  struct stat st {};
  if (::fstatat(b.get(), nb.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(a.get(), na.c_str(), b.get(), nb.c_str()) == 0 ? 0 : errno;
}

int rename_over(const fs::path& from, const fs::path& to) {
  platform::UniqueFd a, b;
  std::string na, nb;
  if (int e = open_both(from, to, a, na, b, nb)) return e;
  return ::renameat(a.get(), na.c_str(), b.get(), nb.c_str()) == 0 ? 0 : errno;
}

Status ensure_directory(const fs::path& p, fs::path* made) {
  if (made) made->clear();
  auto not_a_folder = [&](const std::string& name) {
    return fail(OrvaneError::directory("'" + name + "' exists and is not a folder"));
  };
  Place pl = place_of(p);
  if (!pl.in_vault) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    if (::lstat(p.c_str(), &st) == 0) return not_a_folder(p.filename().string());
    fs::path top = p;
    while (top.has_relative_path() && top.parent_path() != top && !fs::exists(top.parent_path())) top = top.parent_path();
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return fail(OrvaneError::from_io(ec));
    if (made) *made = top;
    return {};
  }
  fs::path at = pl.given;
  // The root first: a vault not made yet is made by its name, outside any
  // vault, and bound to the plain folder it then is.
  if (!pl.held) {
    ORVANE_TRY(ensure_directory(at.parent_path(), made));
    const bool new_root = ::mkdir(at.c_str(), 0777) == 0;
    if (!new_root && errno != EEXIST) return fail(OrvaneError::from_errno(errno));
    pl.held = bind_made(at.native());
    if (!pl.held) return fail(outside_error(p));
    if (made && made->empty() && new_root) *made = at;
  }
  // Then each step below it, none made through a link leading out.
  platform::UniqueFd cur(::openat(pl.held->fd.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::size_t from = 0;
  while (!pl.rel.empty() && from <= pl.rel.size()) {
    std::size_t slash = pl.rel.find('/', from);
    if (slash == std::string::npos) slash = pl.rel.size();
    const std::string step = pl.rel.substr(from, slash - from);
    at /= step;
    from = slash + 1;
    const bool last = from > pl.rel.size();
    Place one{true, pl.held, pl.rel.substr(0, slash), pl.given};
    bool outside = false;
    int fd = open_in(one, O_PATH | O_DIRECTORY, Links::InsideOnly, &outside);
    if (fd < 0 && !outside && errno == ENOENT) {
      // Made here, or meanwhile by another writer: either way a folder now.
      if (::mkdirat(cur.get(), step.c_str(), 0777) == 0) {
        if (made && made->empty()) *made = at;
      } else if (errno != EEXIST) {
        return fail(OrvaneError::from_errno(errno));
      }
      fd = open_in(one, O_PATH | O_DIRECTORY, Links::InsideOnly, &outside);
    }
    if (outside) return fail(outside_error(p));
    if (fd < 0) {
      // A file or a dangling link of that name is no folder.
      struct stat st {};
      const int e = errno;
      if (last && (e == ENOTDIR || e == ENOENT) && ::fstatat(cur.get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return not_a_folder(step);
      return fail(OrvaneError::from_errno(e));
    }
    cur.reset(fd);
  }
  return {};
}

platform::UniqueFd open_folder(const fs::path& p) { return open_file(p, O_RDONLY | O_DIRECTORY); }

int remove_empty_folder(const fs::path& p) {
  std::string name;
  bool outside = false;
  platform::UniqueFd dir(open_parent_fd(p, name, &outside));
  if (outside) return EACCES;
  if (dir.get() < 0) return errno;
  if (name.empty() || name == "." || name == "..") return EINVAL;
  return ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

Status remove_file(const fs::path& p) {
  auto parent = ORVANE_TRY(open_parent(p));
  if (::unlinkat(parent.dir.get(), parent.name.c_str(), 0) != 0) return fail(OrvaneError::from_errno(errno));
  return {};
}

platform::UniqueFd create_new_file(const fs::path& p, unsigned mode) {
  std::string name;
  platform::UniqueFd dir(open_parent_fd(p, name, nullptr));
  if (dir.get() < 0) return dir;
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return platform::UniqueFd();
  }
  return platform::UniqueFd(
      ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
}

int make_folder(const fs::path& p) {
  std::string name;
  platform::UniqueFd dir(open_parent_fd(p, name, nullptr));
  if (dir.get() < 0) return errno;
  if (name.empty() || name == "." || name == "..") return EINVAL;
  return ::mkdirat(dir.get(), name.c_str(), 0777) == 0 ? 0 : errno;
}

bool bad_file_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return true;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace orvane::modules::vault::vault_fs
