#pragma once
// Serialises the read-modify-write of one file: every rewrite of a vault file
// holds the lock of that path from its read to its rename. Within the process
// a lock covers its file and, while held, its folder; across processes an
// advisory lock (flock) on the folder makes a second writer wait. A folder not
// made yet is made for its lock, under the lock of the nearest folder that
// is, and taken away again when it is still empty once the lock goes. None is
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

  // The lock of one folder: other threads wait on its slot, other processes
  // on the folder's advisory lock.
  class Folder {
   public:
    explicit Folder(const std::filesystem::path& folder);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& key() const { return key_; }

   private:
    std::string key_;             // the folder resolved: one lock however it is spelled
    std::filesystem::path path_;  // as given: reached as every vault path is
    Slot* slot_;
  };

 private:
  Folder folder_;  // taken first, given back last
  std::string key_;
  Slot* slot_;
};

}  // namespace orvane::modules::vault
