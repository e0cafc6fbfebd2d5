/*
 * Holds earlier file texts in memory and writes them back on request; a caller keeps each text
 * before rewriting its file, then calls restore if a later step fails.
 */
#include "modules/reports/backup.hpp"

#include <cstdio>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/path_lock.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;

void FileBackup::keep(const fs::path& path, std::string text) {
  for (const auto& f : files_)
    if (f.first == path) return;
  files_.emplace_back(path, std::move(text));
}

Status FileBackup::restore(const fs::path& moved_from, const fs::path& moved_to) const {
  Status first;
  for (const auto& [kept, text] : files_) {
    fs::path path = kept;
    if (!moved_from.empty()) {
      // With moved_from `a/b`, the kept `a/b/c/x.md` gives `c/x.md` and goes below moved_to, while
      // `a/d/x.md` gives `../d/x.md` and keeps its place.
      auto rel = kept.lexically_relative(moved_from);
      if (rel == ".") path = moved_to;
      else if (!rel.empty() && *rel.begin() != "..") path = moved_to / rel;
    }
    vault::PathLock lock(path);
    auto r = frontmatter::write_file_atomic(path, text);
    if (!r) {
      std::fprintf(stderr, "[orvane-vault] could not restore %s: %s\n", path.c_str(), r.error().display().c_str());
      if (first) first = r;
    }
  }
  return first;
}

}  // namespace orvane::modules::reports
