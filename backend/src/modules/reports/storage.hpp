/*
 * Defines what callers hand to the report store and get back from it, the abstract interface, and
 * its implementation on a folder tree. A report starts as a Report given to save_report; the file
 * name that returns, together with patient, specialty and episode, is its address in later calls.
 * LocalReportStorage adds status updates, listings and episode changes that are not part of the
 * interface. The list records go out as JSON, with their keys taken from the RecordTraits tables.
 * An instance comes from `open`, which has to succeed before any other call.
 */
#pragma once
// The report store: the one access path to the reports and the episode
// metadata of a vault. It keeps nothing between calls; the folder tree
// <root>/<patient>/<specialty>/<episode>/{Reports,reports,...} is its state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "modules/provenance.hpp"
#include "modules/reports/backup.hpp"
#include "modules/reports/records.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::modules::reports {

// Whole seconds since the Unix epoch; 0 before it.
std::uint64_t get_timestamp();

// A new report as its caller hands it to `save_report`.
struct Report {
  // Supplied by the caller and written as it is; saving neither creates an id nor looks for
  // another report with the same one.
  std::string id;
  // Stored under the key `type`. The exact value "consultation" selects a fixed file name; other
  // values become part of the name when no display name is given.
  std::string report_type;
  std::string title;
  // Becomes the body below the front matter, not a key in it.
  std::string content;
  // Patient, specialty and episode are used twice: as the folders the file goes into and as keys
  // in its front matter.
  std::string patient;
  // Episode stands before specialty here, while the store's methods take specialty first. Both are
  // strings, so the compiler does not notice a swap in a positional initialiser.
  std::string episode;
  std::string specialty;
  // Gives the file name its date if it holds exactly eight digits, and goes unchanged into
  // `date_formatted`. Today's date stands in when it is none.
  std::optional<std::string> report_date;
  std::optional<std::string> author_specialty;
  std::optional<std::string> author_name;
  std::optional<std::string> recording;
  std::optional<std::string> attachment;
  std::optional<std::string> error;
  // Only shapes the file name and is not stored. It is trimmed, a blank one is ignored, and ".md"
  // is added, so "Letter" is the right form and not "Letter.md".
  std::optional<std::string> display_filename;
  std::optional<std::string> appointment_datetime;
  std::optional<std::string> case_details;
  // This and the next two are the same keys that update_report_status later overwrites from a
  // provenance stamp.
  std::optional<std::string> module;
  std::optional<std::string> prompt_hash;
  std::optional<std::string> model_profile;
  // Both times are written as given, 0 included. save_report does not fill them from the clock, so
  // the caller sets them, for instance with get_timestamp.
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  // None leaves the `status` key out of the file altogether.
  std::optional<ReportStatus> status;
};

// Outcome of a status update: Skipped when the front matter did not parse and
// was written back unchanged.
struct StatusUpdate {
  // Has no default value, so a StatusUpdate is always made with one, as in
  // `StatusUpdate{StatusUpdate::Applied}`.
  enum Value { Applied, Skipped } value;
  // Turns Skipped into a file-write error whose text begins with `action`; Applied gives success.
  Status require_applied(std::string_view action) const;
  // Allows a direct comparison such as `*r == StatusUpdate::Applied`, without naming `value`.
  bool operator==(Value v) const { return value == v; }
};

// One report in the listing of an episode. Apart from the file name every field is optional,
// because front matter may lack any key. A new field reaches the JSON only when it is also added
// to the RecordTraits table below.
struct ReportMetaItem {
  // The plain name without a folder, in the form that the store's methods take as `filename`.
  std::string filename;
  std::optional<std::string> report_type;
  std::optional<std::string> author_specialty;
  std::optional<std::string> author_name;
  std::optional<std::string> attachment;
  std::optional<ReportStatus> status;
  std::optional<std::string> error;
  // This and the next three fields mirror what update_work_capacity writes, where a part without a
  // result has no key.
  std::optional<HoursLimitation> hours_limitation;
  std::optional<WorkResumption> work_resumption;
  std::optional<std::vector<OtherLimitation>> limitations;
  std::optional<std::string> work_capacity_parsed_at;
};

// Carries the full address of its report, so mark_orphan_generations_failed can pass an item
// straight to update_report_status without another search.
struct InProgressReportItem {
  std::string patient;
  std::string specialty;
  std::string episode;
  std::string filename;
  // Not optional, unlike in ReportMetaItem. It need not be Generating, so code that wants only
  // running reports has to filter on it.
  ReportStatus status{};
  std::optional<std::string> error;
  std::optional<std::string> title;
  std::optional<std::string> report_type;
  std::optional<std::string> company;
  std::optional<std::string> arbodienst;
  std::optional<std::string> appointment_datetime;
  std::optional<std::uint64_t> created_at;
  std::optional<std::uint32_t> deadline_hours;
  bool can_retry = false;
};

// One appointment taken from a report, with the address of that report, so that the date can be
// changed through update_appointment_datetime.
struct AppointmentItem {
  std::string patient;
  std::string specialty;
  std::string episode;
  std::string filename;
  // A plain string here, whereas InProgressReportItem holds the appointment as an optional: an
  // item of this list has a date by definition.
  std::string datetime;
  bool has_time = false;
  std::optional<std::string> title;
  std::optional<std::string> report_type;
};

// A file's path (below the person's folder) and text, gathered as context.
struct DossierContextItem {
  std::string path;
  std::string content;
  // Two items are equal only when both path and text match.
  bool operator==(const DossierContextItem&) const = default;
};

}  // namespace orvane::modules::reports

// The wire forms of the list items: keys in this order, absent options left out.
namespace orvane::modules::frontmatter {
// Pairs each key with a pointer to its member at compile time. The strings are the names seen by
// readers of the JSON, so a member can be renamed freely but a string cannot.
template <>
struct RecordTraits<reports::ReportMetaItem> {
  using R = reports::ReportMetaItem;
  static constexpr std::string_view name = "ReportMetaItem";
  static constexpr auto fields = std::make_tuple(
      field("filename", &R::filename), field("report_type", &R::report_type),
      field("author_specialty", &R::author_specialty), field("author_name", &R::author_name),
      field("attachment", &R::attachment), field("status", &R::status), field("error", &R::error),
      field("hours_limitation", &R::hours_limitation), field("work_resumption", &R::work_resumption),
      field("limitations", &R::limitations), field("work_capacity_parsed_at", &R::work_capacity_parsed_at));
};
// Lists every member of the record. One that is left out would compile without complaint and
// simply be missing from the output.
template <>
struct RecordTraits<reports::InProgressReportItem> {
  using R = reports::InProgressReportItem;
  static constexpr std::string_view name = "InProgressReportItem";
  static constexpr auto fields = std::make_tuple(
      field("patient", &R::patient), field("specialty", &R::specialty), field("episode", &R::episode),
      field("filename", &R::filename), field("status", &R::status), field("error", &R::error),
      field("title", &R::title), field("report_type", &R::report_type), field("company", &R::company),
      field("arbodienst", &R::arbodienst), field("appointment_datetime", &R::appointment_datetime),
      field("created_at", &R::created_at), field("deadline_hours", &R::deadline_hours),
      field("can_retry", &R::can_retry));
};
// The first four keys are the address of the report, in the order in which the store's methods
// take them.
template <>
struct RecordTraits<reports::AppointmentItem> {
  using R = reports::AppointmentItem;
  static constexpr std::string_view name = "AppointmentItem";
  static constexpr auto fields = std::make_tuple(
      field("patient", &R::patient), field("specialty", &R::specialty), field("episode", &R::episode),
      field("filename", &R::filename), field("datetime", &R::datetime), field("has_time", &R::has_time),
      field("title", &R::title), field("report_type", &R::report_type));
};
template <>
struct RecordTraits<reports::DossierContextItem> {
  using R = reports::DossierContextItem;
  static constexpr std::string_view name = "DossierContextItem";
  static constexpr auto fields = std::make_tuple(field("path", &R::path), field("content", &R::content));
};
}  // namespace orvane::modules::frontmatter

namespace orvane::modules::reports {

// The ordered form keeps the keys in the order in which they are added. The `to_json` overloads
// for plain nlohmann::json cannot promise that, since that type sorts its keys by name.
nlohmann::ordered_json to_ordered_json(const ReportMetaItem& v);
nlohmann::ordered_json to_ordered_json(const InProgressReportItem& v);
nlohmann::ordered_json to_ordered_json(const AppointmentItem& v);
nlohmann::ordered_json to_ordered_json(const DossierContextItem& v);
// nlohmann::json finds these functions through the namespace of their argument, so they have to
// stay in the same namespace as the records.
void to_json(nlohmann::json& j, const ReportMetaItem& v);
void to_json(nlohmann::json& j, const InProgressReportItem& v);
void to_json(nlohmann::json& j, const AppointmentItem& v);
void to_json(nlohmann::json& j, const DossierContextItem& v);
// The one record with an overload for the ordered type as well, which lets it, or a vector of it,
// be assigned straight into an ordered document.
void to_json(nlohmann::ordered_json& j, const DossierContextItem& v);

// A report file's front matter; every field absent when the file cannot be
// read, has no front matter, or its front matter does not fit the record.
ReportFrontmatter read_report_frontmatter(const std::filesystem::path& path);

// An episode's metadata from episode.md, or from the legacy
// episode_metadata.json (converted to episode.md); none when neither exists.
Result<std::optional<EpisodeMetadata>> read_episode_metadata_opt(const std::filesystem::path& episode_dir);
// To change metadata that may already exist, use modify_episode_metadata: a separate read followed
// by this write could overwrite a change made in between.
Status write_episode_metadata(const std::filesystem::path& episode_dir, const EpisodeMetadata& metadata);
// Reads an episode folder's metadata (none when it has none), lets `change`
// edit it, and writes it when `change` returns true, all under the lock of
// episode.md, so that concurrent changes of one episode follow each other.
using EpisodeChange = std::function<Result<bool>(std::optional<EpisodeMetadata>&)>;
// `change` may be handed none and then has to fill the value itself if it wants something written.
// Returning false leaves the file alone.
Status modify_episode_metadata(const std::filesystem::path& episode_dir, const EpisodeChange& change);

// Appends the texts and numbers of a JSON value, each followed by a space.
void collect_search_strings(const nlohmann::json& value, std::string& out);

// Heads medical histories and clinical correspondence with a bracketed line.
std::string annotate_report_content(const ReportFrontmatter& fm, std::string_view body);

// The operations of the store. Callers validate every folder name they pass
// as a path segment; the store itself refuses unsafe report file names.
class ReportStorage {
 public:
  // Lets an implementation be destroyed through a pointer to this interface.
  virtual ~ReportStorage() = default;
  // Returns the name of the new file without its folder. It can differ from the expected name by a
  // number such as " (2)".
  virtual Result<std::string> save_report(const Report& report) = 0;
  virtual Status save_episode_metadata(const std::string& patient, const std::string& specialty,
                                       const std::string& episode, const EpisodeMetadata& metadata) = 0;
  virtual Result<nlohmann::json> get_vault_index() = 0;
  // Success with none means that the episode has no consultation; an error means that one was
  // found but could not be read.
  virtual Result<std::optional<std::string>> get_latest_consultation_context(const std::string& patient,
                                                                             const std::string& specialty,
                                                                             const std::string& episode) = 0;
  // Gives the body only, without the front matter.
  virtual Result<std::string> get_report_content(const std::string& patient, const std::string& specialty,
                                                 const std::string& episode, const std::string& filename) = 0;
  // Takes the body only. The front matter of the file stays, so `content` should not bring its
  // own.
  virtual Status update_report_content(const std::string& patient, const std::string& specialty,
                                       const std::string& episode, const std::string& filename,
                                       const std::string& content) = 0;
  virtual Status delete_vault_file(const std::string& patient, const std::string& specialty,
                                   const std::string& episode, const std::string& filename) = 0;
  // Renames within the folder of the report and fails if the new name is taken.
  virtual Status rename_vault_file(const std::string& patient, const std::string& specialty,
                                   const std::string& episode, const std::string& old_filename,
                                   const std::string& new_filename) = 0;
  // Removes the folder with everything below it. A folder that is a link is refused.
  virtual Status delete_patient_dir(const std::string& patient) = 0;
  virtual Status delete_episode_dir(const std::string& patient, const std::string& specialty,
                                    const std::string& episode) = 0;
  virtual Status rename_patient_dir(const std::string& old_name, const std::string& new_name) = 0;
  // Renames the folder but leaves the text of the reports alone, so their episode line needs its
  // own update.
  virtual Status rename_episode_dir(const std::string& patient, const std::string& specialty,
                                    const std::string& old_name, const std::string& new_name) = 0;
  virtual Result<std::vector<DossierContextItem>> get_dossier_context(const std::string& patient,
                                                                      const std::optional<std::string>& specialty,
                                                                      const std::optional<std::string>& episode,
                                                                      const std::optional<std::string>& filename,
                                                                      bool include_references) = 0;
};

// Holds nothing but the root path, so two instances on the same root work on the same files and
// see each other's changes at once.
class LocalReportStorage final : public ReportStorage {
 public:
  // Creates the root (and its parents) when nothing is there.
  static Result<LocalReportStorage> open(std::filesystem::path root);

  // The reference is valid only as long as the store itself.
  const std::filesystem::path& root() const { return root_; }

  Result<std::string> save_report(const Report& report) override;
  Status save_episode_metadata(const std::string& patient, const std::string& specialty, const std::string& episode,
                               const EpisodeMetadata& metadata) override;
  Result<nlohmann::json> get_vault_index() override;
  // The same as compact JSON text, written without building the document.
  Result<std::string> get_vault_index_text();
  Result<std::optional<std::string>> get_latest_consultation_context(const std::string& patient,
                                                                     const std::string& specialty,
                                                                     const std::string& episode) override;
  Result<std::string> get_report_content(const std::string& patient, const std::string& specialty,
                                         const std::string& episode, const std::string& filename) override;
  Status update_report_content(const std::string& patient, const std::string& specialty,
                               const std::string& episode, const std::string& filename,
                               const std::string& content) override;
  // Also removes the hidden job sidecar of the report, if there is one.
  Status delete_vault_file(const std::string& patient, const std::string& specialty, const std::string& episode,
                           const std::string& filename) override;
  Status rename_vault_file(const std::string& patient, const std::string& specialty, const std::string& episode,
                           const std::string& old_filename, const std::string& new_filename) override;
  Status delete_patient_dir(const std::string& patient) override;
  Status delete_episode_dir(const std::string& patient, const std::string& specialty,
                            const std::string& episode) override;
  Status rename_patient_dir(const std::string& old_name, const std::string& new_name) override;
  Status rename_episode_dir(const std::string& patient, const std::string& specialty, const std::string& old_name,
                            const std::string& new_name) override;
  Result<std::vector<DossierContextItem>> get_dossier_context(const std::string& patient,
                                                              const std::optional<std::string>& specialty,
                                                              const std::optional<std::string>& episode,
                                                              const std::optional<std::string>& filename,
                                                              bool include_references) override;

  // The report file under Reports, else under reports; none when in neither
  // (or when the name is not a plain file name).
  std::optional<std::filesystem::path> resolve_report_path(const std::string& patient, const std::string& specialty,
                                                           const std::string& episode,
                                                           const std::string& filename) const;

  Status read_reports_from_episode(const std::string& patient, const std::string& specialty,
                                   const std::string& episode, const std::optional<std::string>& heading,
                                   std::vector<DossierContextItem>& out) const;
  Result<std::vector<ReportMetaItem>> list_episode_reports_meta(const std::string& patient,
                                                                const std::string& specialty,
                                                                const std::string& episode) const;
  // The same, at a checked address.
  Result<std::vector<ReportMetaItem>> list_episode_reports_meta(const vault::EpisodeAddress& at) const {
    // Unpacks the address in the order person, specialty, episode. All three are strings, so
    // taking them from one object avoids mixing them up.
    return list_episode_reports_meta(at.person(), at.specialty(), at.episode());
  }
  Result<std::optional<std::string>> get_latest_consultation_context(const vault::EpisodeAddress& at) {
    return get_latest_consultation_context(at.person(), at.specialty(), at.episode());
  }
  // The four optionals do not mean the same when none: `status` and `error` are removed from the
  // file, `content` and `provenance` keep what is there. Check the result too, as Skipped is a
  // success in terms of Result.
  Result<StatusUpdate> update_report_status(const std::string& patient, const std::string& specialty,
                                            const std::string& episode, const std::string& filename,
                                            std::optional<ReportStatus> status, std::optional<std::string> error,
                                            std::optional<std::string> content,
                                            std::optional<provenance::ProvenanceStamp> provenance);
  // None or a blank string removes the appointment. Unlike update_report_status, this fails when
  // the front matter cannot be parsed.
  Status update_appointment_datetime(const std::string& patient, const std::string& specialty,
                                     const std::string& episode, const std::string& filename,
                                     std::optional<std::string> datetime);
  // Pass the complete result of a parse: whatever is none, or an empty list of limitations, is
  // removed from the file. `parsed_at` is stored in every case.
  Status update_work_capacity(const std::string& patient, const std::string& specialty, const std::string& episode,
                              const std::string& filename, std::optional<HoursLimitation> hours_limitation,
                              std::optional<WorkResumption> work_resumption,
                              std::optional<std::vector<OtherLimitation>> limitations, const std::string& parsed_at,
                              std::optional<std::string> module, std::optional<std::string> prompt_hash,
                              std::optional<std::string> model_profile);
  // The items may have other states than Generating; mark_orphan_generations_failed picks out that
  // one itself.
  Result<std::vector<InProgressReportItem>> list_in_progress_reports() const;
  Result<std::vector<AppointmentItem>> list_appointments() const;
  // `skip` names reports that a running task of this process still owns.
  Result<std::uint32_t> mark_orphan_generations_failed(
      const std::function<bool(const InProgressReportItem&)>& skip = {});
  // modify_episode_metadata of the episode's folder.
  Status modify_episode_metadata(const std::string& patient, const std::string& specialty, const std::string& episode,
                                 const EpisodeChange& change);
  // Shares its name with the free function above, which takes a folder path instead of an address.
  Status modify_episode_metadata(const vault::EpisodeAddress& at, const EpisodeChange& change) {
    return modify_episode_metadata(at.person(), at.specialty(), at.episode(), change);
  }
  // `backup`, when given, keeps each report's text before its rewrite.
  Status update_episode_in_frontmatter(const std::string& patient, const std::string& specialty,
                                       const std::string& episode, const std::string& new_episode,
                                       FileBackup* backup = nullptr);
  // The refusals of rename_episode_dir, without renaming.
  Status check_episode_rename(const std::string& patient, const std::string& specialty, const std::string& old_name,
                              const std::string& new_name) const;

 private:
  // Private, so that a store is made through `open`, after the root has been bound and found or
  // created.
  explicit LocalReportStorage(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path episode_dir(const std::string& patient, const std::string& specialty,
                                    const std::string& episode) const {
    // Joins the names without checking them. With std::filesystem an absolute right-hand part
    // replaces everything to its left, so the names have to be plain folder names by the time they
    // get here.
    return root_ / patient / specialty / episode;
  }
  // Located report or ReportNotFound; ValidationError for an unsafe name.
  Result<std::filesystem::path> locate(const std::string& patient, const std::string& specialty,
                                       const std::string& episode, const std::string& filename) const;

  // The body is in rewrite.cpp, so only code in that file can use this template; a call from
  // another file would not link.
  template <class Edit>
  Status edit_mapping(const std::string& patient, const std::string& specialty, const std::string& episode,
                      const std::string& filename, Edit&& edit);

  // Set once by the constructor; the paths of the member functions are built from it.
  std::filesystem::path root_;
};

}  // namespace orvane::modules::reports
