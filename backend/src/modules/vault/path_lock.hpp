#pragma once
// Serialises the read-modify-write of one file: every rewrite of a vault file
// holds the lock of that path from its read to its rename. Within the process
// a lock covers its file and, while held, its folder; across processes an
// advisory lock (flock) on the folder makes a second writer wait. None is
// held across files.

#include <filesystem>
#include <string>

namespace orvane::modules::vault {

class PathLock {
 public:
  explicit PathLock(const std::filesystem::path& file);
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  struct Slot;

 private:
  std::string key_;
  std::string folder_key_;
  Slot* slot_;
  Slot* folder_;
};

}  // namespace orvane::modules::vault
