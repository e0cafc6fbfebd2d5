// The reports in progress, with each person's organisation, that
// organisation's occupational health service and the hours allowed.
#include <map>
#include <unordered_map>

#include "commands/companies.hpp"
#include "commands/persons.hpp"
#include "commands/report_common.hpp"
#include "commands/reports.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/ordered_walk.hpp"

namespace orvane::commands::reports {

namespace fs = std::filesystem;
using modules::reports::InProgressReportItem;

namespace {

constexpr std::uint32_t kDefaultDeadlineHours = 48;

// Per organisation, by its lower-cased name: its occupational health service
// (when it refers through one) and its report deadline in hours.
struct OrganisationTerms {
  std::map<std::string, std::optional<std::string>> service;
  std::map<std::string, std::uint32_t> deadline;
};

OrganisationTerms organisation_terms(const fs::path& root) {
  OrganisationTerms terms;
  auto all = companies::read_companies_file(root);
  if (!all) return terms;  // an unreadable list counts as none
  for (const auto& c : *all) {
    std::string key = modules::text::to_lower(c.name);
    bool refers = c.referral_type == companies::ReferralType::Arbodienst && c.referral_agency_name &&
                  !modules::text::trim(*c.referral_agency_name).empty();
    terms.service[key] = refers ? c.referral_agency_name : std::nullopt;
    terms.deadline[key] = companies::resolve_deadline_hours(c, *all);
  }
  return terms;
}

// The organisation of a person's record: the first active employment, else
// the first active link, else the first link.
std::optional<std::string> organisation_of(const fs::path& root, const std::string& folder) {
  auto record = persons::read_person_metadata(root, folder);
  if (!record || !*record) return std::nullopt;
  const auto& links = (*record)->companies;
  for (const auto& l : links)
    if (l.active && l.relationship == "employed") return l.name;
  for (const auto& l : links)
    if (l.active) return l.name;
  if (!links.empty()) return links.front().name;
  return std::nullopt;
}

}  // namespace

void enrich_in_progress_company(const fs::path& root, std::vector<InProgressReportItem>& items) {
  OrganisationTerms terms = organisation_terms(root);
  std::unordered_map<std::string, std::optional<std::string>> organisations;  // per person folder, once per call
  std::vector<const std::string*> folders;
  for (const auto& item : items)
    if (organisations.try_emplace(item.patient).second) folders.push_back(&item.patient);
  modules::vault::for_each_in_order(
      folders.size(), [&](std::size_t i) { return organisation_of(root, *folders[i]); },
      [&](std::size_t i, std::optional<std::string>&& name) { organisations[*folders[i]] = std::move(name); });
  for (auto& item : items) {
    const auto& name = organisations[item.patient];
    if (!name) {
      if (!item.deadline_hours) item.deadline_hours = kDefaultDeadlineHours;
      continue;
    }
    item.company = *name;
    std::string key = modules::text::to_lower(*name);
    if (auto s = terms.service.find(key); s != terms.service.end()) item.arbodienst = s->second;
    auto d = terms.deadline.find(key);
    item.deadline_hours = d == terms.deadline.end() ? kDefaultDeadlineHours : d->second;
  }
}

}  // namespace orvane::commands::reports
