#include "commands/vault_files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/reports_paths.hpp"
#include "modules/unicode.hpp"

namespace orvane::commands::vault_files {

bool stat_ok(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_directory(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::string> read_text(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(OrvaneError::from_errno(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(OrvaneError::from_errno(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Status check_segments(std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  for (const auto& [value, label] : names)
    if (auto s = reports::validate_path_segment(value, label); !s) return s;
  return {};
}

Result<std::vector<std::string>> list_visible_files(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(OrvaneError::from_io(ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(OrvaneError::from_io(ec));
    std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.starts_with('.') || !it->is_regular_file(kind) || !modules::unicode::is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  if (ec) return fail(OrvaneError::from_io(ec));
  std::stable_sort(names.begin(), names.end());
  return names;
}

Status ensure_directory(const fs::path& p) {
  if (stat_ok(p)) return {};
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return fail(OrvaneError::from_io(ec));
  return {};
}

}  // namespace orvane::commands::vault_files
