/*
 * Generates reports in the background and keeps their state on disk and in memory in step.
 * Starting one stores a placeholder marked as generating, writes the job to a hidden file beside
 * it, takes a ticket from the registry and launches a detached thread. That thread asks the model,
 * then checks its ticket under the identity's stripe lock before it writes an outcome. Cancelling
 * voids the ticket, and retrying reads the hidden job file and takes a newer ticket, so a late
 * answer from an older thread is dropped. Cleanup blanks API keys left in job files and fails
 * reports that no thread is working on.
 */
#include "commands/background_report.hpp"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "commands/report_common.hpp"
#include "commands/settings_library.hpp"
#include "commands/specialties.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/text/ascii.hpp"
#include "modules/text/json_text.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::background_report {

namespace {

namespace fm = modules::frontmatter;
namespace reports = modules::reports;
namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
namespace text = modules::text;
using bridge::Arg;
using bridge::Opt;
using llm::detail::StoredFields;
using nlohmann::json;
using reports::LocalReportStorage;
using reports::ReportStatus;
using reports::StatusUpdate;
using OptText = std::optional<std::string>;
using Credentials = std::optional<std::map<std::string, std::string>>;

constexpr std::string_view kCancelled = "Cancelled by user";
constexpr std::string_view kNoPayload = "Cannot retry: original generation payload is no longer on disk";

// Absent when empty or white space only; otherwise as given.
OptText blank_rule(const OptText& v) {
  if (!v || text::trim(*v).empty()) return std::nullopt;
  return v;
}

// Absent values are written as an explicit null, so a stored job has the same keys whatever was
// set.
json or_null(const OptText& v) { return v ? json(*v) : json(nullptr); }

// The running jobs: per identity the current generation token (0 once
// stopped) and how many tasks still run. Finishing a report and stopping it
// take the identity's stripe lock, so a stop falls either wholly before a
// task's decision or wholly after its write.
class Registry {
 public:
  // Tells which start or retry a task belongs to. The task shows it again before it writes, and it
  // counts only while its token equals the one in the entry.
  struct Ticket {
    JobIdentity id;
    std::uint64_t token = 0;
  };
  // Stopped also covers an identity without an entry; Superseded means a later begin has put a
  // newer token in place.
  enum class Standing { Current, Stopped, Superseded };

  // Replaces any earlier token, which makes older tasks of this identity superseded at once.
  // Tokens begin at 1, leaving 0 free to mean stopped. Example: a start gets token 1, a retry
  // during its run gets 2, and the entry holds token 2 with live 2; the first task then compares 1
  // with 2 and gives up.
  Ticket begin(const JobIdentity& id) {
    std::lock_guard g(mu_);
    auto& e = entries_[id];
    e.token = ++next_;
    ++e.live;
    return {id, e.token};
  }
  Standing standing(const Ticket& t) const {
    std::lock_guard g(mu_);
    auto it = entries_.find(t.id);
    if (it == entries_.end() || it->second.token == 0) return Standing::Stopped;
    return it->second.token == t.token ? Standing::Current : Standing::Superseded;
  }
  // The task has decided; the identity is no longer its own.
  void end(const Ticket& t) {
    std::lock_guard g(mu_);
    auto it = entries_.find(t.id);
    // The entry stays until its last task has ended, so a superseded task that finishes first does
    // not take the retry's token with it. Each begin needs exactly one end: one too few keeps the
    // identity live for good, one too many erases it under a running task.
    if (it != entries_.end() && --it->second.live == 0) entries_.erase(it);
  }
  // A task thread's whole life, its follow-on work included.
  void thread_started() {
    std::lock_guard g(mu_);
    ++running_;
  }
  void thread_done() {
    {
      std::lock_guard g(mu_);
      --running_;
    }
    // Notifies after the lock is released, so a woken waiter can take the mutex straight away. The
    // registry is never destroyed, so idle_ still exists at this point.
    idle_.notify_all();
  }
  // Invalidates the current token; false when no task runs for the identity
  // (then nothing is marked).
  bool stop(const JobIdentity& id) {
    std::lock_guard g(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // live stays as it is, because the task is still running; its own end() removes the entry
    // later.
    it->second.token = 0;
    return true;
  }
  // True also for a task that was stopped but has not yet noticed it.
  bool live(const JobIdentity& id) const {
    std::lock_guard g(mu_);
    return entries_.contains(id);
  }
  // Waits for threads rather than entries: a task ends its ticket before it starts its session
  // documents and removes its job file. A follow-on thread is counted before its parent is done,
  // so the count does not touch zero in between.
  void wait_idle() {
    std::unique_lock g(mu_);
    idle_.wait(g, [&] { return running_ == 0; });
  }
  // The same identity always gets the same one of the 64 locks. Different identities may share a
  // lock, which only makes them wait for each other. Take the stripe before calling the registry's
  // methods, as those lock mu_ just for their own duration; nothing here takes a stripe while
  // holding mu_.
  std::mutex& stripe(const JobIdentity& id) { return stripes_[std::hash<std::string>{}(std::get<3>(id)) % stripes_.size()]; }

 private:
  struct Entry {
    std::uint64_t token = 0;
    int live = 0;
  };
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::map<JobIdentity, Entry> entries_;
  // Shared by all identities and never reset, so an old ticket cannot match by chance after its
  // entry was erased and created again.
  std::uint64_t next_ = 0;
  int running_ = 0;
  std::array<std::mutex, 64> stripes_;
};

// Never destroyed: detached tasks may still end while the process exits.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

// Joins the names as they are, so they must have been checked before they reach the job.
fs::path report_path(const fs::path& root, const StoredJob& job) {
  return root / job.patient / job.specialty / job.episode / "Reports" / job.filename;
}

// Declared ahead because run_task starts session documents, and these launch generation tasks of
// their own.
void spawn_generation_task(const AppHandle& app, fs::path root, fs::path report, StoredJob job, Registry::Ticket t);

// Writes the job file of a placeholder just stored; when that fails the
// placeholder is failed with the error and announced before the error goes
// back, so no report waits for a task that never started.
Status persist_job(const AppHandle& app, const fs::path& root, const fs::path& report, const StoredJob& job) {
  auto written = write_job_sidecar(report, job);
  if (written) return {};
  (void)storage_failure(app, root, job, written.error().display());
  return written;
}

// Reports a problem through err, which stays empty on success, so that one reader can serve both
// job_from_stored, which returns errors, and from_json, which throws them. After an error the
// returned value is only partly filled; look at err before using it.
SessionDocPayload read_session_doc(const json& j, std::string& err) {
  SessionDocPayload d;
  StoredFields f(j);
  if (!f.object()) {
    err = bridge::type_mismatch(j, "struct SessionDocPayload");
    return d;
  }
  for (auto [key, out] : {std::pair{"reportType", &d.reportType}, std::pair{"displayFilename", &d.displayFilename},
                          std::pair{"title", &d.title}, std::pair{"userPrompt", &d.userPrompt}}) {
    auto v = f.text(key);
    if (!v) {
      err = v.error();
      return d;
    }
    *out = std::move(*v);
  }
  return d;
}

// Reads back what stored_job_text writes, so a key renamed in one must be renamed in the other.
// The first bad field ends the reading. A missing payload is an error, whereas missing
// session_documents leave the list empty.
std::expected<StoredJob, std::string> job_from_stored(const json& j) {
  StoredFields f(j);
  if (!f.object()) return std::unexpected(bridge::type_mismatch(j, "struct StoredJob"));
  StoredJob job;
  job.patient = ORVANE_TRY(f.text("patient"));
  job.specialty = ORVANE_TRY(f.text("specialty"));
  job.episode = ORVANE_TRY(f.text("episode"));
  job.filename = ORVANE_TRY(f.text("filename"));
  job.vault_path = ORVANE_TRY(f.opt_text("vault_path"));
  const json* payload = f.find("payload");
  if (!payload) return std::unexpected(llm::detail::missing_field("payload"));
  job.payload = ORVANE_TRY(llm::payload_from_stored(*payload));
  job.original_patient_name = ORVANE_TRY(f.opt_text("original_patient_name"));
  job.original_company_name = ORVANE_TRY(f.opt_text("original_company_name"));
  job.report_date = ORVANE_TRY(f.opt_text("report_date"));
  job.appointment_datetime = ORVANE_TRY(f.opt_text("appointment_datetime"));
  if (const json* docs = f.find("session_documents")) {
    if (!docs->is_array()) return std::unexpected(bridge::type_mismatch(*docs, "a sequence") + " at `session_documents`");
    for (const auto& d : *docs) {
      std::string err;
      auto doc = read_session_doc(d, err);
      if (!err.empty()) return std::unexpected(err);
      job.session_documents.push_back(std::move(doc));
    }
  }
  job.model_profile = ORVANE_TRY(f.opt_text("model_profile"));
  return job;
}

// Searching goes on behind the marker in the source text, so inserted text is not scanned again,
// even if it contains the marker itself. Example: in "a[[X]]b" with marker "[[X]]" and "z", the
// marker is found at 1, "az" is written, from becomes 6 and the remaining "b" completes "azb". The
// marker must not be empty, or from would never advance.
std::string replace_all(std::string_view text, std::string_view marker, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(marker, from)) != std::string_view::npos; from = at + marker.size()) {
    out += text.substr(from, at - from);
    out += with;
  }
  out += text.substr(from);
  return out;
}

// Starts a follow-on report from a finished consultation, in the same order as start: placeholder,
// job file, event, ticket, thread. t1 is the consultation's answer before de_anonymize, so the
// prompt for the next model call still carries codes such as "P001" instead of the names.
Status spawn_session_document(const AppHandle& app, const fs::path& root, const StoredJob& consultation,
                              const SessionDocPayload& doc, const std::string& t1) {
  auto store = ORVANE_TRY(LocalReportStorage::open(root));
  const auto now = reports::get_timestamp();
  reports::Report r;
  r.id = "report_" + std::to_string(now);
  r.report_type = doc.reportType;
  r.title = doc.title;
  r.patient = consultation.patient;
  r.episode = consultation.episode;
  r.specialty = consultation.specialty;
  r.report_date = consultation.report_date;
  r.display_filename = blank_rule(doc.displayFilename);
  r.appointment_datetime = consultation.appointment_datetime;
  r.created_at = r.updated_at = now;
  r.status = ReportStatus::Generating;
  auto filename = ORVANE_TRY(store.save_report(r));
  // The copy keeps the consultation's provider, model, key and system prompt, and also the
  // original names, which the follow-on needs to replace codes in its own answer.
  StoredJob job = consultation;
  job.filename = std::move(filename);
  job.payload.user_prompt = replace_all(doc.userPrompt, "[[CONSULTATION]]", t1);
  // The id belongs to the consultation's prompt, while this text comes from the session document.
  // job_stamp feeds the id to the prompt hash, so keeping it would stamp the report with the wrong
  // prompt.
  job.payload.prompt_id.reset();
  // Without this, each session document would launch the whole list again when it finishes,
  // without end.
  job.session_documents.clear();
  const fs::path report = report_path(root, job);
  ORVANE_TRY(persist_job(app, root, report, job));
  emit_updated_for(app, job.patient, job.specialty, job.episode, job.filename);
  auto ticket = registry().begin(identity_of(job));
  spawn_generation_task(app, root, report, std::move(job), std::move(ticket));
  return {};
}

// One background job from the model's answer to the finished report.
void run_task(const AppHandle& app, const fs::path& root, const fs::path& report, const StoredJob& job,
              const Registry::Ticket& ticket) {
  auto store = LocalReportStorage::open(root);
  // The model is asked without holding the stripe lock, so a cancel does not have to wait for it.
  // The answer stays empty only when the store could not be opened; that case is handled first
  // below, which is what makes reading it afterwards valid. The store error itself waits for the
  // ticket check, since a stopped or superseded task must not write a failure.
  std::optional<Result<std::string>> answer;
  if (store) answer = llm::run_llm(job.payload);
  std::string t1;
  {
    std::unique_lock finishing(registry().stripe(ticket.id));
    switch (registry().standing(ticket)) {
      case Registry::Standing::Superseded:
        // A retry owns the report now; its task writes the outcome.
        return registry().end(ticket);
      // The answer is dropped and no status is written here, because cancel deals with the status
      // under this same lock. With the job file gone, a later retry ends with the kNoPayload
      // message.
      case Registry::Standing::Stopped:
        registry().end(ticket);
        finishing.unlock();
        remove_job_sidecar(report);
        return emit_updated_for(app, job.patient, job.specialty, job.episode, job.filename);
      case Registry::Standing::Current:
        break;
    }
    // The three failure exits below leave the job file in place, because retry rebuilds the job
    // from it.
    if (!store) {
      (void)storage_failure(app, root, job, "Vault unavailable: " + store.error().display());
      return registry().end(ticket);
    }
    if (!*answer) {
      (void)storage_failure(app, root, job, answer->error().display());
      return registry().end(ticket);
    }
    // t1 has its thinking blocks rearranged but keeps the codes. Only the text stored in the
    // report gets the real names; session documents receive t1 as it is.
    t1 = inline_thinking(**answer);
    auto written = store->update_report_status(job.patient, job.specialty, job.episode, job.filename,
                                               ReportStatus::ReadyForReview, std::nullopt,
                                               de_anonymize(t1, job.original_patient_name, job.original_company_name),
                                               job_stamp(job));
    if (!written) {
      (void)storage_failure(app, root, job, "Could not write result: " + written.error().display());
      return registry().end(ticket);
    }
    if (*written == StatusUpdate::Skipped)
      std::fprintf(stderr,
                   "[background-report] %s generated successfully but its frontmatter does not parse: the result was "
                   "written, the status and provenance stamp were not. Repair the YAML block to clear the stale "
                   "status.\n",
                   job.filename.c_str());
    // From here on the identity no longer counts as live, although the thread does. Ending the
    // ticket inside the lock means a cancel or retry that takes the lock next sees the finished
    // report.
    registry().end(ticket);
  }
  // A document that cannot be dispatched is logged and the next one still gets its turn; the
  // consultation itself is already stored.
  for (const auto& doc : job.session_documents) {
    if (auto r = spawn_session_document(app, root, job, doc, t1); !r)
      std::fprintf(stderr, "[session-doc] Failed to dispatch '%s': %s\n", doc.displayFilename.c_str(),
                   r.error().display().c_str());
  }
  remove_job_sidecar(report);
  emit_updated_for(app, job.patient, job.specialty, job.episode, job.filename);
}

// A thread of its own: a generation may wait minutes for its model, which
// would hold a worker of the command pool all that time.
void spawn_generation_task(const AppHandle& app, fs::path root, fs::path report, StoredJob job, Registry::Ticket t) {
  // Counted before the thread exists. If the thread counted itself, wait_idle could see zero
  // between the launch and its first step. The thread owns copies of all its data, since the
  // caller returns at once.
  registry().thread_started();
  std::thread([app, root = std::move(root), report = std::move(report), job = std::move(job), t = std::move(t)] {
    run_task(app, root, report, job, t);
    registry().thread_done();
  }).detach();
}

struct JobCall {
  fs::path root;
  LocalReportStorage store;
  std::string specialty;
};

// The names checked in order, the root resolved, the store opened and the
// specialty defaulted to the vault's primary one.
Result<JobCall> job_call(const AppHandle& app, std::initializer_list<vault::Named> names, const OptText& specialty,
                         const OptText& vault_path) {
  ORVANE_TRY(vault::check_segments(names));
  if (specialty) ORVANE_TRY(vault::validate_path_segment(*specialty, vault::label::specialty));
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  auto store = ORVANE_TRY(LocalReportStorage::open(root));
  // Worked out before the return statement, because root is moved away there.
  std::string sp = specialty ? *specialty : specialties::get_primary_specialty(root);
  return JobCall{std::move(root), std::move(store), std::move(sp)};
}

// register_commands fills this by position, so the order of the fields must match its list.
// Swapping two fields of the same type would still compile and put values in the wrong place.
struct StartArgs {
  std::string title, report_type, patient, episode;
  OptText specialty, vault_path, id, report_date, author_specialty, author_name, recording, display_filename,
      appointment_datetime, case_details;
  llm::LlmJobPayload payload;
  OptText original_patient_name, original_company_name;
  std::optional<std::vector<SessionDocPayload>> session_documents;
  OptText model_profile_name;
};

// Returns as soon as the thread is launched, with the report's address and not its text; the
// outcome is announced later through emit_updated_for. An error before save_report leaves no
// placeholder behind, and one from persist_job leaves it marked as failed.
Result<json> start(const AppHandle& app, StartArgs a) {
  auto call = ORVANE_TRY(job_call(app, {{a.patient, vault::label::patient}, {a.episode, vault::label::episode_name}},
                                  a.specialty, a.vault_path));
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(a.patient, call.specialty, a.episode));
  ORVANE_TRY(vault::check_inside(call.root, at.dir(call.root)));
  // Needs provider and model from a.payload, so it comes before the payload is moved into the job.
  const std::string profile = modules::provenance::model_profile_stamp(a.model_profile_name, a.payload.provider,
                                                                       a.payload.model);
  const auto now = reports::get_timestamp();
  reports::Report r;
  r.id = a.id ? *a.id : "report_" + std::to_string(now);
  r.report_type = a.report_type;
  r.title = a.title;
  r.patient = a.patient;
  r.episode = a.episode;
  r.specialty = call.specialty;
  r.report_date = a.report_date;
  r.author_specialty = blank_rule(a.author_specialty);
  r.author_name = blank_rule(a.author_name);
  r.recording = blank_rule(a.recording);
  r.display_filename = blank_rule(a.display_filename);
  r.appointment_datetime = blank_rule(a.appointment_datetime);
  r.case_details = blank_rule(a.case_details);
  r.created_at = r.updated_at = now;
  r.status = ReportStatus::Generating;
  auto filename = ORVANE_TRY(call.store.save_report(r));
  StoredJob job{.patient = a.patient,
                .specialty = call.specialty,
                .episode = a.episode,
                .filename = filename,
                .vault_path = a.vault_path,
                .payload = std::move(a.payload),
                .original_patient_name = a.original_patient_name,
                .original_company_name = a.original_company_name,
                .report_date = r.report_date,
                .appointment_datetime = r.appointment_datetime,
                .session_documents = a.session_documents.value_or(std::vector<SessionDocPayload>{}),
                .model_profile = profile};
  // job_stamp tells the prompt hash whether prompt_variables is set, so clearing it fixes that
  // answer to no for jobs made here and for the session documents copied from them.
  job.payload.prompt_variables.reset();
  job.payload.prompt_model.reset();
  const fs::path report = report_path(call.root, job);
  ORVANE_TRY(persist_job(app, call.root, report, job));
  // Announced before the thread starts, so the event for the placeholder comes ahead of those the
  // task sends.
  emit_updated_for(app, job.patient, job.specialty, job.episode, job.filename);
  // Taken only once the job file is written. An earlier ticket would stay open if persist_job
  // returned an error, since no task would exist to end it.
  auto ticket = registry().begin(identity_of(job));
  // Built now because job is moved into the thread on the next step.
  json result = {{"patient", job.patient}, {"specialty", job.specialty}, {"episode", job.episode},
                 {"filename", job.filename}};
  spawn_generation_task(app, call.root, report, std::move(job), std::move(ticket));
  return result;
}

// False covers both a report with another status and one that cannot be read. unparsable singles
// out missing or invalid frontmatter, where the status is simply unknown; cancel then still tries
// to mark the report, so that the user gets an error instead of a silent success.
bool report_is_generating(const fs::path& path, bool& unparsable) {
  auto doc = fm::read_frontmatter<fm::Node>(path);
  unparsable = !doc && (doc.error().kind() == ErrorKind::FrontmatterMissing ||
                        doc.error().kind() == ErrorKind::FrontmatterInvalidYaml);
  if (!doc || !doc->record.is_mapping()) return false;
  const fm::Node* status = doc->record.find("status");
  return status && status->is_scalar() && status->scalar() == "generating";
}

// Does not interrupt the model call; the running task finds its ticket void and drops the answer.
// It also works without a running task: the result of stop is ignored, and a report still marked
// as generating, perhaps from an earlier run of the program, is failed all the same.
Status cancel(const AppHandle& app, const std::string& patient, const std::string& episode, const OptText& specialty,
              const std::string& filename, const OptText& vault_path) {
  auto call = ORVANE_TRY(job_call(app,
                                  {{patient, vault::label::patient},
                                   {episode, vault::label::episode_name},
                                   {filename, vault::label::filename}},
                                  specialty, vault_path));
  // Uses the resolved specialty, as start does, so a call that leaves the specialty out still
  // finds the running task.
  const JobIdentity id = cancel_key(patient, call.specialty, episode, filename);
  {
    std::lock_guard finishing(registry().stripe(id));
    // Comes before the report is looked up, so the task's answer is discarded even if one of the
    // steps below returns an error.
    registry().stop(id);
    auto path = call.store.resolve_report_path(patient, call.specialty, episode, filename);
    if (!path) return fail(OrvaneError::report_not_found(filename));
    bool unparsable = false;
    // Only a report still being written is failed by a stop; a finished or
    // failed one keeps what it has.
    if (report_is_generating(*path, unparsable) || unparsable) {
      auto r = ORVANE_TRY(call.store.update_report_status(patient, call.specialty, episode, filename,
                                                          ReportStatus::Failed, std::string(kCancelled), std::nullopt,
                                                          std::nullopt));
      ORVANE_TRY(r.require_applied("Generation stopped, but the report could not be marked as cancelled"));
    }
  }
  emit_updated_for(app, patient, call.specialty, episode, filename);
  return {};
}

// Runs a stored job again under a new ticket. The job file supplies the prompt and settings, the
// call supplies the names and, if needed, the key. The job file is then rewritten under those
// names, but a failure there is ignored, because the task works from the job in memory.
Status retry(const AppHandle& app, const std::string& patient, const std::string& episode, const OptText& specialty,
             const std::string& filename, const OptText& vault_path, const Credentials& credentials) {
  auto call = ORVANE_TRY(job_call(app,
                                  {{patient, vault::label::patient},
                                   {episode, vault::label::episode_name},
                                   {filename, vault::label::filename}},
                                  specialty, vault_path));
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(patient, call.specialty, episode));
  ORVANE_TRY(vault::check_inside(call.root, at.dir(call.root)));
  const fs::path report = call.root / patient / call.specialty / episode / "Reports" / filename;
  auto read = read_job_sidecar(report);
  if (!read) return fail(OrvaneError::file_not_found(std::string(kNoPayload)));
  StoredJob job = std::move(*read);
  // Returns before the status is touched, so a retry without a usable key leaves the report as it
  // was.
  ORVANE_TRY(restore_retry_credential(job, credentials));
  // The job runs under the names this call checked, not those in its file.
  job.patient = patient;
  job.specialty = call.specialty;
  job.episode = episode;
  job.filename = filename;
  job.vault_path = vault_path;
  (void)write_job_sidecar(report, job);
  const JobIdentity id = identity_of(job);
  Registry::Ticket ticket;
  {
    std::lock_guard finishing(registry().stripe(id));
    // The new ticket and the status change share one hold of the lock. An older task has therefore
    // either finished its writing already or will find itself superseded, and cannot overwrite the
    // new generating status.
    ticket = registry().begin(id);
    auto r = call.store.update_report_status(patient, call.specialty, episode, filename, ReportStatus::Generating,
                                             std::nullopt, std::nullopt, std::nullopt);
    Status applied = r ? r->require_applied("Cannot retry this generation") : Status(fail(r.error()));
    if (!applied) {
      // No thread will be launched for this ticket, so it is ended here; otherwise has_live_task
      // would stay true for the report.
      registry().end(ticket);
      return applied;
    }
  }
  emit_updated_for(app, patient, call.specialty, episode, filename);
  spawn_generation_task(app, call.root, report, std::move(job), std::move(ticket));
  return {};
}

void log_redaction(std::uint32_t redacted) {
  if (redacted)
    std::fprintf(stderr, "[background-report] removed a stored API key from %u job sidecar(s) in the vault.\n",
                 redacted);
}

// Handed to mark_orphan_generations_failed so that a report whose task still runs in this process
// is not taken for an orphan.
auto skip_live = [](const reports::InProgressReportItem& item) {
  return has_live_task(cancel_key(item.patient, item.specialty, item.episode, item.filename));
};

// A vault that does not exist yields the same three keys, all zero. Keys are removed before the
// store is opened, so an error from the store does not keep them on disk.
Result<nlohmann::ordered_json> cleanup(const AppHandle& app, const OptText& vault_path) {
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  nlohmann::ordered_json zero = {{"recovered", 0}, {"redactedKeys", 0}, {"failedRedactions", 0}};
  if (!vault_fs::exists(root)) return zero;
  CleanupCounters counters;
  redact_sidecars_in_dir(root, 0, counters);
  // The settings share the counters with the job files: a redactedKeys of 3 can mean two job files
  // and the settings.
  auto scrub = config_storage::scrub_settings_credentials(root);
  if (!scrub) ++counters.failed;
  else if (*scrub == config_storage::ScrubOutcome::KeysRemoved) ++counters.redacted;
  log_redaction(counters.redacted);
  auto store = ORVANE_TRY(LocalReportStorage::open(root));
  auto recovered = ORVANE_TRY(store.mark_orphan_generations_failed(skip_live));
  return nlohmann::ordered_json{
      {"recovered", recovered}, {"redactedKeys", counters.redacted}, {"failedRedactions", counters.failed}};
}

}  // namespace

// nlohmann::json finds this and from_json by their names and argument types when it converts a
// SessionDocPayload.
void to_json(json& j, const SessionDocPayload& d) {
  j = nlohmann::ordered_json{{"reportType", d.reportType},
                             {"displayFilename", d.displayFilename},
                             {"title", d.title},
                             {"userPrompt", d.userPrompt}};
}

void from_json(const json& j, SessionDocPayload& d) {
  std::string err;
  d = read_session_doc(j, err);
  // A from_json hook has no return value for errors, so the message from read_session_doc leaves
  // as an exception.
  if (!err.empty()) throw json::other_error::create(501, err, &j);
}

// For a report "Reports/visit.md" this gives "Reports/.visit.job.json". redact_sidecars_in_dir
// recognises job files by the leading dot and the ".job.json" ending, so a change to the pattern
// has to be made in both places.
fs::path job_sidecar_path(const fs::path& report) {
  fs::path folder = report.has_parent_path() ? report.parent_path() : fs::path(".");
  std::string stem = text::replace_invalid_utf8(vault_fs::stem_of(report.filename().string()));
  return folder / ("." + stem + ".job.json");
}

// The API key is blanked for providers other than Ollama, which is why retry has to obtain one
// through restore_retry_credential. The job in memory keeps its key, as only the JSON copy is
// changed.
std::string stored_job_text(const StoredJob& job) {
  auto payload = llm::to_stored(job.payload);
  if (!config_storage::is_ollama(job.payload.provider)) payload["api_key"] = "";
  nlohmann::ordered_json docs = nlohmann::ordered_json::array();
  // Session documents use camelCase keys inside a job written in snake_case; read_session_doc
  // expects exactly these.
  for (const auto& d : job.session_documents)
    docs.push_back(nlohmann::ordered_json{{"reportType", d.reportType},
                                          {"displayFilename", d.displayFilename},
                                          {"title", d.title},
                                          {"userPrompt", d.userPrompt}});
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["patient"] = job.patient;
  j["specialty"] = job.specialty;
  j["episode"] = job.episode;
  j["filename"] = job.filename;
  j["vault_path"] = or_null(job.vault_path);
  j["payload"] = std::move(payload);
  j["original_patient_name"] = or_null(job.original_patient_name);
  j["original_company_name"] = or_null(job.original_company_name);
  j["report_date"] = or_null(job.report_date);
  j["appointment_datetime"] = or_null(job.appointment_datetime);
  j["session_documents"] = std::move(docs);
  j["model_profile"] = or_null(job.model_profile);
  return text::indented_json(j);
}

Status write_job_sidecar(const fs::path& report, const StoredJob& job) {
  return fm::write_file_atomic(job_sidecar_path(report), stored_job_text(job));
}

// Unreadable file, invalid JSON and wrong structure give different errors here, but retry reports
// them all as kNoPayload.
Result<StoredJob> read_job_sidecar(const fs::path& report) {
  const fs::path path = job_sidecar_path(report);
  auto text = vault_fs::read_text(path);
  if (!text) return fail(OrvaneError::file_read("Cannot read job sidecar " + path.string() + ": " + text.error().text()));
  auto value = ORVANE_TRY(config_storage::parse_json_text(*text));
  auto job = job_from_stored(value);
  if (!job) return fail(OrvaneError::parse(job.error()));
  return std::move(*job);
}

void remove_job_sidecar(const fs::path& report) { (void)vault_fs::remove_file(job_sidecar_path(report)); }

bool has_live_task(const JobIdentity& id) { return registry().live(id); }
// Must not be called from a generation thread: it would wait for its own count to drop.
void wait_for_tasks() { registry().wait_idle(); }

// An address that from_args refuses sends no event, and the caller is not told.
void emit_updated_for(const AppHandle& app, const std::string& patient, const std::string& specialty,
                      const std::string& episode, const std::string& filename) {
  auto at = vault::EpisodeAddress::from_args(patient, specialty, episode);
  if (at) commands::reports::detail::emit_report_updated(app, *at, filename);
}

// Gathers closed thinking blocks under one heading at the top and puts the remaining text after
// them. A block holding "plan" followed by "Answer" becomes the heading, "plan" and "Answer", each
// parted by a blank line. Text without such blocks comes back merely trimmed.
std::string inline_thinking(std::string_view text) {
  // Tags are searched in the lower-case copy but cut from the original. The positions agree
  // because lowering ASCII letters does not change the number of bytes.
  const std::string lower = text::ascii_lower(text);
  std::string rest;
  std::vector<std::string> thoughts;
  std::size_t pos = 0;
  while (true) {
    std::string_view open = "<thinking>", close = "</thinking>";
    std::size_t at = lower.find(open, pos);
    if (at == std::string::npos) {
      open = "<think>";
      close = "</think>";
      at = lower.find(open, pos);
    }
    if (at == std::string::npos) {
      rest += text.substr(pos);
      break;
    }
    rest += text.substr(pos, at - pos);
    const std::size_t inner = at + open.size();
    const std::size_t end = lower.find(close, inner);
    // A block that is never closed, as in an answer cut short, stays in the text together with its
    // tag, so nothing the model wrote is lost.
    if (end == std::string::npos) {
      rest += text.substr(at);
      break;
    }
    auto thought = text::trim(text.substr(inner, end - inner));
    // Blocks with only white space vanish, so an answer whose blocks are all empty gets no
    // heading.
    if (!thought.empty()) thoughts.emplace_back(thought);
    pos = end + close.size();
    if (pos >= text.size()) break;
  }
  std::string body(text::trim(rest));
  if (thoughts.empty()) return body;
  std::string out = "# Thinking\n\n";
  for (std::size_t i = 0; i < thoughts.size(); ++i) {
    if (i) out += "\n\n";
    out += thoughts[i];
  }
  out += "\n\n";
  out += body;
  // Trimming again removes the blank lines left at the end when there is no text besides the
  // thoughts.
  return std::string(text::trim(out));
}

namespace {

// Whether the code point that ends before byte `at` is a letter or digit.
bool word_before(std::string_view s, std::size_t at) {
  if (at == 0) return false;
  // Steps back over UTF-8 continuation bytes, whose top two bits are 10, to the first byte of the
  // character. For the two bytes C3 A9 before at = 2, start goes from 1 to 0 and the character is
  // read whole.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return text::is_alphanumeric(text::next_code_point(s, start));
}

bool word_at(std::string_view s, std::size_t at) {
  if (at >= s.size()) return false;
  return text::is_alphanumeric(text::next_code_point(s, at));
}

// white_space_at gives the length in bytes, which can be more than one for Unicode spaces, and 0
// when there is none.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t n = text::white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// A run of one to three "*" or "_" at `i`; empty when there is none.
std::string_view emphasis_at(std::string_view s, std::size_t i) {
  if (i >= s.size() || (s[i] != '*' && s[i] != '_')) return {};
  std::size_t n = 1;
  while (n < 3 && i + n < s.size() && s[i + n] == s[i]) ++n;
  // A fourth mark is left over and then keeps the code behind it from matching; a different mark
  // ends the run, so "*_" yields just "*".
  return s.substr(i, n);
}

struct CodeAt {
  char letter;  // 'P' or 'C'
  // One past the closing bracket, where copying resumes.
  std::size_t end;
  // Views into the scanned text, valid only as long as that text is.
  std::string_view open, close;  // emphasis inside the brackets
};

// "P001" or "C001" in any case at `i`, its number exactly three digits.
std::optional<std::pair<char, std::size_t>> letter_and_number(std::string_view s, std::size_t i, bool spaced) {
  if (i >= s.size()) return std::nullopt;
  char letter = text::ascii_lower(s[i]) == 'p' ? 'P' : text::ascii_lower(s[i]) == 'c' ? 'C' : 0;
  if (!letter) return std::nullopt;
  ++i;
  // One blank or hyphen is allowed, and only bracketed_code_at asks for it; a bare code has to be
  // unbroken.
  if (spaced && i < s.size() && (s[i] == ' ' || s[i] == '-')) ++i;
  // Only the number 001 matches, so "P002" gives nothing. What follows is left to the caller:
  // "P0012" matches here up to index 4, then the bare form is refused because a digit follows, and
  // the bracketed form because the bracket is missing.
  if (s.substr(i, 3) != "001") return std::nullopt;
  return std::pair{letter, i + 3};
}

// Up to two backslashes at `i`: a bracket escaped in Markdown, and once more in a JSON text.
std::size_t skip_escapes(std::string_view s, std::size_t i) {
  for (int k = 0; k < 2 && i < s.size() && s[i] == '\\'; ++k) ++i;
  return i;
}

// A code in brackets as models write it: "[P001]", "[**p001**]", "\[P001\]", "[P 001]".
std::optional<CodeAt> bracketed_code_at(std::string_view s, std::size_t i) {
  // Trace for "[_p001_]": the bracket is at 0, the opening mark at 1, the code runs from 2 to 5,
  // the closing mark is at 6 and the bracket at 7, so end is 8 and the letter comes back as "P".
  // Any step that does not fit refuses the whole form.
  i = skip_escapes(s, i);
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  i = skip_space(s, i + 1);
  auto open = emphasis_at(s, i);
  i = skip_space(s, i + open.size());
  auto code = letter_and_number(s, i, true);
  if (!code) return std::nullopt;
  i = skip_space(s, code->second);
  auto close = emphasis_at(s, i);
  i = skip_escapes(s, skip_space(s, i + close.size()));
  if (i >= s.size() || s[i] != ']') return std::nullopt;
  return CodeAt{code->first, i + 1, open, close};
}

}  // namespace

// Walks the text once and replaces a code only when there is a name for its letter; without one,
// or with an empty one, the code stays exactly as written. An inserted name is not scanned again,
// so a name that looks like a code does no harm.
std::string de_anonymize(std::string_view text, const std::optional<std::string>& patient_name,
                         const std::optional<std::string>& company_name) {
  auto name_of = [&](char letter) -> const std::string* {
    const auto& name = letter == 'P' ? patient_name : company_name;
    return name && !name->empty() ? &*name : nullptr;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A backslash can open a code too. Starting there makes the escape disappear along with the
    // brackets; if no code follows, the backslash is copied like any other character.
    if (text[i] == '[' || text[i] == '\\') {
      if (auto code = bracketed_code_at(text, i)) {
        if (const auto* name = name_of(code->letter)) {
          // Emphasis survives only when both sides agree: "[_P001_]" becomes the name between
          // underscores, while "[_P001]" becomes the plain name, without a lone mark.
          bool wrap = !code->open.empty() && code->open == code->close;
          if (wrap) out += code->open;
          out += *name;
          if (wrap) out += code->close;
          i = code->end;
          continue;
        }
      }
    } else if ((text[i] == 'P' || text[i] == 'p' || text[i] == 'C' || text[i] == 'c') && !word_before(text, i)) {
      // A bare "P001" of the table, standing as a word of its own.
      if (auto code = letter_and_number(text, i, false); code && !word_at(text, code->second)) {
        // Letters or digits on either side rule a code out: "XP001" and "P001a" stay, while
        // "(p001)" and "P001," are replaced.
        if (const auto* name = name_of(code->first)) {
          out += *name;
          i = code->second;
          continue;
        }
      }
    }
    // Copies a single byte. Characters of several bytes pass through whole, since none of their
    // bytes equals the ASCII characters tested above.
    out += text[i++];
  }
  return out;
}

// Uses the profile stored with the job, put on a single line. If that is missing or comes out
// empty, it is derived from provider and model, as happens in start when no profile name is given.
modules::provenance::ProvenanceStamp job_stamp(const StoredJob& job) {
  namespace pv = modules::provenance;
  const auto& p = job.payload;
  std::string profile = job.model_profile ? pv::single_line(*job.model_profile) : std::string();
  if (profile.empty()) profile = pv::model_profile_stamp(std::nullopt, p.provider, p.model);
  return {"core",
          pv::prompt_hash_for(p.provider, p.prompt_id, p.prompt_variables.has_value(), p.system_prompt, p.user_prompt),
          std::move(profile)};
}

// Takes no stripe lock itself, because run_task calls it while holding one and a std::mutex must
// not be locked twice by the same thread. A skipped write is logged and not returned as an error,
// and the update is announced either way.
Status storage_failure(const AppHandle& app, const fs::path& root, const StoredJob& job, const std::string& message) {
  auto store = ORVANE_TRY(LocalReportStorage::open(root));
  auto r = ORVANE_TRY(store.update_report_status(job.patient, job.specialty, job.episode, job.filename,
                                                 ReportStatus::Failed, message, std::nullopt, std::nullopt));
  if (r == StatusUpdate::Skipped)
    std::fprintf(stderr,
                 "[background-report] could not record the failure of %s: its frontmatter does not parse, so it "
                 "still reads as 'generating'.\n",
                 job.filename.c_str());
  emit_updated_for(app, job.patient, job.specialty, job.episode, job.filename);
  return {};
}

// Settles which key a retry uses: a given one replaces the stored one, and a blank given one is
// ignored. Ollama may go without a key; other providers end in an error if both are blank. The
// result says whether the job file itself still held a key.
Result<bool> restore_retry_credential(StoredJob& job, const Credentials& creds) {
  auto& p = job.payload;
  const bool ollama = config_storage::is_ollama(p.provider);
  // Read before the key can be replaced below, since it describes the stored job.
  const bool held_key = !ollama && !text::trim(p.api_key).empty();
  if (creds && !creds->empty()) {
    auto it = creds->find(p.provider);
    // The exact spelling goes first, then lower case, so a provider stored as "Foo" also finds a
    // key filed under "foo".
    if (it == creds->end()) it = creds->find(modules::text::to_lower(p.provider));
    if (it != creds->end() && !text::trim(it->second).empty()) p.api_key = it->second;
  }
  if (!ollama && text::trim(p.api_key).empty())
    return fail(OrvaneError::config("Cannot retry: no API key for " + p.provider +
                                    ". Add it in Settings → API Keys and try again."));
  return held_key;
}

bool write_file_atomically(const fs::path& target, std::string_view bytes) {
  return fm::write_file_atomic(target, bytes).has_value();
}

// Recursion is bounded by depth. With the vault root at 0, patient, specialty, episode and
// "Reports" are 1 to 4, so the limit of 6 leaves two levels to spare.
void redact_sidecars_in_dir(const fs::path& dir, int depth, CleanupCounters& counters) {
  if (depth > 6) return;
  auto entries = vault_fs::list(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    const fs::path path = dir / e.raw;
    if (e.dir) {
      redact_sidecars_in_dir(path, depth + 1, counters);
      continue;
    }
    const std::string& name = e.raw;
    // Lets through only names of the form job_sidecar_path builds, so reports and other files in
    // the vault are not opened.
    if (!text::valid_utf8(name) || name.size() < 9 || !name.starts_with('.') || !name.ends_with(".job.json")) continue;
    // Used when a file cannot be read, parsed or written back; in each case a key may remain in
    // it.
    auto failed = [&] {
      ++counters.failed;
      std::fprintf(stderr,
                   "[background-report] could NOT remove the stored API key from %s — the credential is still on "
                   "disk.\n",
                   e.name.c_str());
    };
    auto body = vault_fs::read_text(path);
    if (!body) {
      failed();
      continue;
    }
    auto doc = config_storage::parse_json_text(*body);
    if (!doc) {
      failed();
      continue;
    }
    if (!doc->is_object() || !doc->contains("payload")) continue;
    // A reference into doc, so blanking the key changes the document that is written back, with
    // its other fields kept.
    json& payload = (*doc)["payload"];
    if (!payload.is_object()) continue;
    if (auto prov = payload.find("provider");
        prov != payload.end() && prov->is_string() && config_storage::is_ollama(prov->get<std::string>()))
      continue;
    auto key = payload.find("api_key");
    // A key that is already empty is passed over, so a second run rewrites nothing and counts
    // nothing.
    if (key == payload.end() || !key->is_string() || key->get_ref<const std::string&>().empty()) continue;
    *key = "";
    if (write_file_atomically(path, config_storage::pretty(*doc))) ++counters.redacted;
    else failed();
  }
}

// Cleans the application's own reports folder without reporting back: a missing folder or a store
// that does not open just ends the work. Unlike cleanup, it leaves the settings alone.
void run_orphan_cleanup(const AppHandle& app) {
  auto root = app.app_data_dir();
  if (!root) return;
  const fs::path vault_root = *root / "reports";
  if (!vault::bind_own_root(vault_root) || !vault_fs::exists(vault_root)) return;
  CleanupCounters counters;
  redact_sidecars_in_dir(vault_root, 0, counters);
  log_redaction(counters.redacted);
  if (auto store = LocalReportStorage::open(vault_root)) (void)store->mark_orphan_generations_failed(skip_live);
}

// The argument names belong to the interface and are matched to the lambda parameters by position,
// so "patientName" arrives as patient. Starting uses "patientName" and "episodeName", whereas
// cancelling and retrying use "patient" and "episode".
void register_commands(bridge::CommandTable& table) {
  table.async(
      "start_background_report_generation",
      [](AppHandle app, std::string title, std::string report_type, std::string patient, std::string episode,
         OptText specialty, OptText vault_path, OptText id, OptText report_date, OptText author_specialty,
         OptText author_name, OptText recording, OptText display_filename, OptText appointment_datetime,
         OptText case_details, std::string provider, std::string model, std::string api_key, std::uint32_t max_tokens,
         double temperature, std::string system_prompt, std::string user_prompt, OptText thinking, OptText effort,
         std::optional<bool> extended_context, OptText endpoint, OptText prompt_id, OptText original_patient_name,
         OptText original_company_name, std::optional<std::vector<SessionDocPayload>> session_documents,
         OptText model_profile_name) {
        StartArgs a{std::move(title), std::move(report_type), std::move(patient), std::move(episode),
                    std::move(specialty), std::move(vault_path), std::move(id), std::move(report_date),
                    std::move(author_specialty), std::move(author_name), std::move(recording),
                    std::move(display_filename), std::move(appointment_datetime), std::move(case_details),
                    llm::LlmJobPayload{std::move(provider), std::move(model), std::move(api_key), max_tokens,
                                       temperature, std::move(system_prompt), std::move(user_prompt),
                                       std::move(thinking), std::move(effort), extended_context, std::move(endpoint),
                                       std::move(prompt_id), std::nullopt, std::nullopt},
                    std::move(original_patient_name), std::move(original_company_name), std::move(session_documents),
                    std::move(model_profile_name)};
        return start(app, std::move(a));
      },
      bridge::app_handle, Arg<std::string>{"title"}, Arg<std::string>{"reportType"}, Arg<std::string>{"patientName"},
      Arg<std::string>{"episodeName"}, Opt<std::string>{"specialty"}, bridge::vault_path,
      Opt<std::string>{"id"}, Opt<std::string>{"reportDate"}, Opt<std::string>{"authorSpecialty"},
      Opt<std::string>{"authorName"}, Opt<std::string>{"recordingFilename"}, Opt<std::string>{"displayFilename"},
      Opt<std::string>{"appointmentDatetime"}, Opt<std::string>{"caseDetails"}, Arg<std::string>{"provider"},
      Arg<std::string>{"model"}, Arg<std::string>{"apiKey"}, Arg<std::uint32_t>{"maxTokens"},
      Arg<double>{"temperature"}, Arg<std::string>{"systemPrompt"}, Arg<std::string>{"userPrompt"},
      Opt<std::string>{"thinking"}, Opt<std::string>{"effort"}, Opt<bool>{"extendedContext"},
      Opt<std::string>{"endpoint"}, Opt<std::string>{"promptId"}, Opt<std::string>{"originalPatientName"},
      Opt<std::string>{"originalCompanyName"}, Opt<std::vector<SessionDocPayload>>{"sessionDocuments"},
      Opt<std::string>{"modelProfileName"});
  table.async(
      "cancel_background_report_generation",
      [](AppHandle app, const std::string& patient, const std::string& episode, const OptText& specialty,
         const std::string& filename, const OptText& vault_path) {
        return cancel(app, patient, episode, specialty, filename, vault_path);
      },
      bridge::app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, bridge::vault_path);
  // credentials maps provider names to keys. When it is left out, only the key in the job file
  // remains, which stored_job_text leaves empty for providers other than Ollama, so such a retry
  // is refused.
  table.async(
      "retry_background_report_generation",
      [](AppHandle app, const std::string& patient, const std::string& episode, const OptText& specialty,
         const std::string& filename, const OptText& vault_path, const Credentials& credentials) {
        return retry(app, patient, episode, specialty, filename, vault_path, credentials);
      },
      bridge::app_handle, Arg<std::string>{"patient"}, Arg<std::string>{"episode"}, Opt<std::string>{"specialty"},
      Arg<std::string>{"filename"}, bridge::vault_path,
      Opt<std::map<std::string, std::string>>{"credentials"});
  table.async(
      "cleanup_orphan_generations", [](AppHandle app, const OptText& vault_path) { return cleanup(app, vault_path); },
      bridge::app_handle, bridge::vault_path);
}

}  // namespace orvane::commands::background_report
