#include "modules/vault/vault_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <random>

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

// Length of a valid UTF-8 sequence starting at s[i], 0 when invalid.
std::size_t utf8_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = s.size() - i;
  auto cont = [&](std::size_t k) { return k < n && (b(i + k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = b(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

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

bool valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    // Runs of ASCII, 32 bytes at a time: the common case of report text.
    if (i + 32 <= n) {
      std::uint64_t w[4];
      std::memcpy(w, s.data() + i, 32);
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t k = utf8_len(s, i);
    if (k == 0) return false;
    i += k;
  }
  return true;
}

std::string name_text(const fs::path& name) {
  const std::string& s = name.native();
  if (valid_utf8(s)) return s;
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t k = utf8_len(s, i);
    if (k == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, k);
      i += k;
    }
  }
  return out;
}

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

namespace {
// Length of the White_Space code point starting at s[i], 0 when none.
std::size_t space_at(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  std::size_t n = s.size() - i;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (c == 0xC2 && n >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && n >= 3 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && n >= 3) {
    unsigned char x = b(1), y = b(2);
    if (x == 0x80 && ((y >= 0x80 && y <= 0x8A) || y == 0xA8 || y == 0xA9 || y == 0xAF)) return 3;
    if (x == 0x81 && y == 0x9F) return 3;  // U+205F
  }
  if (c == 0xE3 && n >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}
// Start of the last code point that ends at s[end).
std::size_t last_cp(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}
}  // namespace

std::string_view trim_unicode(std::string_view s) {
  std::size_t a = 0, e = s.size();
  while (a < e) {
    std::size_t k = space_at(s, a);
    if (!k) break;
    a += k;
  }
  while (e > a) {
    std::size_t i = last_cp(s, e);
    if (i < a || space_at(s.substr(0, e), i) != e - i) break;
    e = i;
  }
  return s.substr(a, e - a);
}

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

Result<bool> write_new_file(const fs::path& target, std::string_view text) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path dir = target.parent_path();
  fs::path tmp;
  Fd f(-1);
  for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
    tmp = dir / ("." + target.filename().native() + "." + tag + ".tmp");
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) return fail(OrvaneError::file_write(fmt_errno(errno)));
  }
  if (f.fd < 0) return fail(OrvaneError::file_write(fmt_errno(EEXIST)));
  auto drop = [&](OrvaneError e) -> Result<bool> {
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return drop(OrvaneError::file_write(fmt_errno(errno)));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(f.fd) != 0) return drop(OrvaneError::file_write(fmt_errno(errno)));
  // Both forms refuse an existing name, so a taken name is never replaced.
  int r = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    r = ::link(tmp.c_str(), target.c_str());
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
  }
  if (r != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    if (e == EEXIST) return false;
    return fail(OrvaneError::rename(fmt_errno(e)));
  }
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.fd >= 0) ::fsync(dfd.fd);
  return true;
}

}  // namespace orvane::modules::vault::vault_fs
