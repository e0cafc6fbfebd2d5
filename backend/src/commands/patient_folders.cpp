// A person folder as a whole: deleting it and renaming it. Only direct
// folders of the vault root that are persons' ("_" marks the vault's own).
#include "commands/report_common.hpp"

namespace orvane::commands::reports::detail {


void register_patient_commands(bridge::CommandTable& table) {
  table.async(
      "delete_patient",
      [](AppHandle app, std::string patient, OptText vault) -> Status {
        ORVANE_TRY(vault::validate_path_segment(patient, vault::label::patient));
        ORVANE_TRY(refuse_system_name(patient, vault::label::patient));
        auto store = ORVANE_TRY(open_store(app, vault));
        return store.delete_patient_dir(patient);
      },
      app_handle, Arg<std::string>{"patient"}, Opt<std::string>{"vaultPath"});

  table.async(
      "rename_patient",
      [](AppHandle app, std::string old_name, std::string new_name, OptText vault) -> Status {
        ORVANE_TRY(vault::check_segments({{old_name, "Old patient name"}, {new_name, "New patient name"}}));
        ORVANE_TRY(refuse_system_name(old_name, "Old patient name"));
        ORVANE_TRY(refuse_system_name(new_name, "New patient name"));
        auto store = ORVANE_TRY(open_store(app, vault));
        return store.rename_patient_dir(old_name, new_name);
      },
      app_handle, Arg<std::string>{"oldName"}, Arg<std::string>{"newName"}, Opt<std::string>{"vaultPath"});
}

}  // namespace orvane::commands::reports::detail
