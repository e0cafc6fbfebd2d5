/*
 * Answers the page's read requests over the report store: the vault's root and index,
 * appointments, report listings and dossier context. The handlers here open the store for the
 * vault named in the call, ask it one question and turn the answer into JSON; only the root lookup
 * needs no store. Where a call names a patient, the names are checked before the store is opened.
 * register_commands also pulls in the scope, report-file, episode and patient commands, so one
 * call registers the whole group.
 */
#include "commands/reports.hpp"

#include "commands/report_common.hpp"

#include "modules/vault/vault.hpp"
#include "modules/reports/storage.hpp"

namespace orvane::commands::reports {

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using modules::reports::LocalReportStorage;
using nlohmann::json;

namespace vault = modules::vault;

using detail::open_store;
using detail::to_list;

namespace {

// The episode of a command whose specialty may be left out.
Result<vault::EpisodeAddress> episode_of(const std::string& patient, const std::string& episode,
                                         const std::optional<std::string>& specialty) {
  // The fixed default can be filled in without a vault root, which is why the address can be built
  // before a store exists.
  return detail::episode_address(patient, episode, {}, specialty.value_or(std::string(vault::kDefaultSpecialty)));
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
  // The folder of the vault a command names, the default vault's too: the page
  // joins the paths it hands to the opener and the transcriber onto it.
  table.async(
      "get_vault_root",
      [](AppHandle app, std::optional<std::string> vault) -> Result<json> {
        return json(ORVANE_TRY(vault::get_reports_dir(app, vault)).string());
      },
      app_handle, bridge::vault_path);

  table.async(
      "get_vault_index",
      [](AppHandle app, std::optional<std::string> vault) -> Result<bridge::JsonText> {
        // The inner ORVANE_TRY opens the store and the outer one reads the index; either error
        // ends the call. The index is passed on as text, with no JSON value built here.
        return bridge::JsonText{ORVANE_TRY(ORVANE_TRY(open_store(app, vault)).get_vault_index_text())};
      },
      app_handle, bridge::vault_path);

  table.async(
      "list_appointments",
      [](AppHandle app, std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        return to_list(ORVANE_TRY(ORVANE_TRY(open_store(app, vault)).list_appointments()));
      },
      app_handle, bridge::vault_path);

  table.async(
      "get_episode_reports_metadata",
      [](AppHandle app, std::string patient, std::string episode, std::optional<std::string> specialty,
         std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        // Comes before open_store, so a refused name does not create a missing store.
        auto at = ORVANE_TRY(episode_of(patient, episode, specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        return to_list(ORVANE_TRY(store.list_episode_reports_meta(at)));
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      bridge::vault_path);

  table.async(
      "get_latest_consultation_context",
      [](AppHandle app, std::string patient, std::string episode, std::optional<std::string> specialty,
         std::optional<std::string> vault) -> Result<json> {
        auto at = ORVANE_TRY(episode_of(patient, episode, specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        auto text = ORVANE_TRY(store.get_latest_consultation_context(at));
        // Having no context is a normal answer: the page gets null, while a failure has already
        // returned as an error.
        return text ? json(*text) : json(nullptr);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      bridge::vault_path);

  table.async(
      "get_dossier_context",
      [](AppHandle app, std::string patient, std::optional<std::string> specialty, std::optional<std::string> episode,
         std::optional<std::string> filename, std::optional<bool> include_references,
         std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        // Every part but the person may be left out; each given one is checked.
        auto person = ORVANE_TRY(vault::PersonAddress::from_args(patient));
        // The optional parts are passed on as absent and get no default, unlike in episode_of, so
        // the store can tell "no specialty given" from the default specialty.
        if (episode) ORVANE_TRY(validate_path_segment(*episode, vault::label::episode_name));
        if (filename) ORVANE_TRY(validate_path_segment(*filename, vault::label::filename));
        if (specialty) ORVANE_TRY(validate_path_segment(*specialty, vault::label::specialty));
        auto store = ORVANE_TRY(open_store(app, vault));
        // References are included unless the page sends false.
        return to_list(ORVANE_TRY(
            store.get_dossier_context(person.person(), specialty, episode, filename, include_references.value_or(true))));
      },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"specialty"}, Opt<std::string>{"episode"},
      Opt<std::string>{"filename"}, Opt<bool>{"includeReferences"}, bridge::vault_path);

  table.async(
      "get_in_progress_reports",
      [](AppHandle app, std::optional<std::string> vault) -> Result<nlohmann::ordered_json> {
        auto store = ORVANE_TRY(open_store(app, vault));
        auto items = ORVANE_TRY(store.list_in_progress_reports());
        // Works in place on the listed items, so it has to run before to_list turns them into
        // JSON. It reports no failure, so the list goes out either way.
        enrich_in_progress_company(store.root(), items);
        return to_list(items);
      },
      app_handle, bridge::vault_path);

  // These four add the rest of the group to the same table.
  detail::register_scope_commands(table);
  detail::register_report_file_commands(table);
  detail::register_episode_commands(table);
  detail::register_patient_commands(table);
}

}  // namespace orvane::commands::reports
