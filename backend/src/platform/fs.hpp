#pragma once
// Renames the file system offers beyond rename(2), a whole-file read, and an
// owned file descriptor.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace orvane::platform {

// An open file descriptor, closed when it goes out of scope; moved, never copied.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const noexcept { return fd_; }
  // Hands the descriptor over (to close it and see the outcome, say).
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the one held, then holds `fd`.
  void reset(int fd = -1) noexcept;

 private:
  int fd_;
};

// Moves `from` to `to` only while nothing is at `to` (renameat2 with
// RENAME_NOREPLACE): 0, or the errno value (EEXIST when the name is taken).
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True for the errno values by which a file system says it has no such
// rename; the caller then falls back to a form of its own.
bool rename_unsupported(int err);

// Appends the whole file to `out`, read straight into its end: 0, or the
// errno value with `out` as it was. `open_flags` joins O_RDONLY.
int append_file(const std::filesystem::path& p, std::string& out, int open_flags = 0);

// The same from an open file, from where it stands.
int append_fd(int fd, std::string& out);
std::expected<std::string, int> read_all_fd(int fd);

// The whole file as bytes, or the errno value.
std::expected<std::string, int> read_bytes(const std::filesystem::path& p);
// The same, refused with ELOOP when the path's last step is a link.
std::expected<std::string, int> read_bytes_nofollow(const std::filesystem::path& p);

}  // namespace orvane::platform
