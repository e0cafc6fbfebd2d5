#pragma once
// The report group's commands: reports, episodes, persons' folders and the
// listings and dossier context over the report store.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::commands::reports {

// The vault root and segment rule of every command, owned by the vault layer.
using modules::vault::default_vault;
using modules::vault::get_reports_dir;
using modules::vault::validate_path_segment;

// Fills `company`, `arbodienst` and `deadline_hours` of every item from the
// person records and the organisations of the vault. Never fails.
void enrich_in_progress_company(const std::filesystem::path& root,
                                std::vector<modules::reports::InProgressReportItem>& items);

// Which persons and reports an organisation's dossier takes.
struct DossierScope {
  std::string company_name;
  std::optional<std::string> department;
  bool include_sub_departments = true;
  std::optional<std::string> from_date;  // eight digits, dashes allowed
  std::optional<std::string> to_date;
};
Result<std::vector<modules::reports::DossierContextItem>> get_dossier_context_by_scope(
    const std::filesystem::path& root, const DossierScope& scope);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::reports
