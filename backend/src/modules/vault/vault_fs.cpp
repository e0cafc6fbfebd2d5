#include "modules/vault/vault_fs.hpp"

#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>

namespace orvane::modules::vault::vault_fs {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string fmt_errno(int e) { return OrvaneError::from_errno(e).text(); }

bool stat_ok(const fs::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

}  // namespace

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

Result<std::string> read_fd(int fd) {
  if (fd < 0) return fail(OrvaneError::from_errno(errno));
  Fd f(fd);
  // Reports are small: one buffer per thread, one copy into the result.
  static thread_local char buf[1 << 16];
  std::string out;
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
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
std::vector<Entry> entries_of_fd(int fd, bool rewind) {
  struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };
  std::vector<Entry> out;
  if (rewind && ::lseek(fd, 0, SEEK_SET) != 0) return out;
  alignas(8) static thread_local char buf[32768];
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* e = reinterpret_cast<linux_dirent64*>(buf + off);
      off += e->d_reclen;
      std::string_view raw = e->d_name;
      if (raw == "." || raw == "..") continue;
      Entry en;
      unsigned char t = e->d_type;
      if (t == DT_DIR) en.dir = true;
      else if (t == DT_REG) en.file = true;
      else if (t == DT_LNK || t == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) != 0) {
          if (t == DT_UNKNOWN) continue;
        } else {
          en.dir = S_ISDIR(st.st_mode);
          en.file = S_ISREG(st.st_mode);
        }
      }
      en.raw = std::string(raw);
      en.name = valid_utf8(en.raw) ? en.raw : name_text(fs::path(en.raw));
      out.push_back(std::move(en));
    }
  }
  return out;
}

}  // namespace

std::optional<Dir> Dir::open(const fs::path& p, int* err) {
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return Dir(fd);
}

std::optional<Dir> Dir::sub(const std::string& rel, int* err) const {
  int fd = ::openat(fd_, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  return Dir(fd);
}

std::vector<Entry> Dir::entries() const {
  bool again = listed_;
  listed_ = true;
  return entries_of_fd(fd_, again);
}

Result<std::string_view> Dir::read_view(const std::string& name) const {
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(OrvaneError::from_errno(errno));
  Fd f(fd);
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
  return read_fd(::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC));
}

bool Dir::exists(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, 0) == 0;
}

Dir& Dir::operator=(Dir&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    listed_ = o.listed_;
    o.fd_ = -1;
  }
  return *this;
}

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> read_text(const fs::path& p) { return read_fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)); }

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

Status remove_tree_nofollow(const fs::path& dir) {
  fs::path parent = dir.parent_path();
  if (parent.empty()) parent = ".";
  Fd pfd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (pfd.fd < 0) return fail(OrvaneError::delete_error(fmt_errno(errno)));
  int err = remove_at(pfd.fd, dir.filename().c_str());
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
  int err = platform::rename_noreplace(from, to);
  if (err == 0 || !platform::rename_unsupported(err)) return err;
  if (entry_exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Status ensure_directory(const fs::path& p) {
  if (vault_fs::exists(p)) return {};
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return fail(OrvaneError::from_io(ec));
  return {};
}

bool bad_file_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return true;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace orvane::modules::vault::vault_fs
