/*
 * Moves items inside one person folder by renames that refuse an occupied destination. Each
 * command checks the names it was given, then resolves the vault root, and only then joins them
 * into paths. Every move goes through prepare_move before its rename, because that call creates
 * the parent folder the rename needs. For reports and episodes the front matter is rewritten after
 * the rename, at the new place, and a FileBackup collects the replaced texts. When a later step
 * fails, move_back uses that backup to undo the rename and the rewrites.
 */
#include "commands/move_items.hpp"

#include "commands/specialties.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::move_items {

namespace vault = modules::vault;
namespace vault_fs = vault::vault_fs;
namespace fm = modules::frontmatter;
using modules::reports::FileBackup;
using OptText = std::optional<std::string>;

namespace {

// `what` opens the error message, so each caller can say which folder was being made; the path and
// the cause follow it.
Status create_folder(const fs::path& dir, const std::string& what) {
  if (auto r = vault_fs::ensure_directory(dir); !r)
    return fail(OrvaneError::directory(what + " " + dir.string() + ": " + r.error().text()));
  return {};
}

// One rename that never replaces what is at `to`.
Status rename_item(const fs::path& from, const fs::path& to) {
  // The result is an errno value, with 0 for success. A destination that appears after the check
  // in prepare_move ends up here as an error, not as an overwritten item.
  int err = vault_fs::rename_noreplace(from, to);
  if (err) return fail(OrvaneError::rename(vault_fs::errno_text(err)));
  return {};
}

// Puts a moved item back and the texts rewritten at its new place with it;
// the failure that made it go back is the answer.
OrvaneError move_back(const fs::path& source, const fs::path& destination, const FileBackup& backup,
                      OrvaneError why) {
  // The backup recorded its files under `destination`, since the rewrites ran there. Once the item
  // is back at `source`, restore needs both paths to find those files again; if the rename back
  // fails, the files are still where they were recorded and restore runs without a mapping.
  if (vault_fs::rename_noreplace(destination, source) == 0) (void)backup.restore(destination, source);
  else (void)backup.restore();
  // The results of the undo are dropped, so the caller sees the failure that started it.
  return why;
}

// Works in a fixed order: find the file, settle the linked recording, move the report, rewrite it,
// and move the recording last. As the recording is the final step, its failure leaves only the
// report to undo.
Result<std::string> move_report(const fs::path& root, const std::string& patient, const std::string& from,
                                const std::string& from_episode, const std::string& to_specialty,
                                const std::string& to_episode, const std::string& filename) {
  fs::path source_episode = root / patient / from / from_episode;
  fs::path destination_episode = root / patient / to_specialty / to_episode;
  // Stays "Reports" when none of the three folders holds the file, so that prepare_move then
  // reports that path as not found.
  std::string found = "Reports";
  for (const char* sub : {"Reports", "reports", "Recordings"}) {
    if (vault_fs::entry_exists(source_episode / sub / filename)) {
      found = sub;
      break;
    }
  }
  // Anything not found in "Recordings" goes to "Reports" with a capital R: "reports/a.md" arrives
  // as "Reports/a.md".
  bool recording_itself = found == "Recordings";
  fs::path source = source_episode / found / filename;
  fs::path destination = destination_episode / (recording_itself ? "Recordings" : "Reports") / filename;
  // Decided by the extension alone. A file that is not "md" is moved without reading a link or
  // touching its text.
  bool is_report = vault_fs::extension_of(filename) == "md";

  std::optional<std::pair<fs::path, fs::path>> linked;
  if (is_report) {
    auto link = read_recording_link(source);
    // The link is text from inside the report, so it must pass as a single path segment before it
    // is joined to a folder. A link that fails this, or names no existing recording, is ignored
    // and the report moves alone.
    if (link && vault::validate_path_segment(*link, vault::label::filename) &&
        vault_fs::exists(source_episode / "Recordings" / *link))
      linked.emplace(source_episode / "Recordings" / *link, destination_episode / "Recordings" / *link);
  }
  if (linked) {
    // Tested before anything has moved, so a name clash on the recording needs no undo.
    if (vault_fs::entry_exists(linked->second))
      return fail(OrvaneError::validation("A linked recording with the same name already exists at the destination: " +
                                          linked->second.string()));
    // prepare_move below creates only the report's own parent folder, so the recording's folder
    // has to be made here.
    ORVANE_TRY(create_folder(linked->second.parent_path(), "Failed to create destination Recordings folder"));
  }
  ORVANE_TRY(prepare_move(source, destination));
  ORVANE_TRY(rename_item(source, destination));
  FileBackup backup;
  if (is_report) {
    if (auto r = rewrite_single_report(destination, to_specialty, to_episode, &backup); !r)
      return fail(move_back(source, destination, backup, r.error()));
  }
  if (linked) {
    // The backup is still needed at this point: the report already carries its new front matter,
    // and a failure here must return both its place and its text.
    int err = vault_fs::rename_noreplace(linked->first, linked->second);
    if (err)
      return fail(move_back(source, destination, backup,
                            OrvaneError::rename("Failed to move linked recording " + linked->first.string() + ": " +
                                                vault_fs::errno_text(err))));
  }
  return destination.string();
}

// Renames the whole episode folder in one step and then rewrites the reports in it. The answer is
// the path relative to the vault root, such as "patient/specialty/episode", whereas move_report
// answers with the full path.
Result<std::string> move_episode(const fs::path& root, const std::string& patient, const std::string& from,
                                 const std::string& to_specialty, const std::string& episode) {
  if (from == to_specialty) return fail(OrvaneError::validation("Source and destination specialty are the same"));
  fs::path source = root / patient / from / episode;
  fs::path destination = root / patient / to_specialty / episode;
  ORVANE_TRY(prepare_move(source, destination));
  ORVANE_TRY(rename_item(source, destination));
  FileBackup backup;
  // No episode value is passed, because the folder keeps its name and only the specialty changes.
  if (auto r = rewrite_episode_reports_frontmatter(destination, to_specialty, std::nullopt, &backup); !r)
    return fail(move_back(source, destination, backup, r.error()));
  return patient + "/" + to_specialty + "/" + episode;
}

// For items whose text does not depend on their place. Nothing follows the rename, so there is no
// backup and nothing to undo.
Result<std::string> move_plain(const fs::path& source, const fs::path& destination) {
  ORVANE_TRY(prepare_move(source, destination));
  ORVANE_TRY(rename_item(source, destination));
  return destination.string();
}

// The source specialty: the given one (checked), else the primary one.
Result<std::string> source_specialty(const fs::path& root, const OptText& given) {
  std::string s = given ? *given : specialties::get_primary_specialty(root);
  // Applies to the primary specialty as well as to a given one, since either becomes a folder name
  // in the path.
  ORVANE_TRY(vault::validate_path_segment(s, "Source specialty"));
  return s;
}

}  // namespace

Result<std::pair<fs::path, fs::path>> prepare_move(const fs::path& source, const fs::path& destination) {
  // Compares component by component without touching the disk, so "a//b" and "a/b" count as the
  // same path.
  if (std::equal(source.begin(), source.end(), destination.begin(), destination.end()))
    return fail(OrvaneError::validation("Source and destination are the same"));
  if (!vault_fs::exists(source)) return fail(OrvaneError::file_not_found("Source not found: " + source.string()));
  if (vault_fs::entry_exists(destination))
    return fail(OrvaneError::validation("An item with the same name already exists at the destination: " +
                                        destination.string()));
  // Comes after all the checks, so a move refused by them creates no folder here.
  ORVANE_TRY(create_folder(destination.parent_path(), "Failed to create destination parent"));
  return std::pair{source, destination};
}

// Reads the front matter line by line, not with a YAML parser. An unreadable file, missing fences
// or an absent or empty value all give nullopt, which move_report treats as no link.
std::optional<std::string> read_recording_link(const fs::path& report) {
  auto text = vault_fs::read_text(report);
  if (!text) return std::nullopt;
  auto split = fm::split_fences(*text);
  if (!split) return std::nullopt;
  std::string_view yaml = split->yaml;
  while (!yaml.empty()) {
    auto end = yaml.find('\n');
    std::string_view line = yaml.substr(0, end);
    // The last line may have no newline; the rest then becomes empty, which ends the loop after
    // this line.
    yaml = end == std::string_view::npos ? std::string_view() : yaml.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The key must begin the line, so an indented "recording:" is passed over.
    if (!line.starts_with("recording:")) continue;
    // "recording:" is 10 characters long. For `recording: "a.webm"` the trimmed value is
    // `"a.webm"`, 8 characters, and dropping the quotes leaves the 6 of `a.webm`.
    std::string_view value = modules::text::trim(line.substr(10));
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // The first "recording:" line decides; later ones are not looked at.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

Status rewrite_single_report(const fs::path& report, const OptText& specialty, const OptText& episode,
                             FileBackup* backup) {
  // Held from the read to the end of the function, so that another holder of this path's lock
  // cannot change the file between the read and the write.
  vault::PathLock lock(report);
  auto text = vault_fs::read_text(report);
  if (!text) return fail(OrvaneError::file_read(report.string() + ": " + text.error().text()));
  auto mapped = fm::map_frontmatter_lines(*text, fm::move_rule(specialty, episode));
  // Without a new text the file is left alone, and the backup gets no entry for it.
  if (!mapped) return {};
  ORVANE_TRY(fm::write_file_atomic(report, *mapped));
  // Kept only after the write succeeded, so the backup lists just the files whose text was
  // replaced.
  if (backup) backup->keep(report, std::move(*text));
  return {};
}

// Stops at the first failure. Reports rewritten before it are already in `backup`, which is how
// move_episode can restore them.
Status rewrite_episode_reports_frontmatter(const fs::path& episode_dir, const OptText& specialty,
                                           const OptText& episode, FileBackup* backup) {
  for (const char* name : {"Reports", "reports"}) {
    fs::path folder = episode_dir / name;
    // An episode without a reports folder is not an error.
    if (!vault_fs::exists(folder)) continue;
    int err = 0;
    auto entries = vault_fs::list(folder, &err);
    if (!entries) return fail(OrvaneError::directory("read " + folder.string() + ": " + vault_fs::errno_text(err)));
    for (const auto& e : *entries)
      if (vault_fs::extension_of(e.raw) == "md") ORVANE_TRY(rewrite_single_report(folder / e.raw, specialty, episode, backup));
  }
  return {};
}

void register_commands(bridge::CommandTable& table) {
  using bridge::app_handle;
  using bridge::Arg;
  using bridge::Opt;
  // The descriptors after the lambda follow its parameters in order, from app_handle for `app` to
  // vault_path for `vault`. Adding or moving a parameter means changing both lists.
  table.async(
      "move_report",
      [](AppHandle app, std::string patient, OptText from_specialty, std::string from_episode,
         std::string to_specialty, std::string to_episode, std::string filename, OptText vault) -> Result<std::string> {
        ORVANE_TRY(vault::check_segments({{patient, vault::label::patient},
                                          {from_episode, "Source episode"},
                                          {to_episode, "Destination episode"},
                                          {to_specialty, "Destination specialty"},
                                          {filename, vault::label::filename}}));
        // An absent value is left for source_specialty, which needs the vault root to find the
        // primary specialty.
        if (from_specialty) ORVANE_TRY(vault::validate_path_segment(*from_specialty, "Source specialty"));
        auto root = ORVANE_TRY(vault::root_to_change(app, vault));
        auto from = ORVANE_TRY(source_specialty(root, from_specialty));
        return move_report(root, patient, from, from_episode, to_specialty, to_episode, filename);
      },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"fromSpecialty"}, Arg<std::string>{"fromEpisode"},
      Arg<std::string>{"toSpecialty"}, Arg<std::string>{"toEpisode"}, Arg<std::string>{"filename"},
      bridge::vault_path);

  table.async(
      "move_episode",
      [](AppHandle app, std::string patient, OptText from_specialty, std::string to_specialty, std::string episode,
         OptText vault) -> Result<std::string> {
        ORVANE_TRY(vault::check_segments({{patient, vault::label::patient},
                                          {episode, vault::label::episode_name},
                                          {to_specialty, "Destination specialty"}}));
        if (from_specialty) ORVANE_TRY(vault::validate_path_segment(*from_specialty, "Source specialty"));
        auto root = ORVANE_TRY(vault::root_to_change(app, vault));
        auto from = ORVANE_TRY(source_specialty(root, from_specialty));
        return move_episode(root, patient, from, to_specialty, episode);
      },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"fromSpecialty"}, Arg<std::string>{"toSpecialty"},
      Arg<std::string>{"episode"}, bridge::vault_path);

  // The source specialty is required here, with no fallback to the primary one. The consultation
  // folder moves as a whole.
  table.async(
      "move_consultation",
      [](AppHandle app, std::string patient, std::string from_specialty, std::string from_episode,
         std::string to_specialty, std::string to_episode, std::string consultation,
         OptText vault) -> Result<std::string> {
        ORVANE_TRY(vault::check_segments({{patient, vault::label::patient},
                                          {from_specialty, "Source specialty"},
                                          {from_episode, "Source episode"},
                                          {to_specialty, "Destination specialty"},
                                          {to_episode, "Destination episode"},
                                          {consultation, vault::label::consultation}}));
        auto root = ORVANE_TRY(vault::root_to_change(app, vault));
        fs::path person = root / patient;
        return move_plain(person / from_specialty / from_episode / consultation,
                          person / to_specialty / to_episode / consultation);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"fromSpecialty"}, Arg<std::string>{"fromEpisode"},
      Arg<std::string>{"toSpecialty"}, Arg<std::string>{"toEpisode"}, Arg<std::string>{"consultation"},
      bridge::vault_path);

  // Looks only in "Recordings", unlike move_report, which searches three folders for the name.
  table.async(
      "move_recording",
      [](AppHandle app, std::string patient, std::string from_specialty, std::string from_episode,
         std::string to_specialty, std::string to_episode, std::string filename, OptText vault) -> Result<std::string> {
        ORVANE_TRY(vault::check_segments({{patient, vault::label::patient},
                                          {from_specialty, "Source specialty"},
                                          {from_episode, "Source episode"},
                                          {to_specialty, "Destination specialty"},
                                          {to_episode, "Destination episode"},
                                          {filename, vault::label::filename}}));
        auto root = ORVANE_TRY(vault::root_to_change(app, vault));
        fs::path person = root / patient;
        return move_plain(person / from_specialty / from_episode / "Recordings" / filename,
                          person / to_specialty / to_episode / "Recordings" / filename);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"fromSpecialty"}, Arg<std::string>{"fromEpisode"},
      Arg<std::string>{"toSpecialty"}, Arg<std::string>{"toEpisode"}, Arg<std::string>{"filename"},
      bridge::vault_path);
}

}  // namespace orvane::commands::move_items
