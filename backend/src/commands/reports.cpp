#include "commands/reports.hpp"

#include "modules/vault/vault.hpp"
#include "modules/reports/storage.hpp"

namespace orvane::commands::reports {

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using modules::reports::LocalReportStorage;
using nlohmann::json;

namespace vault = modules::vault;

namespace {

Result<LocalReportStorage> open_store(const AppHandle& app, const std::optional<std::string>& vault_path) {
  return LocalReportStorage::open(ORVANE_TRY(get_reports_dir(app, vault_path)));
}

// Items keep their declared field order on the wire.
template <class T>
nlohmann::ordered_json to_list(const std::vector<T>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(modules::reports::to_ordered_json(item));
  return out;
}

// The episode of a command whose specialty may be left out. The episode's
// name is checked before the specialty's.
Result<vault::EpisodeAddress> episode_of(const std::string& patient, const std::string& episode,
                                         const std::optional<std::string>& specialty) {
  ORVANE_TRY(vault::check_segments({{patient, vault::label::patient}, {episode, vault::label::episode_name}}));
  return vault::EpisodeAddress::from_args({patient, vault::label::patient},
                                          {specialty.value_or(std::string(vault::kDefaultSpecialty)), vault::label::specialty},
                                          {episode, vault::label::episode_name});
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
  table.async(
      "get_vault_index",
      [](AppHandle app, std::optional<std::string> vault) -> Result<bridge::JsonText> {
        return bridge::JsonText{ORVANE_TRY(ORVANE_TRY(open_store(app, vault)).get_vault_index_text())};
      },
      app_handle, Opt<std::string>{"vaultPath"});

  table.async(
      "list_appointments",
      [](AppHandle app, std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        return to_list(ORVANE_TRY(ORVANE_TRY(open_store(app, vault)).list_appointments()));
      },
      app_handle, Opt<std::string>{"vaultPath"});

  table.async(
      "get_episode_reports_metadata",
      [](AppHandle app, std::string patient, std::string episode, std::optional<std::string> specialty,
         std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        auto at = ORVANE_TRY(episode_of(patient, episode, specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        return to_list(ORVANE_TRY(store.list_episode_reports_meta(at)));
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Opt<std::string>{"vaultPath"});

  table.async(
      "get_latest_consultation_context",
      [](AppHandle app, std::string patient, std::string episode, std::optional<std::string> specialty,
         std::optional<std::string> vault) -> Result<json> {
        auto at = ORVANE_TRY(episode_of(patient, episode, specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        auto text = ORVANE_TRY(store.get_latest_consultation_context(at));
        return text ? json(*text) : json(nullptr);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Opt<std::string>{"vaultPath"});

  table.async(
      "get_dossier_context",
      [](AppHandle app, std::string patient, std::optional<std::string> specialty, std::optional<std::string> episode,
         std::optional<std::string> filename, std::optional<bool> include_references,
         std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        // Every part but the person may be left out; each given one is checked.
        auto person = ORVANE_TRY(vault::PersonAddress::from_args(patient));
        if (episode) ORVANE_TRY(validate_path_segment(*episode, vault::label::episode_name));
        if (filename) ORVANE_TRY(validate_path_segment(*filename, vault::label::filename));
        if (specialty) ORVANE_TRY(validate_path_segment(*specialty, vault::label::specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        return to_list(ORVANE_TRY(
            store.get_dossier_context(person.person(), specialty, episode, filename, include_references.value_or(true))));
      },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"specialty"}, Opt<std::string>{"episode"},
      Opt<std::string>{"filename"}, Opt<bool>{"includeReferences"}, Opt<std::string>{"vaultPath"});
}

}  // namespace orvane::commands::reports
