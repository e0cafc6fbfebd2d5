// A person folder as a whole: deleting it and renaming it. Only direct
// folders of the vault root that are persons' (the vault's own begin with "_").
#include "commands/report_common.hpp"

namespace orvane::commands::reports::detail {


void register_patient_commands(bridge::CommandTable& table) {
  table.async(
      "delete_patient",
      [](AppHandle app, std::string patient, OptText vault) -> Status {
        auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
        auto store = ORVANE_TRY(open_store_to_change(app, vault));
        return store.delete_patient_dir(at.person());
      },
      app_handle, Arg<std::string>{"patient"}, bridge::vault_path);

  table.async(
      "rename_patient",
      [](AppHandle app, std::string old_name, std::string new_name, OptText vault) -> Status {
        auto from = ORVANE_TRY(vault::PersonAddress::from_args({old_name, "Old patient name"}));
        auto to = ORVANE_TRY(vault::PersonAddress::from_args({new_name, "New patient name"}));
        auto store = ORVANE_TRY(open_store_to_change(app, vault));
        return store.rename_patient_dir(from.person(), to.person());
      },
      app_handle, Arg<std::string>{"oldName"}, Arg<std::string>{"newName"}, bridge::vault_path);
}

}  // namespace orvane::commands::reports::detail
