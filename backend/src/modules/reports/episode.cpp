// episode.md and its legacy JSON form episode_metadata.json.
#include <unistd.h>

#include "bounded_json.hpp"
#include "modules/reports/internal.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;

// With neither episode.md nor the legacy JSON present, the result is an empty optional, not an
// error.
Result<std::optional<EpisodeMetadata>> read_episode_metadata_opt(const fs::path& episode_dir) {
  fs::path md = episode_dir / "episode.md";
  // The conversion of the legacy file writes episode.md.
  PathLock lock(md);
  if (vault_fs::exists(md)) {
    return std::optional<EpisodeMetadata>(ORVANE_TRY(fm::read_frontmatter<EpisodeMetadata>(md)).record);
  }
  fs::path legacy = episode_dir / "episode_metadata.json";
  if (!vault_fs::exists(legacy)) return std::optional<EpisodeMetadata>();
  auto text = ORVANE_TRY(vault_fs::read_text(legacy));
  auto j = bounded_json::parse<nlohmann::ordered_json>(text);
  if (!j) return fail(OrvaneError::parse(j.error()));
  EpisodeMetadata meta;
  try {
    meta = j->get<EpisodeMetadata>();
  } catch (const std::exception& e) {
    return fail(OrvaneError::from_json(e));
  }
  // write_episode_metadata locks the same path again while this function still holds it, so
  // PathLock has to allow nesting on one thread. A failed conversion fails the read, although the
  // metadata was parsed.
  ORVANE_TRY(write_episode_metadata(episode_dir, meta));
  return std::optional<EpisodeMetadata>(std::move(meta));
}

Status write_episode_metadata(const fs::path& episode_dir, const EpisodeMetadata& metadata) {
  ORVANE_TRY(vault_fs::ensure_directory(episode_dir));
  fs::path md = episode_dir / "episode.md";
  PathLock lock(md);
  // The new file is written before the legacy one is removed, so a failed write leaves the old
  // data in place. The result of the removal is ignored because a leftover legacy file is not read
  // once episode.md exists.
  ORVANE_TRY(fm::write_frontmatter(md, metadata, ""));
  (void)vault_fs::remove_file(episode_dir / "episode_metadata.json");
  return {};
}

Status LocalReportStorage::save_episode_metadata(const std::string& patient, const std::string& specialty,
                                                 const std::string& episode, const EpisodeMetadata& metadata) {
  return write_episode_metadata(episode_dir(patient, specialty, episode), metadata);
}

Status modify_episode_metadata(const fs::path& episode_dir, const EpisodeChange& change) {
  // Held across the read, the change and the write, so that no other holder of this lock can alter
  // the file in between.
  PathLock lock(episode_dir / "episode.md");
  auto meta = ORVANE_TRY(read_episode_metadata_opt(episode_dir));
  // change runs even when no metadata was found. Nothing is written unless it returns true and
  // meta holds a value.
  if (!ORVANE_TRY(change(meta)) || !meta) return {};
  return write_episode_metadata(episode_dir, *meta);
}

Status LocalReportStorage::modify_episode_metadata(const std::string& patient, const std::string& specialty,
                                                   const std::string& episode, const EpisodeChange& change) {
  // The qualifier is needed: inside the class the member's own name hides the free function.
  return reports::modify_episode_metadata(episode_dir(patient, specialty, episode), change);
}

}  // namespace orvane::modules::reports
