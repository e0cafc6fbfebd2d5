// In-place edits of a report's front matter: status updates, appointment,
// work capacity, body, the episode line, and the sweep of orphaned
// generations. Each rewrite of one file holds that file's lock from its read
// to its rename, so concurrent edits of one report never lose each other.
#include <cstdio>

#include "modules/reports/internal.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;
using fm::Node;

namespace {

// A report file read and split for a rewrite.
struct Loaded {
  // Owns the bytes that `yaml` and `body` point into. A filled Loaded is therefore passed by
  // reference and not copied or moved, and `text` must stay unchanged until the new file has been
  // written.
  std::string text;
  std::string_view yaml;  // empty without front matter
  std::string_view body;  // leading CR/LF removed when there was front matter
  // Set when the front matter parsed to a mapping or was blank. When it is unset, `parse_error`
  // says why, and a caller has to test it before editing.
  std::optional<Node> mapping;
  std::string parse_error;
};

// Fills `l` in place: its views point into its own text.
Status load(const fs::path& path, Loaded& l) {
  auto text = ORVANE_TRY(vault_fs::read_text(path));
  // The text moves to its final place before any view is taken of it; views of the local string
  // could dangle after the move.
  l.text = std::move(text);
  std::string_view all = l.text;
  if (auto split = fm::split_fences(all)) {
    l.yaml = split->yaml;
    // The blank line after the closing fence is dropped here because compose_serialised writes one
    // of its own. With "\n\nText" kept as it is, every rewrite would push the body further down.
    l.body = split->body;
    while (!l.body.empty() && (l.body.front() == '\r' || l.body.front() == '\n')) l.body.remove_prefix(1);
  } else {
    // Without fences the whole file is body and `yaml` stays empty, so the next test yields an
    // empty mapping and a rewrite gives the file its first front matter.
    l.body = all;
  }
  if (text::trim(l.yaml).empty()) {
    l.mapping = Node::mapping();
  } else if (auto node = fm::parse_yaml(l.yaml); !node) {
    // A parse failure is not a failure of load: it still returns success with `mapping` unset, so
    // that each caller can choose between keeping the block as it is and refusing the edit.
    l.parse_error = node.error();
  } else if (!node->is_mapping()) {
    l.parse_error = "the front matter is not a mapping";
  } else {
    l.mapping = std::move(*node);
  }
  return {};
}

// Builds the complete file in memory and then replaces the old one in a single step. The caller
// holds the path's lock, and `body` may still be a view into the text it loaded.
Status write_mapping(const fs::path& path, const Node& mapping, std::string_view body) {
  return fm::write_file_atomic(path, detail::compose_serialised(fm::emit_yaml(mapping), body));
}

void set_updated_at(Node& m) { m.set("updated_at", Node::unsigned_int(get_timestamp())); }

// None means that the key goes away, not that it is left alone, so a caller passes the full new
// state of the field.
void set_or_remove_text(Node& m, std::string_view key, const std::optional<std::string>& v) {
  if (v) m.set(key, Node::text(*v));
  else m.remove_moving_last(key);
}

// The trimmed text, none when blank.
std::optional<std::string> non_blank(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

OrvaneError refuse_unparsable(const std::string& error) {
  return OrvaneError::file_read("Report frontmatter could not be parsed; refusing to rewrite it: " + error);
}

}  // namespace

// `status` and `error` are replaced even when none, which removes their keys; `content` and
// `provenance` leave the old body and stamp in place when none. Moving a failed report to a new
// status with `error` none thus clears the old message too.
Result<StatusUpdate> LocalReportStorage::update_report_status(const std::string& patient,
                                                              const std::string& specialty,
                                                              const std::string& episode, const std::string& filename,
                                                              std::optional<ReportStatus> status,
                                                              std::optional<std::string> error,
                                                              std::optional<std::string> content,
                                                              std::optional<provenance::ProvenanceStamp> provenance) {
  auto path = ORVANE_TRY(locate(patient, specialty, episode, filename));
  PathLock lock(path);
  Loaded l;
  ORVANE_TRY(load(path, l));
  // Either way this is only a view, into `content` or into the loaded text; both live until the
  // write below is done.
  std::string_view body = content ? std::string_view(*content) : l.body;
  // New body text must not be lost because the front matter is broken. The block goes back as it
  // was read, together with the new or old body, and Skipped tells the caller that status and
  // timestamp did not change.
  if (!l.mapping) {
    std::fprintf(stderr,
                 "update_report_status: frontmatter of %s does not parse (%s); preserving it verbatim and skipping "
                 "the status update\n",
                 path.c_str(), l.parse_error.c_str());
    ORVANE_TRY(fm::write_file_atomic(path, fm::compose(l.yaml, body)));
    return StatusUpdate{StatusUpdate::Skipped};
  }
  Node& m = *l.mapping;
  if (status) m.set("status", Node::text(std::string(status_name(*status))));
  else m.remove_moving_last("status");
  set_or_remove_text(m, "error", error);
  set_updated_at(m);
  // The three keys change as a group. A stamp overwrites all of them, and no stamp leaves the
  // earlier ones, except for a failed report with a blank body.
  if (provenance) {
    m.set("module", Node::text(provenance->module));
    m.set("prompt_hash", Node::text(provenance->prompt_hash));
    m.set("model_profile", Node::text(provenance->model_profile));
  } else if (status == ReportStatus::Failed && text::trim(body).empty()) {
    // A failed placeholder has no text for the provenance to describe.
    m.remove_moving_last("module");
    m.remove_moving_last("prompt_hash");
    m.remove_moving_last("model_profile");
  }
  ORVANE_TRY(write_mapping(path, m, body));
  return StatusUpdate{StatusUpdate::Applied};
}

// Replaces the body and keeps what front matter there is. It splits the file itself instead of
// using load, since a file without fences has to stay without them here.
Status LocalReportStorage::update_report_content(const std::string& patient, const std::string& specialty,
                                                 const std::string& episode, const std::string& filename,
                                                 const std::string& content) {
  auto path = ORVANE_TRY(locate(patient, specialty, episode, filename));
  PathLock lock(path);
  auto text = ORVANE_TRY(vault_fs::read_text(path));
  auto split = fm::split_fences(text);
  // The file becomes exactly `content`: no front matter is added and no time is recorded.
  if (!split) return fm::write_file_atomic(path, content);
  // Fences around nothing count as an empty mapping, so the result holds `updated_at` as its one
  // key.
  if (text::trim(split->yaml).empty()) {
    Node m = Node::mapping();
    set_updated_at(m);
    return write_mapping(path, m, content);
  }
  auto node = fm::parse_yaml(split->yaml);
  if (!node || !node->is_mapping()) {
    // The unreadable block is copied back unchanged between fresh fences, so the new body is saved
    // and the block can still be repaired by hand. `updated_at` cannot be set in this case.
    std::string out = "---\n";
    out += split->yaml;
    out += "---\n\n";
    out += content;
    return fm::write_file_atomic(path, out);
  }
  set_updated_at(*node);
  return write_mapping(path, *node, content);
}

// The edits that refuse unparsable front matter: locate, lock, read, edit the
// mapping, stamp updated_at, write back with the old body.
template <class Edit>
Status LocalReportStorage::edit_mapping(const std::string& patient, const std::string& specialty,
                                        const std::string& episode, const std::string& filename, Edit&& edit) {
  auto path = ORVANE_TRY(locate(patient, specialty, episode, filename));
  PathLock lock(path);
  Loaded l;
  ORVANE_TRY(load(path, l));
  // Leaves before anything is written, so the file on disk stays as it was.
  if (!l.mapping) return fail(refuse_unparsable(l.parse_error));
  edit(*l.mapping);
  // Stamped after the edit, so this time wins over any `updated_at` the edit itself may have set.
  set_updated_at(*l.mapping);
  return write_mapping(path, *l.mapping, l.body);
}

// A blank value counts as none: "  " removes the key, while " 2024-03-15 " is stored without its
// outer spaces.
Status LocalReportStorage::update_appointment_datetime(const std::string& patient, const std::string& specialty,
                                                       const std::string& episode, const std::string& filename,
                                                       std::optional<std::string> datetime) {
  return edit_mapping(patient, specialty, episode, filename,
                      [&](Node& m) { set_or_remove_text(m, "appointment_datetime", non_blank(datetime)); });
}

// Replaces the whole result of an earlier parse. Each part that is none loses its key, so nothing
// of the previous result stays beside the new one.
Status LocalReportStorage::update_work_capacity(const std::string& patient, const std::string& specialty,
                                                const std::string& episode, const std::string& filename,
                                                std::optional<HoursLimitation> hours_limitation,
                                                std::optional<WorkResumption> work_resumption,
                                                std::optional<std::vector<OtherLimitation>> limitations,
                                                const std::string& parsed_at, std::optional<std::string> module,
                                                std::optional<std::string> prompt_hash,
                                                std::optional<std::string> model_profile) {
  return edit_mapping(patient, specialty, episode, filename, [&](Node& m) {
    if (hours_limitation) m.set("hours_limitation", fm::encode(*hours_limitation));
    else m.remove_moving_last("hours_limitation");
    if (work_resumption) m.set("work_resumption", fm::encode(*work_resumption));
    else m.remove_moving_last("work_resumption");
    // An empty list is treated like none, so the file holds either a list with entries or no key
    // at all.
    if (limitations && !limitations->empty()) m.set("limitations", fm::encode(*limitations));
    else m.remove_moving_last("limitations");
    // Written even when all three parts above are absent, which tells a parse that found nothing
    // from one that never ran.
    m.set("work_capacity_parsed_at", Node::text(parsed_at));
    set_or_remove_text(m, "work_capacity_module", non_blank(module));
    set_or_remove_text(m, "work_capacity_prompt_hash", non_blank(prompt_hash));
    set_or_remove_text(m, "work_capacity_model_profile", non_blank(model_profile));
  });
}

// `episode` names the folder the files lie in now, `new_episode` the value to write. The first
// failure ends the walk; files already rewritten keep the new value, and their former texts are in
// `backup` if one was given.
Status LocalReportStorage::update_episode_in_frontmatter(const std::string& patient, const std::string& specialty,
                                                         const std::string& episode, const std::string& new_episode,
                                                         FileBackup* backup) {
  // Works on the lines of the front matter instead of a parsed mapping, and does not stamp
  // `updated_at`.
  auto rule = fm::episode_rename_rule(new_episode);
  for (const char* name : detail::kReportDirs) {
    fs::path folder = episode_dir(patient, specialty, episode) / name;
    if (!vault_fs::exists(folder)) continue;
    int err = 0;
    auto entries = vault_fs::list(folder, &err);
    // A missing folder was passed over above, but one that exists and cannot be listed is an
    // error, since its reports would silently keep the old episode.
    if (!entries)
      return fail(OrvaneError::directory("Failed to read reports dir '" + folder.string() +
                                         "': " + vault_fs::errno_text(err)));
    for (const auto& e : *entries) {
      if (vault_fs::extension_of(e.raw) != "md") continue;
      fs::path file = folder / e.raw;
      // Lives for one turn of the loop, so this walk holds the lock of one report at a time.
      PathLock lock(file);
      auto text = vault_fs::read_text(file);
      if (!text)
        return fail(OrvaneError::file_read("Failed to read '" + file.string() + "': " + text.error().text()));
      auto mapped = fm::map_frontmatter_lines(*text, rule);
      // No mapped text means there is nothing to write; the file is neither touched nor added to
      // the backup.
      if (!mapped) continue;
      ORVANE_TRY(fm::write_file_atomic(file, *mapped));
      // Kept only once the write has succeeded, so the backup names just the files that really
      // changed.
      if (backup) backup->keep(file, std::move(*text));
    }
  }
  return {};
}

// Only a failed listing ends this with an error. A report that cannot be updated is logged and
// passed over, so one bad file does not keep the others from being recovered.
Result<std::uint32_t> LocalReportStorage::mark_orphan_generations_failed(
    const std::function<bool(const InProgressReportItem&)>& skip) {
  auto listed = ORVANE_TRY(list_in_progress_reports());
  std::uint32_t count = 0;
  for (const auto& item : listed) {
    // The listing also holds reports in other states. `skip` is tested before it is called because
    // calling an empty std::function throws.
    if (item.status != ReportStatus::Generating || (skip && skip(item))) continue;
    // No content is passed, so text already in the report stays. If the body is blank, the update
    // also removes the three provenance keys.
    auto r = update_report_status(item.patient, item.specialty, item.episode, item.filename, ReportStatus::Failed,
                                  std::string("Interrupted — app was closed during generation"), std::nullopt,
                                  std::nullopt);
    if (!r) {
      std::fprintf(stderr, "mark_orphan_generations_failed: could not recover %s: %s\n", item.filename.c_str(),
                   r.error().display().c_str());
      continue;
    }
    // A report with unparsable front matter comes back as Skipped and is not counted.
    if (*r == StatusUpdate::Applied) ++count;
  }
  return count;
}

}  // namespace orvane::modules::reports
