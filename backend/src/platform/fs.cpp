#include "platform/fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::platform {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool rename_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

namespace {

std::expected<std::string, int> read_all(const std::filesystem::path& p, int flags) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : 0;
      ::close(fd);
      if (e) return std::unexpected(e);
      return out;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::expected<std::string, int> read_bytes(const std::filesystem::path& p) { return read_all(p, 0); }

std::expected<std::string, int> read_bytes_nofollow(const std::filesystem::path& p) {
  return read_all(p, O_NOFOLLOW);
}

}  // namespace orvane::platform
