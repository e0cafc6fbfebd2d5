// Episode records and their lifecycle: the metadata in episode.md, references
// to other episodes, closing, reopening, renaming and deleting the folder.
// A rename of the folder rewrites the "episode:" line of its reports; when a
// later step fails, every file rewritten before it gets its old bytes back.
#include <algorithm>

#include "commands/report_common.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::reports::detail {

using modules::reports::EpisodeMetadata;
using modules::reports::EpisodeReference;
using modules::reports::FileBackup;
using modules::reports::get_timestamp;
namespace fs = std::filesystem;
namespace vault_fs = vault::vault_fs;

namespace {

// The episode of a command that defaults to the fixed specialty.
Result<vault::EpisodeAddress> episode_at(const std::string& patient, const std::string& episode,
                                         std::initializer_list<vault::Named> more, const OptText& specialty) {
  // `more` carries further names with their labels alongside the address parts, as close_episode
  // does with the name the folder is about to get.
  return episode_address(patient, episode, more, specialty.value_or(std::string(vault::kDefaultSpecialty)));
}

// Turns a missing record into an error. The pointer refers into the caller's optional, so edits
// through it change the record being modified, and it must not be used once that optional is reset
// or replaced.
Result<EpisodeMetadata*> required(std::optional<EpisodeMetadata>& meta) {
  if (!meta) return fail(OrvaneError::file_not_found("Episode metadata not found"));
  return &*meta;
}

// Keeps the bytes of episode.md before the record is rewritten.
Status keep_record(FileBackup& backup, const fs::path& episode_dir) {
  fs::path md = episode_dir / "episode.md";
  // With no file there is nothing to put back, which counts as success. A file that exists but
  // can't be read fails here, before the record is changed.
  if (!vault_fs::exists(md)) return {};
  backup.keep(md, ORVANE_TRY(vault_fs::read_text(md)));
  return {};
}

// The folder name of a reopened episode: the closing date appended by close
// comes off again; otherwise the name up to the second "_".
std::string open_name_of(const std::string& name, const std::string& closed_date) {
  std::string suffix = "_" + closed_date;
  // The size test keeps the result from being empty. "20240305_back_2024-06-01" closed on
  // "2024-06-01" becomes "20240305_back".
  if (name.size() > suffix.size() && name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  auto first = name.find('_');
  auto second = name.find('_', first + 1);
  // Without the suffix, "a_b_c" is cut to "a_b", and "a_b" has no second "_" and stays as it is.
  return second == std::string::npos ? name : name.substr(0, second);
}

// Rewrites the reports' "episode:" lines from `at`'s folder name to `new_name`,
// then renames the folder; a failure puts back every file `backup` holds.
Status move_episode_folder(LocalReportStorage& store, const vault::EpisodeAddress& at, const std::string& new_name,
                           FileBackup& backup) {
  // The result of the restore is dropped on purpose so the caller sees the error that caused the
  // undo.
  auto undo = [&](OrvaneError e) -> Status {
    (void)backup.restore();
    return fail(std::move(e));
  };
  // The reports are rewritten while the folder still has its old name, so the paths held in
  // `backup` stay valid for a restore. The same backup may already hold episode.md from the
  // caller.
  if (auto r = store.update_episode_in_frontmatter(at.person(), at.specialty(), at.episode(), new_name, &backup); !r)
    return undo(r.error());
  // The rename comes last, so no later step can fail and need the folder moved back.
  if (auto r = store.rename_episode_dir(at.person(), at.specialty(), at.episode(), new_name); !r)
    return undo(r.error());
  return {};
}

// Works in two stages: the record is changed first, then move_episode_folder rewrites the reports
// and renames the folder. The backup links them, so a failure in the second stage also takes back
// the closing date.
Result<std::string> close_episode(const AppHandle& app, const std::string& patient, const std::string& episode,
                                  const OptText& specialty, const std::string& closed_date, const OptText& vault) {
  std::string new_name = episode + "_" + closed_date;
  // The new name contains the caller's closing date and becomes a folder name, so it is passed
  // along with its own label before the store is opened.
  auto at = ORVANE_TRY(episode_at(patient, episode, {{new_name, "New episode name"}}, specialty));
  auto store = ORVANE_TRY(open_store_to_change(app, vault));
  fs::path dir = at.dir(store.root());
  // Declared outside the callback because it must outlive the record change and serve the folder
  // move after it.
  FileBackup backup;
  ORVANE_TRY(store.modify_episode_metadata(at, [&](std::optional<EpisodeMetadata>& meta) -> Result<bool> {
    auto* m = ORVANE_TRY(required(meta));
    if (m->closed_date) return fail(OrvaneError::validation("Episode is already closed"));
    // Asked before anything is written, so a refused name leaves both the record and the folder as
    // they were.
    ORVANE_TRY(store.check_episode_rename(at.person(), at.specialty(), at.episode(), new_name));
    // Must come before the record is written, or the backup would hold the new bytes and an undo
    // would restore nothing.
    ORVANE_TRY(keep_record(backup, dir));
    m->closed_date = closed_date;
    m->updated_at = get_timestamp();
    return true;
  }));
  ORVANE_TRY(move_episode_folder(store, at, new_name, backup));
  return new_name;
}

Result<std::string> reopen_episode(const AppHandle& app, const std::string& patient, const std::string& episode,
                                   const OptText& specialty, const OptText& vault) {
  auto at = ORVANE_TRY(episode_at(patient, episode, {}, specialty));
  // The fallback in open_name_of counts underscores, so a name without any is refused before the
  // store is opened.
  if (episode.find('_') == std::string::npos) return fail(OrvaneError::validation("Invalid episode name format"));
  auto store = ORVANE_TRY(open_store_to_change(app, vault));
  fs::path dir = at.dir(store.root());
  FileBackup backup;
  // Worked out inside the callback, where the closing date is known, but needed after it for the
  // move and the return value.
  std::string open_name;
  ORVANE_TRY(store.modify_episode_metadata(at, [&](std::optional<EpisodeMetadata>& meta) -> Result<bool> {
    auto* m = ORVANE_TRY(required(meta));
    if (!m->closed_date) return fail(OrvaneError::validation("Episode is not closed"));
    // Must run before the closing date is reset below, since that date is the suffix to take off.
    open_name = open_name_of(episode, *m->closed_date);
    ORVANE_TRY(store.check_episode_rename(at.person(), at.specialty(), at.episode(), open_name));
    ORVANE_TRY(keep_record(backup, dir));
    m->closed_date.reset();
    m->updated_at = get_timestamp();
    return true;
  }));
  ORVANE_TRY(move_episode_folder(store, at, open_name, backup));
  return open_name;
}

Status rename_episode(const AppHandle& app, const std::string& patient, const OptText& specialty,
                      const std::string& old_name, const std::string& new_name, const OptText& vault) {
  // The new name is not part of the address built below, so it is checked here, together with the
  // others, under its own label.
  ORVANE_TRY(vault::check_segments(
      {{patient, vault::label::patient}, {old_name, "Old episode name"}, {new_name, "New episode name"}}));
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(
      {patient, vault::label::patient},
      {specialty.value_or(std::string(vault::kDefaultSpecialty)), vault::label::specialty},
      {old_name, "Old episode name"}));
  auto store = ORVANE_TRY(open_store_to_change(app, vault));
  ORVANE_TRY(store.check_episode_rename(at.person(), at.specialty(), old_name, new_name));
  // Starts empty, as this command makes no change of its own to episode.md; it gets filled while
  // the reports are rewritten.
  FileBackup backup;
  return move_episode_folder(store, at, new_name, backup);
}

}  // namespace

void register_episode_commands(bridge::CommandTable& table) {
  table.async(
      "get_episode_metadata",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty,
         OptText vault) -> Result<nlohmann::ordered_json> {
        auto at = ORVANE_TRY(episode_at(patient, episode, {}, specialty));
        // Only read: the root is not created.
        auto root = ORVANE_TRY(vault::get_reports_dir(app, vault));
        auto meta = ORVANE_TRY(modules::reports::read_episode_metadata_opt(at.dir(root)));
        // An episode without a record answers with JSON null, so the caller can tell it from a
        // failed read.
        if (!meta) return nlohmann::ordered_json(nullptr);
        return nlohmann::ordered_json(*meta);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      bridge::vault_path);

  table.async(
      "save_episode_metadata",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string first_sick_day,
         bool is_preventative, OptText patient_info, OptText person_id, OptText company_name,
         OptText vault) -> Status {
        // The names are checked before the store is opened. The address itself has to wait until
        // after that, because the default specialty depends on the store's root.
        ORVANE_TRY(vault::check_segments({{patient, vault::label::patient}, {episode, vault::label::episode_name}}));
        if (specialty) ORVANE_TRY(vault::validate_path_segment(*specialty, vault::label::specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        // A missing specialty is resolved here with DefaultSpecialty::Primary and the store's
        // root, while the other commands in this table go through the fixed kDefaultSpecialty.
        auto at = ORVANE_TRY(episode_address(patient, episode, {},
                                             specialty_or_default(specialty, store.root(), DefaultSpecialty::Primary)));
        return store.modify_episode_metadata(at, [&](std::optional<EpisodeMetadata>& meta) -> Result<bool> {
          std::uint64_t now = get_timestamp();
          // Starts from the existing record so that fields this command doesn't set, such as the
          // closing date and the references, survive the save.
          EpisodeMetadata next = meta ? std::move(*meta) : EpisodeMetadata{};
          // Set only for a new record, from the same reading as updated_at, so the two are equal
          // at first and the creation time stays through later saves.
          if (!meta) next.created_at = now;
          next.first_sick_day_date = first_sick_day;
          next.is_preventative = is_preventative;
          // A missing patient info keeps the stored value. The person id and company name below
          // are assigned as they come, so leaving them out clears them.
          if (patient_info) next.patient_info = *patient_info;
          next.person_id = person_id;
          next.company_name = company_name;
          next.updated_at = now;
          meta = std::move(next);
          return true;
        });
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"firstSickDayDate"}, Arg<bool>{"isPreventative"}, Opt<std::string>{"patientInfo"},
      Opt<std::string>{"personId"}, Opt<std::string>{"companyName"}, bridge::vault_path);

  table.async(
      "add_episode_reference",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string ref_specialty,
         std::string ref_episode, OptText note, OptText vault) -> Status {
        auto at = ORVANE_TRY(episode_at(patient, episode,
                                        {{ref_specialty, "Reference specialty"}, {ref_episode, "Reference episode"}},
                                        specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        return store.modify_episode_metadata(at, [&](std::optional<EpisodeMetadata>& meta) -> Result<bool> {
          auto* m = ORVANE_TRY(required(meta));
          // A reference is identified by specialty and episode alone. Adding the same pair again
          // succeeds without a change, even with a different note, and the first note stays.
          for (const auto& r : m->references)
            if (r.specialty == ref_specialty && r.episode == ref_episode) return false;
          // A blank note such as "  " is stored as no note. Any other note keeps its text as
          // given, including outer spaces.
          OptText kept = note && !modules::text::trim(*note).empty() ? note : std::nullopt;
          m->references.push_back(EpisodeReference{ref_specialty, ref_episode, std::move(kept)});
          m->updated_at = get_timestamp();
          return true;
        });
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"refSpecialty"}, Arg<std::string>{"refEpisode"}, Opt<std::string>{"note"},
      bridge::vault_path);

  table.async(
      "remove_episode_reference",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string ref_specialty,
         std::string ref_episode, OptText vault) -> Status {
        // The reference names are only compared with stored entries here and not passed along for
        // checking, unlike when one is added.
        auto at = ORVANE_TRY(episode_at(patient, episode, {}, specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        return store.modify_episode_metadata(at, [&](std::optional<EpisodeMetadata>& meta) -> Result<bool> {
          auto* m = ORVANE_TRY(required(meta));
          auto removed = std::erase_if(m->references, [&](const EpisodeReference& r) {
            return r.specialty == ref_specialty && r.episode == ref_episode;
          });
          // Removing a reference that isn't there succeeds and leaves updated_at alone. If the
          // pair occurs more than once, erase_if takes out every match.
          if (removed == 0) return false;
          m->updated_at = get_timestamp();
          return true;
        });
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"refSpecialty"}, Arg<std::string>{"refEpisode"}, bridge::vault_path);

  table.async(
      "close_episode",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string closed_date,
         OptText vault) -> Result<std::string> {
        return close_episode(app, patient, episode, specialty, closed_date, vault);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"closedDate"}, bridge::vault_path);

  table.async(
      "reopen_episode",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty,
         OptText vault) -> Result<std::string> { return reopen_episode(app, patient, episode, specialty, vault); },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      bridge::vault_path);

  // The argument descriptors follow the order of the lambda's parameters. Here the specialty comes
  // before the two names, not after the episode as in the other commands.
  table.async(
      "rename_episode",
      [](AppHandle app, std::string patient, OptText specialty, std::string old_name, std::string new_name,
         OptText vault) -> Status { return rename_episode(app, patient, specialty, old_name, new_name, vault); },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"specialty"}, Arg<std::string>{"oldName"},
      Arg<std::string>{"newName"}, bridge::vault_path);

  table.async(
      "delete_episode",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, OptText vault) -> Status {
        auto at = ORVANE_TRY(episode_at(patient, episode, {}, specialty));
        // Commands that move or delete the folder open the store through open_store_to_change;
        // those that only edit the record use open_store.
        auto store = ORVANE_TRY(open_store_to_change(app, vault));
        // No backup is kept here, so unlike close, reopen and rename, this command has no undo
        // step if the deletion fails.
        return store.delete_episode_dir(at.person(), at.specialty(), at.episode());
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      bridge::vault_path);
}

}  // namespace orvane::commands::reports::detail
