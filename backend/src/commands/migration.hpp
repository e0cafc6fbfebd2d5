#pragma once
// The vault's layout version and the move of a company-centric vault (a
// folder per client company, its patients inside) to the person-centric one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "error.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::migration {

namespace fs = std::filesystem;

struct VaultVersionInfo {
  std::uint32_t version = 0;
  std::string description;
};
void to_json(nlohmann::ordered_json& j, const VaultVersionInfo& v);

struct MigrationResult {
  std::uint32_t patients_migrated = 0;
  std::uint32_t companies_migrated = 0;
  std::uint32_t todos_migrated = 0;
  std::string message() const;
};
void to_json(nlohmann::ordered_json& j, const MigrationResult& r);

// "YYYYMMDD - Name": eight ASCII digits, then " - " as bytes 9 to 11.
bool is_old_format_patient_name(std::string_view name);
// A sub-folder whose name does not start with "_".
bool has_patient_subdirectories(const fs::path& dir);
bool has_old_format_patient_subfolders(const fs::path& dir);

Result<VaultVersionInfo> detect_vault_version(const fs::path& root);

// "<name> (<date>)" kept; "YYYYMMDD - Name" becomes "Name (YYYY-MM-DD)".
std::string normalize_patient_folder_name(std::string_view name);
// Moves the episode folders of a person folder into "Occupational Medicine".
Status wrap_episodes_in_specialty(const fs::path& person_dir);
// Moves the sub-folders of a second copy of a patient into the first one;
// one whose name is taken stays where it is.
Status merge_episodes_into_existing(const fs::path& source, const fs::path& target);

Result<MigrationResult> migrate_vault(const fs::path& root);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::migration
