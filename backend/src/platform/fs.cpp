/*
 * Closes owned descriptors, renames without overwriting, and reads whole files. The readers all
 * end in append_fd: the path forms go through append_file, whose UniqueFd closes the file on
 * return, while read_all_fd leaves its descriptor open for the caller. Errors travel as errno
 * values, with 0 for success.
 */
#include "platform/fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvane::platform {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool rename_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

int append_file(const std::filesystem::path& p, std::string& out, int open_flags) {
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | open_flags));
  if (fd.get() < 0) return errno;
  return append_fd(fd.get(), out);
}

int append_fd(int fd, std::string& out) {
  const std::size_t kept = out.size();
  struct stat st {};
  // Room for the whole file and its end is made at once, so a file takes
  // two reads, straight into `out`; what has no size grows as it comes.
  std::size_t room = 1 << 16;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) room = static_cast<std::size_t>(st.st_size) + 1;
  out.reserve(kept + room);
  std::size_t filled = kept;
  int err = 0;
  bool done = false;
  while (!done) {
    const std::size_t want = filled + room;
    // The callback's return value becomes the string's length, so bytes of the enlarged buffer
    // that no read has filled do not become part of `out`.
    out.resize_and_overwrite(want, [&](char* d, std::size_t) {
      while (filled < want) {
        ssize_t n = ::read(fd, d + filled, want - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          err = n < 0 ? errno : 0;
          done = true;
          break;
        }
        filled += static_cast<std::size_t>(n);
      }
      return filled;
    });
    // Adds at least as much as has been read so far, so the space for a pipe grows to 64 KiB, 128
    // KiB, then 256 KiB instead of in equal small steps.
    room = std::max(room, filled - kept);
  }
  // A read that fails halfway drops what it added, which keeps the caller's earlier content
  // intact.
  if (err) out.resize(kept);
  return err;
}

std::expected<std::string, int> read_all_fd(int fd) {
  std::string out;
  if (int e = append_fd(fd, out)) return std::unexpected(e);
  return out;
}

namespace {

std::expected<std::string, int> read_all(const std::filesystem::path& p, int flags) {
  std::string out;
  if (int e = append_file(p, out, flags)) return std::unexpected(e);
  return out;
}

}  // namespace

std::expected<std::string, int> read_bytes(const std::filesystem::path& p) { return read_all(p, 0); }

std::expected<std::string, int> read_bytes_nofollow(const std::filesystem::path& p) {
  return read_all(p, O_NOFOLLOW);
}

}  // namespace orvane::platform
