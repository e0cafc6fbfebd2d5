#pragma once
// The app's temporary folder: a per-user 0700 folder under $TMPDIR (when it
// is absolute) or /tmp, holding the temporary recordings, the private work
// folders of single runs and the lock that tells running instances apart.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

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

}  // namespace orvane::modules::transcription::temp_files
