/*
 * Defines the organisation record as plain value types and, in the traits at the end, the keys
 * under which each member is stored. The same traits serve the legacy JSON, the YAML front matter
 * and the arguments of commands, so a change to a field table changes all three. Callers that
 * change the list hold the list lock, read the whole list, edit it in memory and write the whole
 * list back.
 */
#pragma once
// Organisations of the vault: the organisation record with its contact block,
// professionals and department tree; the organisation files under
// `_meta/companies` (and the legacy `_meta/companies.json` they replace); the
// deadline of an organisation; and the organisation commands.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "error.hpp"
#include "modules/frontmatter/codec.hpp"

namespace orvane::bridge {
// A forward declaration is enough, as register_commands only takes a reference.
class CommandTable;
}

namespace orvane::commands::companies {

namespace fs = std::filesystem;
using modules::frontmatter::Node;
using OptText = std::optional<std::string>;

// The text form of each value is in EnumTraits below; a new value needs an entry there too.
enum class OrganizationType : std::uint8_t { Client, Arbodienst, Referral };
// Arbodienst is the one value that makes resolve_deadline_hours look up the agency named in the
// record.
enum class ReferralType : std::uint8_t { Direct, Arbodienst, Other };

struct OrganizationContact {
  OptText phone;
  OptText email;
  OptText address;
  OptText postal_code;
  OptText city;
  OptText website;
  OptText contact_url;
  OptText aanmelden_url;
  bool operator==(const OrganizationContact&) const = default;
};

struct CaregiverProfessional {
  std::string id;
  std::string name;
  OptText person_id;
  OptText title;
  OptText big_registration;
  std::optional<std::vector<std::string>> specializations;
  OptText direct_email;
  OptText direct_phone;
  // Starts as true, so a record built without touching this member says that new patients are
  // accepted.
  bool accepting_new_patients = true;
  OptText notes;
  bool operator==(const CaregiverProfessional&) const = default;
};

// A tree owned by value. Comparing, copying and destroying it recurse through `children`, which is
// one reason for the level limit that write_companies_file enforces.
struct DepartmentNode {
  std::string name;
  std::vector<DepartmentNode> children;
  bool operator==(const DepartmentNode&) const = default;
};

// `name` is the identity: commands look records up by it, exactly and case-sensitively, and the
// file stem is derived from it. Absent and empty are different states for the optional members.
struct CompanyMetadata {
  std::string name;
  OrganizationType organization_type = OrganizationType::Client;
  ReferralType referral_type = ReferralType::Direct;
  OptText referral_agency_name;
  // An ordinary field in JSON, but in an organisation file it is the text below the front matter.
  OptText notes;
  // save_departments turns an empty tree into none; add_department creates the list on first use.
  std::optional<std::vector<DepartmentNode>> departments;
  // None means "not set here", and resolve_deadline_hours then decides; 0 is a value like any
  // other.
  std::optional<std::uint32_t> deadline_hours;
  std::optional<std::vector<std::string>> care_types;
  std::optional<std::vector<CaregiverProfessional>> professionals;
  std::optional<OrganizationContact> contact;
  std::optional<std::uint32_t> average_wait_time_days;
  std::optional<bool> accepts_bedrijfsarts_referral;
  OptText insurance_notes;
  std::map<std::string, Node> extra;  // undeclared keys, written back after the declared ones
  bool operator==(const CompanyMetadata&) const = default;
};

// nlohmann finds these by argument type. Both json flavours need one, as the two are distinct
// types.
void to_json(nlohmann::ordered_json& j, const CompanyMetadata& c);
void to_json(nlohmann::json& j, const CompanyMetadata& c);

// A record from JSON text (an old vault's `company.json`): one object, white
// space around it allowed. The error is the reader's text.
std::expected<CompanyMetadata, std::string> parse_company_json(std::string_view text);
// The list of the legacy `companies.json`: {"companies": [...]} or
// [[...]]; records only as objects.
std::expected<std::vector<CompanyMetadata>, std::string> parse_companies_file(std::string_view text);

// ---- organisation files ----------------------------------------------------

inline constexpr std::string_view kCompaniesDir = "companies";
inline constexpr std::string_view kLegacyFile = "companies.json";
// The last resort of resolve_deadline_hours, for the organisation as well as for an agency without
// hours.
inline constexpr std::uint32_t kDefaultDeadlineHours = 48;

// Every organisation file of the vault, by lower-cased name; converts the
// legacy list when the folder yields none (in the legacy order then).
Result<std::vector<CompanyMetadata>> read_companies_file(const fs::path& root);
// Makes the folder hold exactly these organisations, apart from files that do
// not parse as one, and removes the legacy list.
Status write_companies_file(const fs::path& root, const std::vector<CompanyMetadata>& companies);

// `all` is searched for the agency only, so `company` itself need not be in it.
std::uint32_t resolve_deadline_hours(const CompanyMetadata& company, const std::vector<CompanyMetadata>& all);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::companies

namespace orvane::modules::frontmatter {

// The names are lower case because the commands lower their input before comparing.
template <>
struct EnumTraits<commands::companies::OrganizationType> {
  using E = commands::companies::OrganizationType;
  // The count must grow with the list. One pair too few still compiles, and the array is then
  // filled up with an entry whose name is empty.
  static constexpr std::array<std::pair<E, std::string_view>, 3> names{
      {{E::Client, "client"}, {E::Arbodienst, "arbodienst"}, {E::Referral, "referral"}}};
};

template <>
struct EnumTraits<commands::companies::ReferralType> {
  using E = commands::companies::ReferralType;
  static constexpr std::array<std::pair<E, std::string_view>, 3> names{
      {{E::Direct, "direct"}, {E::Arbodienst, "arbodienst"}, {E::Other, "other"}}};
};

// The quoted keys are the stored form. A member can be renamed freely, but a changed key no longer
// matches the values in existing files.
template <>
struct RecordTraits<commands::companies::OrganizationContact> {
  using R = commands::companies::OrganizationContact;
  static constexpr std::string_view name = "OrganizationContact";
  static constexpr auto N = FieldMode::Nullable;
  static constexpr auto fields =
      std::make_tuple(field("phone", &R::phone, N), field("email", &R::email, N), field("address", &R::address, N),
                      field("postal_code", &R::postal_code, N), field("city", &R::city, N),
                      field("website", &R::website, N), field("contact_url", &R::contact_url, N),
                      field("aanmelden_url", &R::aanmelden_url, N));
};

// `person_id` is the only optional member here that is listed without Nullable.
template <>
struct RecordTraits<commands::companies::CaregiverProfessional> {
  using R = commands::companies::CaregiverProfessional;
  static constexpr std::string_view name = "CaregiverProfessional";
  static constexpr auto N = FieldMode::Nullable;
  static constexpr auto fields = std::make_tuple(
      field("id", &R::id), field("name", &R::name), field("person_id", &R::person_id), field("title", &R::title, N),
      field("big_registration", &R::big_registration, N), field("specializations", &R::specializations, N),
      field("direct_email", &R::direct_email, N), field("direct_phone", &R::direct_phone, N),
      field("accepting_new_patients", &R::accepting_new_patients, FieldMode::Default), field("notes", &R::notes, N));
};

// `children` holds the same record type, so the codec comes back to this table for every level of
// the tree.
template <>
struct RecordTraits<commands::companies::DepartmentNode> {
  using R = commands::companies::DepartmentNode;
  static constexpr std::string_view name = "DepartmentNode";
  static constexpr auto fields =
      std::make_tuple(field("name", &R::name), field("children", &R::children, FieldMode::Default));
};

template <>
struct RecordTraits<commands::companies::CompanyMetadata> {
  using R = commands::companies::CompanyMetadata;
  static constexpr std::string_view name = "CompanyMetadata";
  // A record is accepted as an object only, not as an array of values in field order.
  static constexpr bool positional = false;
  // Keys without an entry in `fields` are collected here, so data this program does not know
  // survives a read and a write.
  static constexpr auto extra = &R::extra;
  static constexpr auto N = FieldMode::Nullable;
  // `notes` is listed although write_one clears it before writing the header: JSON carries it, and
  // a header that has the key is still understood.
  static constexpr auto fields = std::make_tuple(
      field("name", &R::name), field("organization_type", &R::organization_type, FieldMode::Default),
      field("referral_type", &R::referral_type, FieldMode::Default),
      field("referral_agency_name", &R::referral_agency_name, N), field("notes", &R::notes, N),
      field("departments", &R::departments, N), field("deadline_hours", &R::deadline_hours, N),
      field("care_types", &R::care_types, N), field("professionals", &R::professionals, N),
      field("contact", &R::contact, N), field("average_wait_time_days", &R::average_wait_time_days, N),
      field("accepts_bedrijfsarts_referral", &R::accepts_bedrijfsarts_referral, N),
      field("insurance_notes", &R::insurance_notes, N));
};

}  // namespace orvane::modules::frontmatter

namespace orvane::bridge {
// This declaration has to be visible wherever a command with such an argument is registered;
// otherwise the general template would be picked. The definitions check the nesting before they
// decode.
template <>
struct ArgReader<commands::companies::CompanyMetadata> {
  static std::expected<commands::companies::CompanyMetadata, std::string> read(const json& v);
};
template <>
struct ArgReader<commands::companies::DepartmentNode> {
  static std::expected<commands::companies::DepartmentNode, std::string> read(const json& v);
};
}  // namespace orvane::bridge
