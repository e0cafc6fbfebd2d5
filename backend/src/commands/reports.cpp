#include "commands/reports.hpp"

#include "modules/vault/vault.hpp"
#include "modules/reports/storage.hpp"

namespace orvane::commands::reports {

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using modules::reports::LocalReportStorage;
using nlohmann::json;

namespace {

// The specialty of an episode-addressed command that names none.
constexpr const char* kDefaultSpecialty = "Occupational Medicine";

Result<LocalReportStorage> open_store(const AppHandle& app, const std::optional<std::string>& vault_path) {
  auto root = get_reports_dir(app, vault_path);
  if (!root) return fail(root.error());
  return LocalReportStorage::open(*root);
}

// Items keep their declared field order on the wire.
template <class T>
nlohmann::ordered_json to_list(const std::vector<T>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(modules::reports::to_ordered_json(item));
  return out;
}

Status check_episode_args(const std::string& patient, const std::string& episode,
                          const std::optional<std::string>& specialty) {
  ORVANE_TRY(validate_path_segment(patient, "Patient name"));
  ORVANE_TRY(validate_path_segment(episode, "Episode name"));
  if (specialty) ORVANE_TRY(validate_path_segment(*specialty, "Specialty"));
  return {};
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
  table.async(
      "get_vault_index",
      [](AppHandle app, std::optional<std::string> vault) -> Result<json> {
        auto store = open_store(app, vault);
        if (!store) return fail(store.error());
        return store->get_vault_index();
      },
      app_handle, Opt<std::string>{"vaultPath"});

  table.async(
      "list_appointments",
      [](AppHandle app, std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        auto store = open_store(app, vault);
        if (!store) return fail(store.error());
        auto items = store->list_appointments();
        if (!items) return fail(items.error());
        return to_list(*items);
      },
      app_handle, Opt<std::string>{"vaultPath"});

  table.async(
      "get_episode_reports_metadata",
      [](AppHandle app, std::string patient, std::string episode, std::optional<std::string> specialty,
         std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        ORVANE_TRY(check_episode_args(patient, episode, specialty));
        auto store = open_store(app, vault);
        if (!store) return fail(store.error());
        auto items = store->list_episode_reports_meta(patient, specialty.value_or(kDefaultSpecialty), episode);
        if (!items) return fail(items.error());
        return to_list(*items);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Opt<std::string>{"vaultPath"});

  table.async(
      "get_latest_consultation_context",
      [](AppHandle app, std::string patient, std::string episode, std::optional<std::string> specialty,
         std::optional<std::string> vault) -> Result<json> {
        ORVANE_TRY(check_episode_args(patient, episode, specialty));
        auto store = open_store(app, vault);
        if (!store) return fail(store.error());
        auto text = store->get_latest_consultation_context(patient, specialty.value_or(kDefaultSpecialty), episode);
        if (!text) return fail(text.error());
        return *text ? json(**text) : json(nullptr);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Opt<std::string>{"vaultPath"});

  table.async(
      "get_dossier_context",
      [](AppHandle app, std::string patient, std::optional<std::string> specialty, std::optional<std::string> episode,
         std::optional<std::string> filename, std::optional<bool> include_references,
         std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        ORVANE_TRY(validate_path_segment(patient, "Patient name"));
        if (episode) ORVANE_TRY(validate_path_segment(*episode, "Episode name"));
        if (filename) ORVANE_TRY(validate_path_segment(*filename, "Filename"));
        if (specialty) ORVANE_TRY(validate_path_segment(*specialty, "Specialty"));
        auto store = open_store(app, vault);
        if (!store) return fail(store.error());
        auto items =
            store->get_dossier_context(patient, specialty, episode, filename, include_references.value_or(true));
        if (!items) return fail(items.error());
        return to_list(*items);
      },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"specialty"}, Opt<std::string>{"episode"},
      Opt<std::string>{"filename"}, Opt<bool>{"includeReferences"}, Opt<std::string>{"vaultPath"});
}

}  // namespace orvane::commands::reports
