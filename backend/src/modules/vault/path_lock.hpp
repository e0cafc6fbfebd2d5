#pragma once
// Serialises the read-modify-write of one file within the process: every
// rewrite of a report or of episode.md holds the lock of that path from its
// read to its rename. A lock covers one file; none is held across files.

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
  Slot* slot_;
};

}  // namespace orvane::modules::vault
