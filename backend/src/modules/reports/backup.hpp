#pragma once
// The bytes of the files that a change of several steps has rewritten, put
// back when a later step fails, so that no report or episode record is left
// naming a folder that is not there.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace orvane::modules::reports {

class FileBackup {
 public:
  // The text `path` had before its first rewrite; later keeps of it are ignored.
  void keep(const std::filesystem::path& path, std::string text);

  // Writes every kept file back atomically, each under its lock. When the
  // folder `moved_from` has since become `moved_to`, the files kept below it
  // are written there. Every file is tried; the first failure is returned.
  Status restore(const std::filesystem::path& moved_from = {}, const std::filesystem::path& moved_to = {}) const;

  bool empty() const { return files_.empty(); }

 private:
  std::vector<std::pair<std::filesystem::path, std::string>> files_;
};

}  // namespace orvane::modules::reports
