/*
 * Defines the records as plain structs and, at the end, the tables that tie their members to the
 * keys in YAML and JSON. The codec works from those tables, so a new field needs both a member and
 * a table entry. One pair of to_json and from_json templates serves the records and the enum
 * alike. The tables follow the structs because they point at their members, and they must be
 * visible before the first encode or decode that uses them.
 */
#pragma once
// Records of episode and report front matter, and the work-capacity records
// kept in reports. YAML through `frontmatter::encode`/`decode` (and
// read_frontmatter/write_frontmatter); JSON through nlohmann's to_json and
// from_json below, whose errors carry the reader's text.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/frontmatter/codec.hpp"

namespace orvane::modules::reports {

using frontmatter::Node;

// The numbers are internal; files carry the names listed in EnumTraits below.
enum class ReportStatus : std::uint8_t { Generating, Failed, ReadyForReview };

struct HoursLimitation {
  bool applies = false;
  // Optional, so that "not given" stays different from a limit of 0 hours.
  std::optional<float> hours_per_day;
  std::optional<float> hours_per_week;
  std::optional<std::string> reason;
  bool operator==(const HoursLimitation&) const = default;
};

struct WorkResumptionDay {
  std::string day;
  float hours = 0;
  std::optional<std::string> note;
  bool operator==(const WorkResumptionDay&) const = default;
};

struct WorkResumption {
  std::vector<WorkResumptionDay> schedule;
  std::optional<float> full_day_hours;
  std::optional<std::string> reason;
  bool operator==(const WorkResumption&) const = default;
};

struct OtherLimitation {
  std::string description;
  std::optional<std::string> reason;
  bool operator==(const OtherLimitation&) const = default;
};

struct EpisodeReference {
  std::string specialty;
  std::string episode;
  std::optional<std::string> note;
  bool operator==(const EpisodeReference&) const = default;
};

struct EpisodeMetadata {
  // Kept as text; nothing here checks that it is a date.
  std::string first_sick_day_date;
  bool is_preventative = false;
  std::string patient_info;
  std::optional<std::string> case_id;
  std::optional<std::string> person_id;
  std::optional<std::string> company_name;
  std::optional<std::string> closed_date;
  std::vector<EpisodeReference> references;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  // Keys this record does not define, written after `updated_at` by key.
  std::map<std::string, Node> extra;
  // The comparison covers extra as well, so two records that differ in an unknown key are not
  // equal.
  bool operator==(const EpisodeMetadata&) const = default;
};

// What the store's lists read of a report; read only.
struct ReportFrontmatter {
  // The fields are optional throughout, because a report may lack any of them and a failed read is
  // expressed as a record with none.
  std::optional<std::string> type;
  std::optional<std::string> author_specialty;
  std::optional<std::string> author_name;
  std::optional<std::string> attachment;
  // Absent on a report that is not in progress; list_in_progress_reports goes by its presence
  // alone.
  std::optional<ReportStatus> status;
  std::optional<std::string> error;
  std::optional<std::string> title;
  // The raw text, which may be blank; list_appointments trims it before use.
  std::optional<std::string> appointment_datetime;
  // Seconds since the epoch, as derived_date hands it to local_time as a time_t.
  std::optional<std::uint64_t> created_at;
  std::optional<HoursLimitation> hours_limitation;
  std::optional<WorkResumption> work_resumption;
  // An absent list and an empty one are different values.
  std::optional<std::vector<OtherLimitation>> limitations;
  std::optional<std::string> work_capacity_parsed_at;
  bool operator==(const ReportFrontmatter&) const = default;
};

// The view points at static text, so it can be kept for as long as the program runs.
std::string_view status_name(ReportStatus s);

// Any failure gives the record with every field absent.
ReportFrontmatter parse_report_frontmatter(std::string_view yaml);

// Limits the two templates below to types that have a trait table, so that they do not compete for
// strings, numbers or containers.
template <class R>
concept VaultRecord = frontmatter::Record<R> || frontmatter::NamedEnum<R>;

// Works for both json and ordered_json. Converting to plain json sorts the keys by name, so only
// the ordered form can keep the order of the table.
template <class J, VaultRecord R>
  requires nlohmann::detail::is_basic_json<J>::value
void to_json(J& j, const R& r) {
  j = J(frontmatter::encode_json(r));
}

template <class J, VaultRecord R>
  requires nlohmann::detail::is_basic_json<J>::value
void from_json(const J& j, R& r) {
  auto d = frontmatter::decode_json<R>(nlohmann::ordered_json(j));
  // nlohmann's from_json has no result to return, so an error must leave as an exception;
  // read_episode_metadata_opt catches it around get. The next line reads *d and relies on this
  // call not returning. As r is assigned last, a failure leaves it unchanged.
  if (!d) frontmatter::throw_json_error(d.error());
  r = std::move(*d);
}

}  // namespace orvane::modules::reports

namespace orvane::modules::frontmatter {

template <>
struct EnumTraits<reports::ReportStatus> {
  // status_name searches this table, but quick_report_frontmatter spells out the same three words
  // itself. A new status has to be added in both places, and the array size raised.
  static constexpr std::array<std::pair<reports::ReportStatus, std::string_view>, 3> names{{
      {reports::ReportStatus::Generating, "generating"},
      {reports::ReportStatus::Failed, "failed"},
      {reports::ReportStatus::ReadyForReview, "ready_for_review"},
  }};
};

template <>
struct RecordTraits<reports::HoursLimitation> {
  using R = reports::HoursLimitation;
  static constexpr std::string_view name = "HoursLimitation";
  // The strings are the keys in the files. Renaming a member is harmless, but changing a string
  // means that existing files no longer match.
  static constexpr auto fields = std::make_tuple(field("applies", &R::applies), field("hours_per_day", &R::hours_per_day),
                                                 field("hours_per_week", &R::hours_per_week), field("reason", &R::reason));
};

template <>
struct RecordTraits<reports::WorkResumptionDay> {
  using R = reports::WorkResumptionDay;
  static constexpr std::string_view name = "WorkResumptionDay";
  // One entry of a schedule, as in "- day: Monday" with "hours: 4" below it.
  static constexpr auto fields =
      std::make_tuple(field("day", &R::day), field("hours", &R::hours), field("note", &R::note));
};

template <>
struct RecordTraits<reports::WorkResumption> {
  using R = reports::WorkResumption;
  static constexpr std::string_view name = "WorkResumption";
  static constexpr auto fields = std::make_tuple(field("schedule", &R::schedule),
                                                 field("full_day_hours", &R::full_day_hours), field("reason", &R::reason));
};

template <>
struct RecordTraits<reports::OtherLimitation> {
  using R = reports::OtherLimitation;
  static constexpr std::string_view name = "OtherLimitation";
  static constexpr auto fields = std::make_tuple(field("description", &R::description), field("reason", &R::reason));
};

template <>
struct RecordTraits<reports::EpisodeReference> {
  using R = reports::EpisodeReference;
  static constexpr std::string_view name = "EpisodeReference";
  static constexpr auto fields =
      std::make_tuple(field("specialty", &R::specialty), field("episode", &R::episode), field("note", &R::note));
};

template <>
struct RecordTraits<reports::EpisodeMetadata> {
  using R = reports::EpisodeMetadata;
  static constexpr std::string_view name = "EpisodeMetadata";
  static constexpr bool positional = false;
  // Takes the keys that the table below does not name, so that reading a record and writing it
  // back, as modify_episode_metadata does, keeps them.
  static constexpr auto extra = &R::extra;
  static constexpr auto fields = std::make_tuple(
      field("first_sick_day_date", &R::first_sick_day_date), field("is_preventative", &R::is_preventative),
      field("patient_info", &R::patient_info), field("case_id", &R::case_id), field("person_id", &R::person_id),
      field("company_name", &R::company_name), field("closed_date", &R::closed_date),
      field("references", &R::references), field("created_at", &R::created_at), field("updated_at", &R::updated_at));
};

template <>
struct RecordTraits<reports::ReportFrontmatter> {
  using R = reports::ReportFrontmatter;
  static constexpr std::string_view name = "ReportFrontmatter";
  static constexpr bool positional = false;
  // The quick reader compares these same thirteen keys by hand. A field added only here would be
  // filled by the full reader but stay absent whenever the quick one answers. There is no extra
  // map, so the other keys of a report are not held, and writing this record over a report would
  // lose them.
  static constexpr auto fields = std::make_tuple(
      field("type", &R::type), field("author_specialty", &R::author_specialty), field("author_name", &R::author_name),
      field("attachment", &R::attachment), field("status", &R::status), field("error", &R::error),
      field("title", &R::title), field("appointment_datetime", &R::appointment_datetime),
      field("created_at", &R::created_at), field("hours_limitation", &R::hours_limitation),
      field("work_resumption", &R::work_resumption), field("limitations", &R::limitations),
      field("work_capacity_parsed_at", &R::work_capacity_parsed_at));
};

}  // namespace orvane::modules::frontmatter
