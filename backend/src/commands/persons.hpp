#pragma once
// Persons of the vault: the person record with its organisation links and
// treaters, the person file `person.md` (and the legacy JSON files it
// replaces), person folder names, summaries and the orders of person lists.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bridge/args.hpp"
#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::persons {

namespace fs = std::filesystem;
using modules::frontmatter::Node;
using OptText = std::optional<std::string>;

struct CompanyLink {
  std::string name;
  OptText department;
  OptText start_date;
  OptText end_date;
  bool active = true;
  std::string relationship = "employed";
  bool operator==(const CompanyLink&) const = default;
};

struct Treater {
  std::string organization;
  OptText professional_id;
  OptText professional_name;
  OptText care_type;
  OptText notes;
  bool operator==(const Treater&) const = default;
};

std::vector<std::string> default_person_roles();

struct PersonMetadata {
  std::string person_id;
  std::string name;
  std::string date_of_birth;
  std::vector<CompanyLink> companies;
  std::vector<Treater> treaters;
  std::vector<std::string> linked_organizations;
  std::vector<std::string> person_roles = default_person_roles();
  OptText big_registration;
  std::uint64_t created_at = 0;
  OptText bsn;
  OptText initials;
  OptText first_name;
  OptText prefix;
  OptText last_name;
  OptText birth_name;
  OptText gender;
  std::optional<std::uint32_t> age;
  OptText partner_name;
  OptText phone;
  OptText mobile;
  OptText business_phone;
  OptText business_email;
  OptText personal_email;
  OptText address;
  OptText postal_code;
  OptText city;
  OptText country;
  OptText job_title;
  OptText work_schedule;
  std::optional<double> work_hours_per_week;
  OptText work_start_date;
  OptText work_tasks;
  OptText physical_demands;
  OptText mental_demands;
  OptText invoice_reference;
  OptText notes;
  OptText professional_type;
  std::vector<std::string> qualified_specialties;
  std::optional<bool> can_supervise;
  std::optional<bool> is_private;
  OptText appointment_datetime;
  std::map<std::string, Node> extra;  // undeclared keys, written back after the declared ones
  bool operator==(const PersonMetadata&) const = default;
};

// One person of the person lists; written only, never read back.
struct ProfessionalSummary {
  std::string person_id;
  std::string name;
  std::string folder_name;
  OptText professional_type;
  std::vector<std::string> qualified_specialties;
  bool can_supervise = false;
  OptText big_registration;
  OptText notes;
  bool operator==(const ProfessionalSummary&) const = default;
};

ProfessionalSummary summarize(const PersonMetadata& record, std::string folder_name);

// JSON forms: the record's keys in declared order.
void to_json(nlohmann::ordered_json& j, const PersonMetadata& p);
void to_json(nlohmann::json& j, const PersonMetadata& p);
void to_json(nlohmann::ordered_json& j, const ProfessionalSummary& s);
void to_json(nlohmann::json& j, const ProfessionalSummary& s);

// The record from the YAML of a person file: a null or empty root reads as an
// empty mapping. The error is the reader's text.
std::expected<PersonMetadata, std::string> decode_person_yaml(std::string_view yaml);

// ---- the person file ------------------------------------------------------

inline constexpr std::string_view kPersonFile = "person.md";
inline constexpr std::string_view kPersonJson = "person.json";
inline constexpr std::string_view kPatientJson = "patient.json";

// The record of `<root>/<folder>`, none when the folder holds no record file.
// Converts a legacy JSON file to `person.md` on the way. The folder is a
// checked address, or a name the listing of the root gave.
Result<std::optional<PersonMetadata>> read_person_metadata(const fs::path& root, std::string_view folder);
Result<std::optional<PersonMetadata>> read_person_metadata(const fs::path& root, const modules::vault::PersonAddress& at);
// Creates the folder when missing, replaces `person.md` atomically (notes as
// the body), then removes the legacy JSON files. Every writer of the file
// holds its lock (PathLock: threads and processes alike) from here or from
// `update_person_metadata`.
Status write_person_metadata(const fs::path& root, std::string_view folder, const PersonMetadata& record);
Status write_person_metadata(const fs::path& root, const modules::vault::PersonAddress& at,
                             const PersonMetadata& record);
// The read-modify-write of a person's record, all under the lock of its file:
// `change` gets the stored record (none when the folder holds none) and gives
// the record to write, or none to leave the file as it is. A read that fails
// ends the call before `change` runs. A change of the stored record goes
// through here: read outside the lock, another writer's change would be lost.
using PersonChange = std::function<Result<std::optional<PersonMetadata>>(std::optional<PersonMetadata> stored)>;
Status update_person_metadata(const fs::path& root, std::string_view folder, const PersonChange& change);

// ---- folder names -----------------------------------------------------------

std::string format_person_folder_name(std::string_view name, std::string_view extra);
std::pair<std::string, std::string> parse_person_folder_name(std::string_view folder);
std::string format_private_folder_name(std::string_view appointment);
// The folders of the always-created specialties inside the person folder.
Status create_default_specialty_folders(const fs::path& root, const modules::vault::PersonAddress& at);

// ---- list orders ----------------------------------------------------------

// The key of the name order: the Unicode lower-case form, compared as UTF-8 bytes.
std::string name_order_key(std::string_view name);
// Unicode lower-case forms compared as UTF-8 bytes.
bool name_order_less(std::string_view a, std::string_view b);
// Stable sort of texts by the lower-cased name order.
void sort_by_name(std::vector<std::string>& names);
// Stable: summaries with a professional type first, then by name.
void sort_professionals_first(std::vector<ProfessionalSummary>& list);
void sort_summaries_by_name(std::vector<ProfessionalSummary>& list);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::persons

namespace orvane::modules::frontmatter {

template <>
struct RecordTraits<commands::persons::CompanyLink> {
  using R = commands::persons::CompanyLink;
  static constexpr std::string_view name = "CompanyLink";
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name), field("department", &R::department, FieldMode::Nullable),
      field("start_date", &R::start_date, FieldMode::Nullable), field("end_date", &R::end_date, FieldMode::Nullable),
      field("active", &R::active, FieldMode::Default), field("relationship", &R::relationship, FieldMode::Default));
};

template <>
struct RecordTraits<commands::persons::Treater> {
  using R = commands::persons::Treater;
  static constexpr std::string_view name = "Treater";
  static constexpr auto fields =
      std::make_tuple(field("organization", &R::organization), field("professional_id", &R::professional_id),
                      field("professional_name", &R::professional_name), field("care_type", &R::care_type),
                      field("notes", &R::notes));
};

template <>
struct RecordTraits<commands::persons::PersonMetadata> {
  using R = commands::persons::PersonMetadata;
  static constexpr std::string_view name = "PersonMetadata";
  static constexpr bool positional = false;
  static constexpr auto extra = &R::extra;
  static constexpr auto fields = std::make_tuple(
      field("person_id", &R::person_id, FieldMode::Default), field("name", &R::name),
      field("date_of_birth", &R::date_of_birth), field("companies", &R::companies, FieldMode::Default),
      field("treaters", &R::treaters), field("linked_organizations", &R::linked_organizations),
      field("person_roles", &R::person_roles, FieldMode::Default), field("big_registration", &R::big_registration),
      field("created_at", &R::created_at, FieldMode::Default), field("bsn", &R::bsn), field("initials", &R::initials),
      field("first_name", &R::first_name), field("prefix", &R::prefix), field("last_name", &R::last_name),
      field("birth_name", &R::birth_name), field("gender", &R::gender), field("age", &R::age),
      field("partner_name", &R::partner_name), field("phone", &R::phone), field("mobile", &R::mobile),
      field("business_phone", &R::business_phone), field("business_email", &R::business_email),
      field("personal_email", &R::personal_email), field("address", &R::address),
      field("postal_code", &R::postal_code), field("city", &R::city), field("country", &R::country),
      field("job_title", &R::job_title), field("work_schedule", &R::work_schedule),
      field("work_hours_per_week", &R::work_hours_per_week), field("work_start_date", &R::work_start_date),
      field("work_tasks", &R::work_tasks), field("physical_demands", &R::physical_demands),
      field("mental_demands", &R::mental_demands), field("invoice_reference", &R::invoice_reference),
      field("notes", &R::notes), field("professional_type", &R::professional_type),
      field("qualified_specialties", &R::qualified_specialties), field("can_supervise", &R::can_supervise),
      field("is_private", &R::is_private), field("appointment_datetime", &R::appointment_datetime));
};

template <>
struct RecordTraits<commands::persons::ProfessionalSummary> {
  using R = commands::persons::ProfessionalSummary;
  static constexpr std::string_view name = "ProfessionalSummary";
  static constexpr auto fields = std::make_tuple(
      field("person_id", &R::person_id), field("name", &R::name), field("folder_name", &R::folder_name),
      field("professional_type", &R::professional_type, FieldMode::Nullable),
      field("qualified_specialties", &R::qualified_specialties, FieldMode::Default),
      field("can_supervise", &R::can_supervise), field("big_registration", &R::big_registration, FieldMode::Nullable),
      field("notes", &R::notes, FieldMode::Nullable));
};

}  // namespace orvane::modules::frontmatter

namespace orvane::bridge {
template <>
struct ArgReader<commands::persons::PersonMetadata> {
  static std::expected<commands::persons::PersonMetadata, std::string> read(const json& v);
};
}  // namespace orvane::bridge
