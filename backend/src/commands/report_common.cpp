/*
 * Turns the loose arguments of a report command into an opened store and a checked episode
 * address, and announces changed reports to the page. report_file_call joins the other helpers: it
 * checks the names, opens the store for reading or for changing, fills in the specialty and builds
 * the address. The names are checked before the store is opened, because opening can create it.
 * The specialty has to wait until afterwards, since its default may be read from the store's root.
 */
#include "commands/report_common.hpp"

#include "bridge/events.hpp"
#include "commands/specialties.hpp"

namespace orvane::commands::reports::detail {

Result<LocalReportStorage> open_store(const AppHandle& app, const std::optional<std::string>& vault_path) {
  return LocalReportStorage::open(ORVANE_TRY(vault::get_reports_dir(app, vault_path)));
}

Result<LocalReportStorage> open_store_to_change(const AppHandle& app, const std::optional<std::string>& vault_path) {
  return LocalReportStorage::open(ORVANE_TRY(vault::root_to_change(app, vault_path)));
}

// A given specialty is returned as it is, even when empty; checking it is left to the caller. The
// root is used only for the Primary default.
std::string specialty_or_default(const std::optional<std::string>& specialty, const std::filesystem::path& root,
                                 DefaultSpecialty fallback) {
  if (specialty) return *specialty;
  if (fallback == DefaultSpecialty::Primary) return specialties::get_primary_specialty(root);
  return std::string(vault::kDefaultSpecialty);
}

Result<vault::EpisodeAddress> episode_address(const std::string& patient, const std::string& episode,
                                              std::initializer_list<vault::Named> more, const std::string& specialty) {
  ORVANE_TRY(vault::check_segments({{patient, vault::label::patient}, {episode, vault::label::episode_name}}));
  ORVANE_TRY(vault::check_segments(more));
  return vault::EpisodeAddress::from_args(
      {patient, vault::label::patient}, {specialty, vault::label::specialty}, {episode, vault::label::episode_name});
}

Result<ReportFileCall> report_file_call(const AppHandle& app, const std::string& patient, const std::string& episode,
                                        std::initializer_list<vault::Named> files,
                                        const std::optional<std::string>& specialty,
                                        const std::optional<std::string>& vault_path, DefaultSpecialty fallback,
                                        bool changes) {
  ORVANE_TRY(vault::check_segments({{patient, vault::label::patient}, {episode, vault::label::episode_name}}));
  ORVANE_TRY(vault::check_segments(files));
  auto store = ORVANE_TRY(changes ? open_store_to_change(app, vault_path) : open_store(app, vault_path));
  // The patient and the episode have passed by now, so a failure here normally concerns the
  // specialty. `files` is not handed on because it was checked above.
  auto at = ORVANE_TRY(episode_address(patient, episode, {}, specialty_or_default(specialty, store.root(), fallback)));
  return ReportFileCall{std::move(store), std::move(at)};
}

void emit_report_updated(const AppHandle& app, const vault::EpisodeAddress& at, const std::string& filename) {
  // A sorted map: the members go out as episode, filename, patient, specialty.
  nlohmann::json payload{
      {"patient", at.person()}, {"specialty", at.specialty()}, {"episode", at.episode()}, {"filename", filename}};
  app.emit(bridge::kReportGenerationUpdated, payload);
}

}  // namespace orvane::commands::reports::detail
