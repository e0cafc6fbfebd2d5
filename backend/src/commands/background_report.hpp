#pragma once
// Background report generation: a placeholder report "generating" with a job
// file beside it, a detached task that asks the model and finishes or fails
// the report, the follow-on session documents, stop and retry, and the sweep
// of generations a closed application left behind.
//
// Every job is known by its report's four names (`JobIdentity`). The running
// jobs registry gives each start or retry of an identity a fresh generation
// token; a stop invalidates the current one. A task whose token is no longer
// current when its model answers writes nothing and dispatches nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/llm.hpp"
#include "error.hpp"
#include "modules/provenance.hpp"

namespace orvane::commands::background_report {

namespace fs = std::filesystem;

struct SessionDocPayload {
  std::string reportType;
  std::string displayFilename;
  std::string title;
  std::string userPrompt;
  bool operator==(const SessionDocPayload&) const = default;
};
void to_json(nlohmann::json& j, const SessionDocPayload& d);
void from_json(const nlohmann::json& j, SessionDocPayload& d);

struct StoredJob {
  std::string patient;
  std::string specialty;
  std::string episode;
  std::string filename;
  std::optional<std::string> vault_path;
  llm::LlmJobPayload payload;  // in memory the real key; never on disk
  std::optional<std::string> original_patient_name;
  std::optional<std::string> original_company_name;
  std::optional<std::string> report_date;
  std::optional<std::string> appointment_datetime;
  std::vector<SessionDocPayload> session_documents;
  std::optional<std::string> model_profile;
  bool operator==(const StoredJob&) const = default;
};

// `<report folder>/.<report stem>.job.json`.
fs::path job_sidecar_path(const fs::path& report);
// The job as its file holds it: the key blanked for every provider but the
// local model server, pretty JSON, replaced atomically.
std::string stored_job_text(const StoredJob& job);
Status write_job_sidecar(const fs::path& report, const StoredJob& job);
Result<StoredJob> read_job_sidecar(const fs::path& report);
void remove_job_sidecar(const fs::path& report);

using JobIdentity = std::tuple<std::string, std::string, std::string, std::string>;
inline JobIdentity cancel_key(std::string patient, std::string specialty, std::string episode, std::string filename) {
  return {std::move(patient), std::move(specialty), std::move(episode), std::move(filename)};
}
inline JobIdentity identity_of(const StoredJob& job) {
  return cancel_key(job.patient, job.specialty, job.episode, job.filename);
}
// Whether a task of this process is running for that report.
bool has_live_task(const JobIdentity& id);
// Blocks until no generation task runs (a one-shot command line waits for
// the jobs it started).
void wait_for_tasks();

void emit_updated_for(const AppHandle& app, const std::string& patient, const std::string& specialty,
                      const std::string& episode, const std::string& filename);

std::string inline_thinking(std::string_view text);
// The answer with the session's codes back as the names: "[P001]" for the
// person, "[C001]" for the company, in any case, with Markdown emphasis inside
// or around the brackets ("[**P001**]", "**[P001]**"), escaped brackets
// ("\[P001\]"), a space after the letter ("[P 001]"), or bare ("P001") as a
// word of its own. A code whose name is absent or empty stays as written.
std::string de_anonymize(std::string_view text, const std::optional<std::string>& patient_name,
                         const std::optional<std::string>& company_name);
modules::provenance::ProvenanceStamp job_stamp(const StoredJob& job);

// Records a failed job in its report and announces it; the error of the
// store when it cannot.
Status storage_failure(const AppHandle& app, const fs::path& root, const StoredJob& job, const std::string& message);

// Puts the key back from the page's credentials; true when the job file
// still held a key of its own.
Result<bool> restore_retry_credential(StoredJob& job, const std::optional<std::map<std::string, std::string>>& creds);

struct CleanupCounters {
  std::uint32_t redacted = 0;
  std::uint32_t failed = 0;
};
void redact_sidecars_in_dir(const fs::path& dir, int depth, CleanupCounters& counters);
bool write_file_atomically(const fs::path& target, std::string_view bytes);
// At start-up, on the default vault: job files' keys blanked, orphaned
// placeholders failed. Never fails.
void run_orphan_cleanup(const AppHandle& app);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::background_report
