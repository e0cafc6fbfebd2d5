// The report-file commands: saving, reading, editing, renaming, deleting and
// releasing a report, its appointment and its work-capacity data.
#include <chrono>
#include <ctime>

#include "commands/report_common.hpp"
#include "commands/specialties.hpp"
#include "modules/text/time.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::commands::reports::detail {

using modules::reports::HoursLimitation;
using modules::reports::OtherLimitation;
using modules::reports::WorkResumption;

namespace {

// Absent, empty or white space only: none. Anything else as sent.
OptText blank_rule(OptText v) {
  // Only the test trims: "  " becomes none, while " a " keeps its spaces.
  if (v && modules::text::trim(*v).empty()) return std::nullopt;
  return v;
}

// Local time to the minute without a zone offset, in the form "2025-03-04T09:05".
std::string parsed_at_now() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  modules::text::local_time(t, tm);
  return modules::text::format_time(tm, "%Y-%m-%dT%H:%M");
}

// Filled by position in register_report_file_commands. Many neighbouring fields share a type, so a
// changed order here compiles without complaint and puts values in the wrong fields.
struct SaveArgs {
  std::string title, content, report_type, patient, episode;
  OptText specialty, vault, id, report_date, author_specialty, author_name, recording, attachment, display_filename,
      appointment_datetime, case_details, module, prompt_hash, model_profile;
};

// Builds the whole report in memory and hands it to the store in the last step, so a refused name
// means that no report is written. The result is the string the store returns.
Result<std::string> save_report(const AppHandle& app, SaveArgs a) {
  // Comes before open_store, which creates a missing store: a bad patient or episode name fails
  // without that side effect.
  ORVANE_TRY(vault::check_segments({{a.patient, vault::label::patient}, {a.episode, vault::label::episode_name}}));
  auto store = ORVANE_TRY(open_store(app, a.vault));
  // Read once, so that the generated id and both time fields agree.
  std::uint64_t now = modules::reports::get_timestamp();
  modules::reports::Report r;
  // A given id is kept as sent. Otherwise a timestamp of 1700000000 gives "report_1700000000".
  r.id = a.id ? *a.id : "report_" + std::to_string(now);
  r.report_type = std::move(a.report_type);
  r.title = std::move(a.title);
  r.content = std::move(a.content);
  r.patient = std::move(a.patient);
  r.episode = std::move(a.episode);
  // Without a given specialty a new report goes under the vault's primary one. The other commands
  // in this group fall back to vault::kDefaultSpecialty instead.
  r.specialty = specialty_or_default(a.specialty, store.root(), DefaultSpecialty::Primary);
  r.report_date = std::move(a.report_date);
  // From here on the page may send an empty or blank field for "not given"; blank_rule stores both
  // as absent, so later code has one case to handle.
  r.author_specialty = blank_rule(std::move(a.author_specialty));
  r.author_name = blank_rule(std::move(a.author_name));
  r.recording = blank_rule(std::move(a.recording));
  r.attachment = blank_rule(std::move(a.attachment));
  r.display_filename = blank_rule(std::move(a.display_filename));
  r.appointment_datetime = blank_rule(std::move(a.appointment_datetime));
  r.case_details = blank_rule(std::move(a.case_details));
  r.module = blank_rule(std::move(a.module));
  r.prompt_hash = blank_rule(std::move(a.prompt_hash));
  r.model_profile = blank_rule(std::move(a.model_profile));
  r.created_at = r.updated_at = now;
  // Checked after the default is filled in, so that a primary specialty read from the vault passes
  // the same rule as one sent by the page.
  ORVANE_TRY(vault::validate_path_segment(r.specialty, vault::label::specialty));
  // The user's part of the file name; an empty report type is allowed.
  if (r.report_type != "consultation") {
    // blank_rule has already dropped a blank display filename, so a present one is not empty after
    // trimming. With the display filename " Intake " the checked text is "Intake"; with none it is
    // the report type.
    std::string user = r.display_filename ? std::string(modules::text::trim(*r.display_filename)) : r.report_type;
    if (!user.empty()) ORVANE_TRY(vault::validate_path_segment(user, vault::label::filename));
  }
  return store.save_report(r);
}

}  // namespace

// Binds each command name to a handler. The descriptors after a lambda match its parameters by
// position, so both lists have to change together; two swapped optional strings would still
// compile. Most handlers resolve the store and the episode through report_file_call and return its
// error at once.
void register_report_file_commands(bridge::CommandTable& table) {
  table.async(
      "save_report",
      [](AppHandle app, std::string title, std::string content, std::string report_type, std::string patient,
         std::string episode, OptText specialty, OptText vault, OptText id, OptText report_date,
         OptText author_specialty, OptText author_name, OptText recording, OptText attachment,
         OptText display_filename, OptText appointment, OptText case_details, OptText module, OptText prompt_hash,
         OptText model_profile) -> Result<std::string> {
        // The order follows the fields of SaveArgs, which is a third list to keep in step with the
        // lambda's parameters and the descriptors below.
        return save_report(app, SaveArgs{std::move(title), std::move(content), std::move(report_type),
                                         std::move(patient), std::move(episode), std::move(specialty),
                                         std::move(vault), std::move(id), std::move(report_date),
                                         std::move(author_specialty), std::move(author_name), std::move(recording),
                                         std::move(attachment), std::move(display_filename), std::move(appointment),
                                         std::move(case_details), std::move(module), std::move(prompt_hash),
                                         std::move(model_profile)});
      },
      app_handle, Arg<std::string>{"title"}, Arg<std::string>{"content"}, Arg<std::string>{"reportType"},
      Arg<std::string>{"patientName"}, Arg<std::string>{"episodeName"}, Opt<std::string>{"specialty"},
      bridge::vault_path, Opt<std::string>{"id"}, Opt<std::string>{"reportDate"},
      Opt<std::string>{"authorSpecialty"}, Opt<std::string>{"authorName"}, Opt<std::string>{"recordingFilename"},
      Opt<std::string>{"attachmentFilename"}, Opt<std::string>{"displayFilename"},
      Opt<std::string>{"appointmentDatetime"}, Opt<std::string>{"caseDetails"}, Opt<std::string>{"module"},
      Opt<std::string>{"promptHash"}, Opt<std::string>{"modelProfile"});

  table.async(
      "get_report_content",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string filename,
         OptText vault) -> Result<std::string> {
        // An omitted specialty means vault::kDefaultSpecialty here, whereas save_report takes the
        // vault's primary one. A caller that wants a report filed under another specialty has to
        // name it.
        auto c = ORVANE_TRY(
            report_file_call(app, patient, episode, {{filename, vault::label::filename}}, specialty, vault));
        return c.store.get_report_content(c.at.person(), c.at.specialty(), c.at.episode(), filename);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, bridge::vault_path);

  table.async(
      "update_report_content",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string filename,
         std::string content, OptText vault) -> Status {
        auto c = ORVANE_TRY(
            report_file_call(app, patient, episode, {{filename, vault::label::filename}}, specialty, vault));
        // The address parts come from `c.at`, not from the raw arguments, so the store gets the
        // checked specialty even when the page sent none.
        return c.store.update_report_content(c.at.person(), c.at.specialty(), c.at.episode(), filename, content);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, Arg<std::string>{"content"}, bridge::vault_path);

  table.async(
      "rename_vault_file",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string old_name,
         std::string new_name, OptText vault) -> Status {
        // Both names are checked, the old one first, and each has its own label so that the error
        // tells which one was refused. The fallback is spelled out only because `changes` comes
        // after it; true opens the store through vault::root_to_change.
        auto c = ORVANE_TRY(report_file_call(app, patient, episode,
                                             {{old_name, "Old filename"}, {new_name, "New filename"}}, specialty,
                                             vault, DefaultSpecialty::Fixed, true));
        return c.store.rename_vault_file(c.at.person(), c.at.specialty(), c.at.episode(), old_name, new_name);
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"oldFilename"}, Arg<std::string>{"newFilename"}, bridge::vault_path);

  table.async(
      "delete_vault_file",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string filename,
         OptText vault) -> Status {
        // A deletion also passes true for `changes`, so the root is resolved by
        // vault::root_to_change and not by the lookup that reading uses.
        auto c = ORVANE_TRY(
            report_file_call(app, patient, episode, {{filename, vault::label::filename}}, specialty, vault,
                                             DefaultSpecialty::Fixed, true));
        // A failed deletion returns here, before the event, so the page is not told of a change
        // that did not happen.
        ORVANE_TRY(c.store.delete_vault_file(c.at.person(), c.at.specialty(), c.at.episode(), filename));
        emit_report_updated(app, c.at, filename);
        return {};
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, bridge::vault_path);

  table.async(
      "release_report",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string filename,
         OptText vault) -> Status {
        auto c = ORVANE_TRY(
            report_file_call(app, patient, episode, {{filename, vault::label::filename}}, specialty, vault));
        // The update can succeed as a call and still not be applied, so its result is kept for the
        // next step.
        auto update = ORVANE_TRY(c.store.update_report_status(c.at.person(), c.at.specialty(), c.at.episode(),
                                                              filename, std::nullopt, std::nullopt, std::nullopt,
                                                              std::nullopt));
        // Turns an update that was not applied into an error with this text; without it the
        // command would report success and send the event for an unreleased report.
        ORVANE_TRY(update.require_applied("Cannot release this report"));
        emit_report_updated(app, c.at, filename);
        return {};
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, bridge::vault_path);

  table.async(
      "update_appointment_datetime",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string filename,
         OptText appointment, OptText vault) -> Status {
        auto c = ORVANE_TRY(
            report_file_call(app, patient, episode, {{filename, vault::label::filename}}, specialty, vault));
        // The optional value is passed on as an optional, so the store can tell an absent
        // appointment from a given one.
        ORVANE_TRY(c.store.update_appointment_datetime(c.at.person(), c.at.specialty(), c.at.episode(), filename,
                                                       std::move(appointment)));
        emit_report_updated(app, c.at, filename);
        return {};
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, Opt<std::string>{"appointmentDatetime"}, bridge::vault_path);

  table.async(
      "update_report_work_capacity",
      [](AppHandle app, std::string patient, std::string episode, OptText specialty, std::string filename,
         std::optional<HoursLimitation> hours, std::optional<WorkResumption> resumption,
         std::optional<std::vector<OtherLimitation>> limitations, OptText vault, OptText module,
         OptText prompt_hash, OptText model_profile) -> Status {
        auto c = ORVANE_TRY(
            report_file_call(app, patient, episode, {{filename, vault::label::filename}}, specialty, vault));
        // The three groups of data stay optional up to the store, which sees which of them the
        // page left out. The time is taken here, at the moment of saving, and is not an argument
        // of the command.
        ORVANE_TRY(c.store.update_work_capacity(c.at.person(), c.at.specialty(), c.at.episode(), filename,
                                                std::move(hours), std::move(resumption), std::move(limitations),
                                                parsed_at_now(), std::move(module), std::move(prompt_hash),
                                                std::move(model_profile)));
        // Reached only when the store accepted the data. The event carries just the report's
        // address and filename, so a listener has to read the new values itself.
        emit_report_updated(app, c.at, filename);
        return {};
      },
      app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, Opt<HoursLimitation>{"hoursLimitation"},
      Opt<WorkResumption>{"workResumption"}, Opt<std::vector<OtherLimitation>>{"limitations"},
      bridge::vault_path, Opt<std::string>{"extractionModule"}, Opt<std::string>{"extractionPromptHash"},
      Opt<std::string>{"extractionModelProfile"});
}

}  // namespace orvane::commands::reports::detail
