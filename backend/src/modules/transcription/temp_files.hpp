#pragma once
// The app's temporary folder: a per-user 0700 folder under $TMPDIR (when it
// is absolute) or /tmp, holding the temporary recordings, the private work
// folders of single runs and the lock that tells running instances apart.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "platform/fs.hpp"

namespace orvane::modules::transcription::temp_files {

namespace fs = std::filesystem;

inline constexpr std::string_view kRecordingPrefix = "orvane_recording_";
inline constexpr std::string_view kWorkPrefix = "orvane_work_";

// The folder, created on first use. A folder of that name that is a link,
// belongs to another user or is open to others is refused. The process holds
// a shared lock on the folder from then on.
Result<fs::path> temp_folder();

// A new file, refused when anything (a link included) has the name; 0600.
// The open descriptor, or the errno value.
std::expected<int, int> create_private_file(const fs::path& p);

// A new temporary recording "<prefix><uuid>.<extension>" in the folder, the
// extension 1 to 16 ASCII letters or digits; its path and open descriptor.
struct NewFile {
  fs::path path;
  platform::UniqueFd fd;
};
Result<NewFile> create_recording(std::string_view extension);

// Exclusive use of the folder: only when no other process of the app holds
// its lock. Given back (shared again) when the value goes.
class SweepLock {
 public:
  static std::optional<SweepLock> try_take(const fs::path& folder);
  SweepLock(SweepLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  SweepLock(const SweepLock&) = delete;
  SweepLock& operator=(const SweepLock&) = delete;
  SweepLock& operator=(SweepLock&&) = delete;
  ~SweepLock();

 private:
  explicit SweepLock(int fd) : fd_(fd) {}
  int fd_;
};

// A private folder for one run's derived files, removed with its contents
// when the value goes.
class WorkDir {
 public:
  static Result<WorkDir> make();
  WorkDir(WorkDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  WorkDir& operator=(WorkDir&&) = delete;
  ~WorkDir();
  const fs::path& path() const { return path_; }
  // The open file `fd` under `name` in this folder, for outside programs to
  // read by name: a second name of the same file where the file system
  // allows one, else a copy. The file held is what is read, whatever its
  // first name leads to meanwhile.
  Result<fs::path> hold(int fd, const std::string& name) const;

 private:
  explicit WorkDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// A private folder of this process for the files it keeps while it runs
// ("<work prefix><uuid>", holding a lock that the process keeps): removed
// with its contents when the value goes, and by the start-up sweep of a
// later run once the process that made it has ended, however it ended.
class OwnedFolder {
 public:
  static Result<OwnedFolder> make();
  OwnedFolder(OwnedFolder&& o) noexcept : path_(std::exchange(o.path_, {})), lock_(std::move(o.lock_)) {}
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  OwnedFolder& operator=(OwnedFolder&&) = delete;
  ~OwnedFolder();
  const fs::path& path() const { return path_; }

 private:
  OwnedFolder(fs::path p, platform::UniqueFd lock) : path_(std::move(p)), lock_(std::move(lock)) {}
  fs::path path_;
  platform::UniqueFd lock_;
};

// Removes the work folders of `folder` that no running process owns: an
// owned folder whose process has ended, always; a folder without an owner
// (a single run's, or one half made) only when `alone`, that is while this
// process holds the sweep lock. Folders of running processes stay. The
// number removed.
std::size_t sweep_work_folders(const fs::path& folder, bool alone);

}  // namespace orvane::modules::transcription::temp_files
