#include "modules/transcription/temp_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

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

bool strictly_inside(const fs::path& p, const fs::path& folder) {
  auto it = p.begin();
  for (const auto& part : folder) {
    if (it == p.end() || *it != part) return false;
    ++it;
  }
  return it != p.end();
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

Result<fs::path> ensure_recording(const std::string& path) {
  const fs::path given(path);
  const std::string name = given.filename().native();
  if (name.empty() || name == "." || name == ".." || !text::valid_utf8(name))
    return fail(OrvaneError::validation("Invalid path: no filename"));
  if (!name.starts_with(kRecordingPrefix))
    return fail(OrvaneError::validation("Refused: not a Orvane recording filename"));
  struct stat lst {};
  if (::lstat(given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
    return fail(OrvaneError::validation("Refused: path is a symbolic link"));
  std::error_code ec;
  fs::path resolved = fs::canonical(given, ec);
  if (ec) return fail(OrvaneError::validation("Cannot resolve path: " + ec.message()));
  auto folder = temp_folder();
  fs::path temp;
  if (folder) temp = fs::canonical(*folder, ec);
  if (!folder || ec)
    return fail(OrvaneError::validation("Cannot resolve temp dir: " + (folder ? ec.message() : folder.error().text())));
  if (!strictly_inside(resolved, temp))
    return fail(OrvaneError::validation("Refused: path is not inside the temp directory"));
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return fail(OrvaneError::validation("Refused: not a regular file of this user"));
  return resolved;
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

WorkDir::~WorkDir() {
  if (!path_.empty()) (void)vault::vault_fs::remove_tree_nofollow(path_);
}

}  // namespace orvane::modules::transcription::temp_files
