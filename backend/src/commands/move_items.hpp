#pragma once
// Moves inside one person folder: a report (with its linked recording) or a
// recording to another episode, a consultation folder to another episode, an
// episode to another specialty. The moved reports' "specialty:" and
// "episode:" lines follow them; a failed step puts everything back.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "bridge/dispatcher.hpp"
#include "error.hpp"
#include "modules/reports/backup.hpp"

namespace orvane::commands::move_items {

namespace fs = std::filesystem;

// The checks of every move; creates the destination's parent folder.
Result<std::pair<fs::path, fs::path>> prepare_move(const fs::path& source, const fs::path& destination);

// The "recording:" value of a report's front matter, quotes removed.
std::optional<std::string> read_recording_link(const fs::path& report);

// Sets the "specialty:" and "episode:" lines that are given; `backup` keeps
// the text each rewrite replaces.
Status rewrite_single_report(const fs::path& report, const std::optional<std::string>& specialty,
                             const std::optional<std::string>& episode, modules::reports::FileBackup* backup = nullptr);
Status rewrite_episode_reports_frontmatter(const fs::path& episode_dir, const std::optional<std::string>& specialty,
                                           const std::optional<std::string>& episode,
                                           modules::reports::FileBackup* backup = nullptr);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::move_items
