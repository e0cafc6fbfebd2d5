/*
 * Gives each user a private temporary folder and makes recordings, work folders and owned folders
 * in it, and clears away those that ended processes left behind. Every process that uses the
 * folder tries to hold a shared flock on one lock file there; turning it into an exclusive lock
 * shows that no other holder is running. Owned folders carry a lock file of their own, so a sweep
 * can judge them even while other processes run. Work and owned folders delete their tree on
 * destruction, so a sweep matters only after an abnormal end.
 */
#include "modules/transcription/temp_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "modules/ids.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::transcription::temp_files {

namespace {

// In the shared temporary folder; its flock tells whether other processes use that folder.
constexpr const char* kLockName = "instance.lock";
// The lock in an owned folder, held by the process that made it.
constexpr const char* kOwnerLock = "owner.lock";
// A folder being made owned: not yet a work folder, so no sweep takes it
// before its lock is held.
constexpr std::string_view kNewPrefix = "orvane_new_";

std::string errno_text(int e) { return vault::vault_fs::errno_text(e); }

// One lock descriptor per folder for the life of the process.
std::mutex lock_mu;
// Keyed by folder path. A flock belongs to the open file description, so a second open of the file
// in this process would compete with the first one.
std::map<std::string, int> lock_fds;

int instance_lock_fd(const fs::path& folder) {
  std::lock_guard g(lock_mu);
  auto it = lock_fds.find(folder.string());
  if (it != lock_fds.end()) return it->second;
  int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A failure is not stored, so the next call tries again.
  if (fd < 0) return -1;
  ::flock(fd, LOCK_SH);
  lock_fds.emplace(folder.string(), fd);
  return fd;
}

// The extension goes into a file name, so letters and digits alone keep dots and slashes out. The
// unsigned char matters: std::isalnum is undefined for negative values.
bool good_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 16) return false;
  for (unsigned char c : ext)
    if (!std::isalnum(c)) return false;
  return true;
}

// A relative TMPDIR is passed over, as it would depend on the current directory.
fs::path temp_base() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t == '/') return fs::path(t);
  return fs::path("/tmp");
}

}  // namespace

// The name is predictable, so an existing entry is not taken on trust: it must be a real folder
// owned by this user, and its mode is narrowed to 0700 if others have access.
Result<fs::path> temp_folder() {
  fs::path dir = temp_base() / ("orvane-vault-" + std::to_string(::geteuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(OrvaneError::directory(dir.string() + ": " + errno_text(errno)));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name fails the folder check below.
  if (::lstat(dir.c_str(), &st) != 0) return fail(OrvaneError::directory(dir.string() + ": " + errno_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return fail(OrvaneError::directory(dir.string() + ": not a folder of this user"));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(OrvaneError::directory(dir.string() + ": " + errno_text(errno)));
  instance_lock_fd(dir);
  return dir;
}

// O_EXCL makes an existing name an error instead of reusing its file. The caller owns the
// descriptor; the error value is the errno.
std::expected<int, int> create_private_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

Result<NewFile> create_recording(std::string_view extension) {
  if (!good_extension(extension))
    return fail(OrvaneError::validation("Invalid audio extension: use 1 to 16 ASCII letters or digits"));
  auto folder = temp_folder();
  if (!folder) return fail(OrvaneError::file_write("Failed to write temp audio file: " + folder.error().text()));
  fs::path p = *folder / (std::string(kRecordingPrefix) + ids::uuid_v4() + "." + std::string(extension));
  auto fd = create_private_file(p);
  if (!fd) return fail(OrvaneError::file_write("Failed to write temp audio file: " + errno_text(fd.error())));
  // The descriptor passes to the UniqueFd, so the file is written through the handle that created
  // it and need not be opened again by name.
  return NewFile{std::move(p), platform::UniqueFd(*fd)};
}

// Converts this process's shared lock to an exclusive one without waiting; that succeeds only
// while nobody else holds the file's lock.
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

// Goes back to the shared lock instead of unlocking, because this process still uses the folder.
SweepLock::~SweepLock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_SH);
}

// mkdtemp replaces the X's in place and creates the folder with mode 0700, so `t` holds the final
// path afterwards.
Result<WorkDir> WorkDir::make() {
  auto folder = ORVANE_TRY(temp_folder());
  std::string t = (folder / (std::string(kWorkPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(t.data())) return fail(OrvaneError::directory(t + ": " + errno_text(errno)));
  return WorkDir(fs::path(t));
}

// Places the open file `fd` in the work folder under `name`, as a hard link if possible, else as a
// copy. The name must be a single path component, or the result could land outside the folder.
Result<fs::path> WorkDir::hold(int fd, const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(OrvaneError::validation("Invalid file name: " + name));
  const fs::path out = path_ / name;
  // Linking through /proc reaches the file that is open, even if its original path now names
  // another one.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, out.c_str(), AT_SYMLINK_FOLLOW) == 0) return out;
  auto made = create_private_file(out);
  if (!made) return fail(OrvaneError::from_errno(made.error()));
  platform::UniqueFd dst(*made);
  off_t at = 0;
  for (;;) {
    // Reading at an explicit offset leaves the position of `fd` alone, and lets the buffered loop
    // below go on at the byte where this one stopped.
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
      // write may take fewer bytes than offered, so the rest is offered again.
      for (ssize_t w = 0; w < r;) {
        ssize_t k = ::write(dst.get(), buf.data() + w, static_cast<std::size_t>(r - w));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return fail(OrvaneError::from_errno(errno));
        w += k;
      }
    }
    break;
  }
  // Closed by hand because some file systems report a failed write only at close.
  if (::close(dst.release()) != 0) return fail(OrvaneError::from_errno(errno));
  return out;
}

WorkDir::~WorkDir() {
  if (!path_.empty()) (void)vault::vault_fs::remove_tree_nofollow(path_);
}

// The folder gets its work name only after its lock is held, so a sweep never meets a named one
// that looks abandoned. The lock is tied to the open file, so it survives the rename.
Result<OwnedFolder> OwnedFolder::make() {
  auto folder = ORVANE_TRY(temp_folder());
  std::string t = (folder / (std::string(kNewPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(t.data())) return fail(OrvaneError::directory(t + ": " + errno_text(errno)));
  const fs::path fresh(t);
  // Takes the errno by value, since removing the folder can overwrite it.
  auto give_up = [&](int e) {
    (void)vault::vault_fs::remove_tree_nofollow(fresh);
    return fail(OrvaneError::directory(fresh.string() + ": " + errno_text(e)));
  };
  platform::UniqueFd lock(::open((fresh / kOwnerLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return give_up(errno);
  for (int tries = 0;; ++tries) {
    const fs::path named = folder / (std::string(kWorkPrefix) + ids::uuid_v4());
    const int err = platform::rename_noreplace(fresh, named);
    if (err == 0) return OwnedFolder(named, std::move(lock));
    // Only a name already taken is worth another try, and the tenth such clash gives up.
    if (err != EEXIST || tries > 8) return give_up(err);
  }
}

OwnedFolder::~OwnedFolder() {
  if (!path_.empty()) (void)vault::vault_fs::remove_tree_nofollow(path_);
}

// Collects the folders whose owner is gone, then deletes them and returns how many went. `alone`
// must be true only while no other process uses the folder, since folders without an owner lock
// are then taken as abandoned.
std::size_t sweep_work_folders(const fs::path& folder, bool alone) {
  platform::UniqueFd dfd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() < 0) return 0;
  // closedir closes the descriptor it was given, so it gets a duplicate and `dfd` stays usable for
  // the lookups.
  DIR* d = ::fdopendir(::dup(dfd.get()));
  if (!d) return 0;
  std::vector<std::string> ended;
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    const bool work = name.starts_with(kWorkPrefix), half_made = name.starts_with(kNewPrefix);
    if (!work && !half_made) continue;
    struct stat st {};
    // Checked without following links, so a link with a matching name is skipped, as are other
    // users' folders.
    if (::fstatat(dfd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
      continue;
    platform::UniqueFd sub(::openat(dfd.get(), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0) continue;
    platform::UniqueFd owner(::openat(sub.get(), kOwnerLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (owner.get() < 0) {
      // No owner: a single run's folder, which only a lone process may judge.
      if (errno == ENOENT && alone) ended.emplace_back(name);
      continue;
    }
    // A running owner holds its lock; the lock taken here goes with the folder.
    if (::flock(owner.get(), LOCK_EX | LOCK_NB) == 0) ended.emplace_back(name);
  }
  ::closedir(d);
  std::size_t removed = 0;
  // Deletion waits until the listing is finished, so the directory does not change while it is
  // being read.
  for (const auto& name : ended)
    if (vault::vault_fs::remove_tree_nofollow(folder / name)) ++removed;
  return removed;
}

}  // namespace orvane::modules::transcription::temp_files
