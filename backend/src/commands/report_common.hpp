#pragma once
// What the command files of the report group share: the store of a call, the
// common steps of a report-file command, the change event and list replies.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bridge/dispatcher.hpp"
#include "error.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::commands::reports::detail {

namespace vault = modules::vault;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using modules::reports::LocalReportStorage;
using OptText = std::optional<std::string>;

// The vault root of `vaultPath` and the store over it (created when missing).
Result<LocalReportStorage> open_store(const AppHandle& app, const std::optional<std::string>& vault_path);
// The same for a command that deletes or renames (vault::root_to_change).
Result<LocalReportStorage> open_store_to_change(const AppHandle& app, const std::optional<std::string>& vault_path);

// Items keep their declared field order on the wire.
template <class T>
nlohmann::ordered_json to_list(const std::vector<T>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(modules::reports::to_ordered_json(item));
  return out;
}

// The episode of a command: the patient and the episode checked first, then
// `more` in order, then the specialty in use.
Result<vault::EpisodeAddress> episode_address(const std::string& patient, const std::string& episode,
                                              std::initializer_list<vault::Named> more, const std::string& specialty);

// Which specialty a command uses when it is given none.
enum class DefaultSpecialty { Fixed, Primary };

// The store and the episode of a report-file command, after its common steps:
// the patient, the episode and then `files` checked in order, the root
// resolved, the store opened, the specialty defaulted and checked.
struct ReportFileCall {
  LocalReportStorage store;
  vault::EpisodeAddress at;
};
Result<ReportFileCall> report_file_call(const AppHandle& app, const std::string& patient, const std::string& episode,
                                        std::initializer_list<vault::Named> files,
                                        const std::optional<std::string>& specialty,
                                        const std::optional<std::string>& vault_path,
                                        DefaultSpecialty fallback = DefaultSpecialty::Fixed, bool changes = false);

// The specialty in use: the given one, else the command's default.
std::string specialty_or_default(const std::optional<std::string>& specialty, const std::filesystem::path& root,
                                 DefaultSpecialty fallback);

// "report-generation-updated" for one report; a failed emit changes nothing.
void emit_report_updated(const AppHandle& app, const vault::EpisodeAddress& at, const std::string& filename);


void register_report_file_commands(bridge::CommandTable& table);
void register_episode_commands(bridge::CommandTable& table);
void register_patient_commands(bridge::CommandTable& table);
void register_scope_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::reports::detail
