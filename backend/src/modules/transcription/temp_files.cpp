#include "modules/transcription/temp_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "modules/text/utf8.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::transcription::temp_files {

namespace {

constexpr const char* kLockName = "instance.lock";

std::string errno_text(int e) { return vault::vault_fs::errno_text(e); }

// One lock descriptor per folder for the life of the process.
std::mutex lock_mu;
std::map<std::string, int> lock_fds;

int instance_lock_fd(const fs::path& folder) {
  std::lock_guard g(lock_mu);
  auto it = lock_fds.find(folder.string());
  if (it != lock_fds.end()) return it->second;
  int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ::flock(fd, LOCK_SH);
  lock_fds.emplace(folder.string(), fd);
  return fd;
}

fs::path temp_base() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t == '/') return fs::path(t);
  return fs::path("/tmp");
}

}  // namespace

Result<fs::path> temp_folder() {
  fs::path dir = temp_base() / ("orvane-vault-" + std::to_string(::geteuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(OrvaneError::directory(dir.string() + ": " + errno_text(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(OrvaneError::directory(dir.string() + ": " + errno_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return fail(OrvaneError::directory(dir.string() + ": not a folder of this user"));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(OrvaneError::directory(dir.string() + ": " + errno_text(errno)));
  instance_lock_fd(dir);
  return dir;
}

std::expected<int, int> create_private_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

std::optional<SweepLock> SweepLock::try_take(const fs::path& folder) {
  int fd = instance_lock_fd(folder);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A refused conversion may have dropped our shared lock: take it again.
    ::flock(fd, LOCK_SH);
    return std::nullopt;
  }
  return SweepLock(fd);
}

SweepLock::~SweepLock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_SH);
}

Result<WorkDir> WorkDir::make() {
  auto folder = ORVANE_TRY(temp_folder());
  std::string t = (folder / (std::string(kWorkPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(t.data())) return fail(OrvaneError::directory(t + ": " + errno_text(errno)));
  return WorkDir(fs::path(t));
}

Result<fs::path> WorkDir::hold(int fd, const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(OrvaneError::validation("Invalid file name: " + name));
  const fs::path out = path_ / name;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, out.c_str(), AT_SYMLINK_FOLLOW) == 0) return out;
  auto made = create_private_file(out);
  if (!made) return fail(OrvaneError::from_errno(made.error()));
  platform::UniqueFd dst(*made);
  off_t at = 0;
  for (;;) {
    ssize_t n = ::copy_file_range(fd, &at, dst.get(), nullptr, 1 << 20, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // No copy in the kernel between these two: through a buffer.
    std::vector<char> buf(1 << 16);
    for (;;) {
      ssize_t r = ::pread(fd, buf.data(), buf.size(), at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(OrvaneError::from_errno(errno));
      if (r == 0) break;
      at += r;
      for (ssize_t w = 0; w < r;) {
        ssize_t k = ::write(dst.get(), buf.data() + w, static_cast<std::size_t>(r - w));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return fail(OrvaneError::from_errno(errno));
        w += k;
      }
    }
    break;
  }
  if (::close(dst.release()) != 0) return fail(OrvaneError::from_errno(errno));
  return out;
}

WorkDir::~WorkDir() {
  if (!path_.empty()) (void)vault::vault_fs::remove_tree_nofollow(path_);
}

}  // namespace orvane::modules::transcription::temp_files
