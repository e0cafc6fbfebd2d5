/*
 * Creates, finds, reads, renames and deletes report files, and renames and deletes the folders
 * around them. Calls that name an existing report go through locate, which refuses a bad name and
 * then tries the report folders in a fixed order. A new report gets its file name and its text
 * from its own fields and one reading of the clock. Work on a single file that changes it holds
 * that file's PathLock, while the folder operations take none. Renames first look for an existing
 * target and then use a rename that does not replace, so a target that appears in between is still
 * refused.
 */
#include "modules/reports/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "modules/reports/internal.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;

namespace detail {

// `yaml` must end in a newline, because the closing fence is appended straight after it. For
// example, "a: 1\n" with the body "Hi" gives "---\na: 1\n---\n\nHi".
std::string compose_serialised(std::string_view yaml, std::string_view body) {
  std::string out;
  // The fences add at most 4 + 5 = 9 bytes, so the string does not grow again.
  out.reserve(yaml.size() + body.size() + 10);
  // YAML that already opens with its own "---" must not get a second opening fence.
  if (!yaml.starts_with("---")) out += "---\n";
  out += yaml;
  out += "---\n\n";
  out += body;
  return out;
}

}  // namespace detail

std::uint64_t get_timestamp() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // Without the clamp, a clock set before 1970 would turn into a huge unsigned number.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// For callers to whom a skipped update is a failure. `action` opens the message and should read
// well before a colon.
Status StatusUpdate::require_applied(std::string_view action) const {
  if (value == Applied) return {};
  return fail(OrvaneError::file_write(std::string(action) +
                                      ": this report's YAML frontmatter could not be parsed, so its status was left "
                                      "unchanged. Nothing was lost — repair the frontmatter block in the file and try "
                                      "again."));
}

Result<LocalReportStorage> LocalReportStorage::open(fs::path root) {
  // Every path of the store is reached through the root's folder, held open.
  ORVANE_TRY(vault::bind_own_root(root));
  if (!vault_fs::exists(root))
    if (auto made = vault_fs::ensure_directory(root); !made)
      return fail(OrvaneError::directory("Failed to create reports directory '" + root.string() +
                                         "': " + made.error().text()));
  return LocalReportStorage(std::move(root));
}

std::optional<fs::path> LocalReportStorage::resolve_report_path(const std::string& patient,
                                                                const std::string& specialty,
                                                                const std::string& episode,
                                                                const std::string& filename) const {
  // The empty name needs its own test: joined to the folder it would name the folder itself, which
  // exists, and so pass for a report.
  if (filename.empty() || vault_fs::bad_file_name(filename)) return std::nullopt;
  fs::path dir = episode_dir(patient, specialty, episode);
  // The first hit wins, so if both folders hold a file of this name, only the one in the earlier
  // folder can be reached.
  for (const char* folder : detail::kReportDirs) {
    fs::path p = dir / folder / filename;
    if (vault_fs::exists(p)) return p;
  }
  return std::nullopt;
}

Result<fs::path> LocalReportStorage::locate(const std::string& patient, const std::string& specialty,
                                            const std::string& episode, const std::string& filename) const {
  // Tested here as well, since resolve_report_path answers none both for a bad name and for a
  // missing file, and the caller should learn which it was.
  if (vault_fs::bad_file_name(filename)) return fail(OrvaneError::validation(std::string(detail::kBadFileName)));
  auto p = resolve_report_path(patient, specialty, episode, filename);
  if (!p) return fail(OrvaneError::report_not_found(filename));
  return *p;
}

// ---- Saving ----------------------------------------------------------------

namespace {

// Keeps the digits of the report's date: "2024-03-15" becomes "20240315". "March 2024" leaves only
// four digits, so today's date is used, as it is when no date is given.
std::string date_digits(const std::optional<std::string>& report_date, const std::tm& now) {
  if (report_date) {
    std::string digits;
    for (char c : *report_date)
      if (c >= '0' && c <= '9') digits += c;
    if (digits.size() == 8) return digits;
  }
  return detail::format_time(now, "%Y%m%d");
}

// Date and time lead the name so that names sort by time, which get_latest_consultation_context
// relies on. The date is the report's, the time that of saving: a consultation dated 2024-03-15
// and saved at 14:05 becomes "202403151405 Consultation.md".
std::string base_name(const Report& r, const std::tm& now) {
  std::string date = date_digits(r.report_date, now);
  std::string hm = detail::format_time(now, "%H%M");
  // Tested first, so a consultation ignores any display name; its fixed word is also what the
  // later search looks for.
  if (r.report_type == "consultation") return date + hm + " Consultation.md";
  if (r.display_filename) {
    auto name = text::trim(*r.display_filename);
    if (!name.empty()) return date + hm + " " + std::string(name) + ".md";
  }
  // Without a usable display name both date and time are those of saving, and `report_date` plays
  // no part: "2024-03-15_14-05_letter.md" for the type "letter".
  return detail::format_time(now, "%Y-%m-%d_%H-%M") + "_" + r.report_type + ".md";
}

// Writes the front matter in the order the entries are added here. `display_filename` is left out,
// as it only shapes the file name, and `content` becomes the body.
std::string report_text(const Report& r, const std::tm& now) {
  using fm::Node;
  std::vector<Node::Entry> e;
  e.reserve(24);
  e.emplace_back("id", Node::text(r.id));
  e.emplace_back("type", Node::text(r.report_type));
  e.emplace_back("title", Node::text(r.title));
  e.emplace_back("patient", Node::text(r.patient));
  e.emplace_back("specialty", Node::text(r.specialty));
  e.emplace_back("episode", Node::text(r.episode));
  e.emplace_back("created_at", Node::unsigned_int(r.created_at));
  e.emplace_back("updated_at", Node::unsigned_int(r.updated_at));
  // Joins the report's own date, unchanged, to the time of saving: "2024-03-15" saved at 14:05
  // gives "2024-03-15 14:05".
  std::string when = r.report_date ? *r.report_date + " " + detail::format_time(now, "%H:%M")
                                   : detail::format_time(now, "%Y-%m-%d %H:%M");
  e.emplace_back("date_formatted", Node::text(when));
  // An absent value leaves no key at all, the same state that the later rewrites produce when they
  // clear a field.
  auto opt = [&](const char* key, const std::optional<std::string>& v) {
    if (v) e.emplace_back(key, Node::text(*v));
  };
  opt("author_specialty", r.author_specialty);
  opt("author_name", r.author_name);
  opt("recording", r.recording);
  opt("attachment", r.attachment);
  if (r.status) e.emplace_back("status", Node::text(std::string(status_name(*r.status))));
  opt("error", r.error);
  opt("appointment_datetime", r.appointment_datetime);
  opt("case_details", r.case_details);
  opt("module", r.module);
  opt("prompt_hash", r.prompt_hash);
  opt("model_profile", r.model_profile);
  return detail::compose_serialised(fm::emit_yaml(Node::mapping(std::move(e))), r.content);
}

// "<stem> (n).md", the stem losing every trailing ".md".
std::string numbered(std::string_view base, std::uint32_t n) {
  std::string_view stem = base;
  while (stem.ends_with(".md")) stem.remove_suffix(3);
  // The number goes before the extension, so the file still ends in ".md": "Letter.md" with 2
  // gives "Letter (2).md".
  return std::string(stem) + " (" + std::to_string(n) + ").md";
}

}  // namespace

// Returns the name really used, which may carry a number. The caller needs that name, not the one
// it expected, to address the report later.
Result<std::string> LocalReportStorage::save_report(const Report& report) {
  fs::path folder = episode_dir(report.patient, report.specialty, report.episode) / "Reports";
  ORVANE_TRY(vault_fs::ensure_directory(folder));

  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // One reading of the clock serves both name and front matter, so the two cannot disagree when
  // the minute turns during the save.
  std::tm now{};
  detail::local_time(t, now);

  std::string base = base_name(report, now);
  // The display name and the report type enter the name as they were given, so the finished name
  // is checked before it is joined to the folder.
  if (vault_fs::bad_file_name(base)) return fail(OrvaneError::validation(std::string(detail::kBadFileName)));
  std::string text = report_text(report, now);

  std::string candidate = base;
  // Starts at 2 because the plain name counts as the first: "Letter.md", then "Letter (2).md",
  // then "Letter (3).md".
  for (std::uint32_t counter = 2;; ++counter) {
    fs::path target = folder / candidate;
    if (!vault_fs::exists(target)) {
      PathLock lock(target);
      // The test above only saves a useless write; this call decides. If another writer takes the
      // name in between, it reports false, nothing is replaced, and the loop goes on to the next
      // number.
      auto claimed = ORVANE_TRY(fm::write_file_atomic(target, text, fm::no_replace));
      if (claimed) return candidate;
    }
    // The unsigned counter gets to 0 only by wrapping round after 4294967295, so the loop ends
    // instead of trying the same names again.
    if (counter == 0) return fail(OrvaneError::file_write("No free file name for " + base));
    candidate = numbered(base, counter);
  }
}

// ---- Reading ---------------------------------------------------------------

namespace {
// With front matter, the body loses the white space at both ends; without it, the text is returned
// exactly as it stands.
std::string body_of(const std::string& text) {
  auto split = fm::split_fences(text);
  if (!split) return text;
  return std::string(text::trim(split->body));
}
}  // namespace

Result<std::string> LocalReportStorage::get_report_content(const std::string& patient, const std::string& specialty,
                                                           const std::string& episode,
                                                           const std::string& filename) {
  auto path = ORVANE_TRY(locate(patient, specialty, episode, filename));
  // Read without a lock: writers replace the file in one step, so this sees either the old text or
  // the new one, not a mixture.
  auto text = ORVANE_TRY(vault_fs::read_text(path));
  return body_of(text);
}

// "Latest" is decided by file name, not by file time: "202403151405 Consultation.md" beats
// "202312010900 Consultation.md". None means that no name in either folder contains the word.
Result<std::optional<std::string>> LocalReportStorage::get_latest_consultation_context(
    const std::string& patient, const std::string& specialty, const std::string& episode) {
  fs::path dir = episode_dir(patient, specialty, episode);
  std::string best;
  fs::path best_path;
  for (const char* folder : detail::kReportDirs) {
    auto entries = vault_fs::list(dir / folder);
    // An episode need not have both folders, so one that cannot be listed counts as empty.
    if (!entries) continue;
    for (const auto& e : *entries) {
      // Hidden names are temporary files and job sidecars, never reports.
      if (!e.file || e.name.starts_with(".")) continue;
      std::string lower = e.name;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // Matches the word anywhere in the name and in any ASCII case; the extension is not looked
      // at.
      if (lower.find("consultation") == std::string::npos) continue;
      // The greatest name wins; an equal name seen again changes nothing.
      if (best_path.empty() || e.name > best) {
        best = e.name;
        best_path = dir / folder / e.raw;
      }
    }
  }
  if (best_path.empty()) return std::optional<std::string>();
  auto text = ORVANE_TRY(vault_fs::read_text(best_path));
  // From this heading on, the rest of the file is returned. A file without the heading is returned
  // whole, front matter included.
  auto at = text.find("## Doctor's Opinion");
  if (at == std::string::npos) return std::optional<std::string>(std::move(text));
  return std::optional<std::string>(text.substr(at));
}

// ---- Files and folders -----------------------------------------------------

namespace {

// Refuses names that would lead to another folder when joined to a parent: "" and "." stay at the
// parent itself, ".." goes above it, and a slash goes deeper.
bool plain_segment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos;
}

// The target is the entry `name` itself (no link) directly in `parent`, and
// `parent` lies inside the vault.
bool directly_inside(const fs::path& parent, std::string_view name) {
  if (!plain_segment(name)) return false;
  fs::path target = parent / std::string(name);
  return !vault_fs::is_link(target) && vault_fs::confine(target, vault_fs::Access::Change);
}

OrvaneError outside(std::string_view name) {
  return OrvaneError::validation("'" + std::string(name) + "' does not lie directly in its folder inside the vault");
}

}  // namespace

Status LocalReportStorage::delete_vault_file(const std::string& patient, const std::string& specialty,
                                             const std::string& episode, const std::string& filename) {
  auto path = ORVANE_TRY(locate(patient, specialty, episode, filename));
  ORVANE_TRY(vault_fs::confine(path, vault_fs::Access::Change));
  PathLock lock(path);
  // The hidden sidecar belongs to the report by its stem: "Letter.md" goes with
  // ".Letter.job.json".
  std::string_view stem = vault_fs::stem_of(filename);
  if (vault_fs::valid_utf8(stem)) {
    fs::path sidecar = path.parent_path() / ("." + std::string(stem) + ".job.json");
    // The result is ignored on purpose: a sidecar that stays behind must not stop the deletion of
    // the report itself.
    if (vault_fs::exists(sidecar)) (void)vault_fs::remove_file(sidecar);
  }
  if (auto removed = vault_fs::remove_file(path); !removed)
    return fail(OrvaneError::delete_error(removed.error().text()));
  return {};
}

Status LocalReportStorage::rename_vault_file(const std::string& patient, const std::string& specialty,
                                             const std::string& episode, const std::string& old_filename,
                                             const std::string& new_filename) {
  auto path = ORVANE_TRY(locate(patient, specialty, episode, old_filename));
  if (new_filename.empty() || vault_fs::bad_file_name(new_filename))
    return fail(OrvaneError::validation(std::string(detail::kBadFileName)));
  // The new file stays in the folder where the old one was found, be it the first or the second of
  // the report folders.
  fs::path target = path.parent_path() / new_filename;
  ORVANE_TRY(vault_fs::confine(path, vault_fs::Access::Change));
  auto taken = [&] { return fail(OrvaneError::validation("File " + new_filename + " already exists")); };
  if (vault_fs::exists(target)) return taken();
  // Waits for a rewrite of the old name to finish; otherwise that rewrite could put a file back
  // under the old name after the rename.
  PathLock lock(path);
  int err = vault_fs::rename_noreplace(path, target);
  if (err == EEXIST) return taken();
  if (err) return fail(OrvaneError::rename(vault_fs::errno_text(err)));
  return {};
}

Status LocalReportStorage::delete_patient_dir(const std::string& patient) {
  fs::path dir = root_ / patient;
  // Comes before the existence test so that a link is refused as such, whatever it points to.
  if (vault_fs::is_link(dir)) return fail(outside(patient));
  if (!vault_fs::exists(dir)) return fail(OrvaneError::file_not_found("Patient folder '" + patient + "' not found"));
  if (!vault_fs::is_dir(dir)) return fail(OrvaneError::validation("'" + patient + "' is not a directory"));
  // An empty name or "." passes the tests above, because it leads to the root, which is a folder.
  // This one stops it before the whole vault would be removed.
  if (!directly_inside(root_, patient)) return fail(outside(patient));
  return vault_fs::remove_tree_nofollow(dir);
}

Status LocalReportStorage::delete_episode_dir(const std::string& patient, const std::string& specialty,
                                              const std::string& episode) {
  fs::path parent = root_ / patient / specialty;
  fs::path dir = parent / episode;
  if (!vault_fs::exists(dir))
    return fail(OrvaneError::file_not_found("Episode folder '" + episode + "' not found for patient '" + patient + "'"));
  if (!vault_fs::is_dir(dir)) return fail(OrvaneError::validation("'" + episode + "' is not a directory"));
  if (!directly_inside(parent, episode)) return fail(outside(episode));
  return vault_fs::remove_tree_nofollow(dir);
}

Status LocalReportStorage::rename_patient_dir(const std::string& old_name, const std::string& new_name) {
  if (text::trim(old_name).empty() || text::trim(new_name).empty())
    return fail(OrvaneError::validation("Patient name cannot be empty"));
  fs::path from = root_ / old_name;
  fs::path to = root_ / new_name;
  if (vault_fs::is_link(from)) return fail(outside(old_name));
  if (!vault_fs::exists(from)) return fail(OrvaneError::file_not_found("Patient folder '" + old_name + "' not found"));
  if (!vault_fs::is_dir(from)) return fail(OrvaneError::validation("'" + old_name + "' is not a directory"));
  auto taken = [&] {
    return fail(OrvaneError::validation("A patient folder named '" + new_name + "' already exists"));
  };
  if (vault_fs::exists(to)) return taken();
  if (!directly_inside(root_, old_name)) return fail(outside(old_name));
  // The new folder does not exist yet, so only the form of its name can be checked.
  if (!plain_segment(new_name)) return fail(outside(new_name));
  int err = vault_fs::rename_noreplace(from, to);
  // POSIX lets a rename onto a folder with entries fail with either code, so both are reported as
  // a name already taken.
  if (err == EEXIST || err == ENOTEMPTY) return taken();
  if (err) return fail(OrvaneError::rename(vault_fs::errno_text(err)));
  return {};
}

// Changes nothing on disk, so a caller can learn of a refusal before it starts to edit the reports
// of the episode.
Status LocalReportStorage::check_episode_rename(const std::string& patient, const std::string& specialty,
                                                const std::string& old_name, const std::string& new_name) const {
  if (text::trim(old_name).empty() || text::trim(new_name).empty())
    return fail(OrvaneError::validation("Episode name cannot be empty"));
  fs::path parent = root_ / patient / specialty;
  if (!vault_fs::exists(parent))
    return fail(
        OrvaneError::file_not_found("Specialty folder '" + specialty + "' not found for patient '" + patient + "'"));
  fs::path from = parent / old_name;
  fs::path to = parent / new_name;
  if (!vault_fs::exists(from)) return fail(OrvaneError::file_not_found("Episode folder '" + old_name + "' not found"));
  if (!vault_fs::is_dir(from)) return fail(OrvaneError::validation("'" + old_name + "' is not a directory"));
  auto taken = [&] {
    return fail(OrvaneError::validation("An episode folder named '" + new_name + "' already exists"));
  };
  if (vault_fs::exists(to)) return taken();
  if (!directly_inside(parent, old_name)) return fail(outside(old_name));
  if (!plain_segment(new_name)) return fail(outside(new_name));
  return {};
}

// Moves the folder only. The episode line inside the reports is the work of
// update_episode_in_frontmatter, which must be given the name the folder has at the moment of that
// call.
Status LocalReportStorage::rename_episode_dir(const std::string& patient, const std::string& specialty,
                                              const std::string& old_name, const std::string& new_name) {
  ORVANE_TRY(check_episode_rename(patient, specialty, old_name, new_name));
  fs::path parent = root_ / patient / specialty;
  int err = vault_fs::rename_noreplace(parent / old_name, parent / new_name);
  // Tested again although check_episode_rename has passed, since the target may have been created
  // after it.
  if (err == EEXIST || err == ENOTEMPTY)
    return fail(OrvaneError::validation("An episode folder named '" + new_name + "' already exists"));
  if (err) return fail(OrvaneError::rename(vault_fs::errno_text(err)));
  return {};
}

}  // namespace orvane::modules::reports
