/*
 * Keeps a person's cases as one Markdown file each, with the record in the front matter and the
 * notes as the body. Commands first resolve the person's `_cases` folder, then go through the
 * shared read and write functions, which also turn a case still stored as JSON into Markdown the
 * first time it is read. Updating and deleting take a lock on the same Markdown path, so they do
 * not interleave. Deleting clears the links held in episode metadata before it removes the case
 * file, so a failure part way leaves the case in place to be deleted again.
 */
#include "commands/cases.hpp"

#include <algorithm>
#include <set>


#include "bounded_json.hpp"
#include "bridge/dispatcher.hpp"
#include "modules/ids.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::commands::cases {

namespace text = modules::text;

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;

namespace frontmatter = modules::frontmatter;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using OptText = std::optional<std::string>;

void to_json(nlohmann::ordered_json& j, const CaseDefinition& c) { j = frontmatter::encode_json(c); }
// Goes through the ordered form, but plain `nlohmann::json` sorts its keys, so the record's field
// order survives only in the overload above.
void to_json(nlohmann::json& j, const CaseDefinition& c) { j = nlohmann::json(frontmatter::encode_json(c)); }

std::uint64_t now_timestamp() { return modules::reports::get_timestamp(); }

namespace {

// The snake_case spellings of the two times read as their keys, so that both
// spellings given at once count as a repeated field.
Node canonical_keys(Node n) {
  // Only the top level is renamed. Left as it was, `created_at` would count as a key the record
  // does not define and end up in `extra`, not in the field.
  if (n.is_mapping())
    for (auto& [k, v] : n.entries()) {
      if (k == "created_at") k = "createdAt";
      else if (k == "updated_at") k = "updatedAt";
    }
  return n;
}

std::string case_not_found(const std::string& id, const std::string& patient) {
  return "Case '" + id + "' not found for patient '" + patient + "'";
}

}  // namespace

// With `create` false the returned path may not exist, so the caller has to allow for a person
// without any cases.
Result<fs::path> resolve_cases_dir(const fs::path& root, const vault::PersonAddress& at, bool create) {
  fs::path person = at.dir(root);
  // Checked before anything is created, so an unknown person ends in an error and not in a new
  // folder.
  if (!vault_fs::exists(person))
    return fail(OrvaneError::file_not_found("Patient folder '" + at.person() + "' not found"));
  fs::path dir = person / "_cases";
  if (create) ORVANE_TRY(vault_fs::ensure_directory(dir));
  return dir;
}

// The Markdown file wins over a JSON file of the same id. Neither being there is not an error but
// an empty optional, which callers must tell apart from a failed read.
Result<std::optional<CaseDefinition>> read_case_definition(const fs::path& cases_dir, const std::string& case_id) {
  fs::path md = cases_dir / (case_id + ".md");
  if (vault_fs::exists(md)) {
    auto doc = ORVANE_TRY(frontmatter::read_frontmatter<Node>(md));
    auto record = frontmatter::decode<CaseDefinition>(canonical_keys(std::move(doc.record)));
    if (!record) return fail(OrvaneError::frontmatter_invalid_yaml(md.string(), record.error()));
    std::string body = std::move(doc.body);
    while (body.ends_with('\n')) body.pop_back();
    // The notes come from the body alone, so an empty body clears them even if the header had a
    // `notes` key. Trailing newlines are dropped because writing adds one: "Call back" is stored
    // as "Call back\n" and reads back as "Call back".
    record->notes = body.empty() ? std::nullopt : std::optional<std::string>(std::move(body));
    return std::optional<CaseDefinition>(std::move(*record));
  }
  fs::path json_file = cases_dir / (case_id + ".json");
  if (vault_fs::exists(json_file)) {
    auto text = ORVANE_TRY(vault_fs::read_text(json_file));
    auto j = bounded_json::parse<nlohmann::ordered_json>(text);
    if (!j) return fail(OrvaneError::parse(j.error()));
    auto node = frontmatter::from_json(*j);
    if (!node) return fail(OrvaneError::parse(node.error()));
    auto record = frontmatter::decode<CaseDefinition>(canonical_keys(std::move(*node)));
    if (!record) return fail(OrvaneError::parse(record.error()));
    // Reading a JSON case therefore writes to the vault, and if the Markdown file cannot be
    // written the read fails too.
    ORVANE_TRY(write_case_definition(cases_dir, *record));
    return std::optional<CaseDefinition>(std::move(*record));
  }
  return std::optional<CaseDefinition>();
}

// The file name comes from `c.id`, so the id must already be fit to be a path segment.
Status write_case_definition(const fs::path& cases_dir, const CaseDefinition& c) {
  ORVANE_TRY(vault_fs::ensure_directory(cases_dir));
  CaseDefinition header = c;
  // Taken out of the header so that the notes are stored once, in the body.
  header.notes.reset();
  std::string body = c.notes.value_or("");
  if (!body.empty() && !body.ends_with('\n')) body += '\n';
  // The JSON file is removed only after this write has succeeded, so a failure does not lose the
  // case. A failed removal can be ignored, since reading prefers the Markdown file.
  ORVANE_TRY(frontmatter::write_frontmatter(cases_dir / (c.id + ".md"), header, body));
  (void)vault_fs::remove_file(cases_dir / (c.id + ".json"));
  return {};
}

// An absent argument leaves its field alone. Notes of nothing but white space clear the field,
// while others are stored untrimmed: "  " removes the notes, " a " stays " a ".
void apply_case_update(CaseDefinition& c, const OptText& label, const OptText& notes) {
  if (label) c.label = *label;
  if (notes) c.notes = text::trim(*notes).empty() ? std::nullopt : notes;
}

Status unlink_all_episodes_for_case(const fs::path& person_dir, const std::string& case_id) {
  int err = 0;
  auto specialties = vault_fs::list(person_dir, &err);
  if (!specialties) return fail(OrvaneError::from_errno(err));
  const std::uint64_t now = now_timestamp();
  std::vector<std::string> stuck;
  std::optional<OrvaneError> first_error;
  for (const auto& s : *specialties) {
    const fs::path specialty = person_dir / s.raw;
    const std::string& name = s.name;
    if (!s.dir || name.starts_with('_')) continue;
    auto episodes = vault_fs::list(specialty, &err);
    if (!episodes) return fail(OrvaneError::from_errno(err));
    for (const auto& e : *episodes) {
      if (!e.dir) continue;
      // Set once the callback has seen the case in this episode, which tells a failed rewrite from
      // metadata that could not be read at all.
      bool named = false;
      auto done = modules::reports::modify_episode_metadata(specialty / e.raw, [&](std::optional<EpisodeMetadata>& m) {
        // Episodes of other cases are declined here, so their update time does not change.
        if (!m || m->case_id != case_id) return false;
        named = true;
        m->case_id.reset();
        m->updated_at = now;
        return true;
      });
      // A metadata file that cannot be read is passed over; one that names
      // the case and cannot be rewritten keeps the case alive.
      if (!done && named) {
        stuck.push_back(name + "/" + e.name);
        // Every stuck episode is listed in the message, but only the first one's cause is given.
        if (!first_error) first_error = done.error();
      }
    }
  }
  if (!stuck.empty()) {
    std::string list;
    for (const auto& s : stuck) list += (list.empty() ? "" : ", ") + s;
    return fail(OrvaneError::file_write("Could not unlink case '" + case_id + "' from episode(s) " + list + ": " +
                                        first_error->display()));
  }
  return {};
}

namespace {

// The cases folder of the person the command names.
Result<fs::path> cases_dir_of(const AppHandle& app, const std::string& patient, const OptText& vault_path,
                              bool create) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  return resolve_cases_dir(ORVANE_TRY(vault::get_reports_dir(app, vault_path)), at, create);
}

Result<CaseDefinition> create_case(const AppHandle& app, const std::string& patient, const std::string& label,
                                   const OptText& notes, const OptText& vault_path) {
  auto dir = ORVANE_TRY(cases_dir_of(app, patient, vault_path, true));
  std::string id = modules::ids::entry_id("case_");
  // Drawn again rather than overwrite a case of the same id.
  while (vault_fs::entry_exists(dir / (id + ".md")) || vault_fs::entry_exists(dir / (id + ".json")))
    id = modules::ids::entry_id("case_");
  CaseDefinition c;
  c.id = id;
  c.label = label;
  c.created_at = c.updated_at = now_timestamp();
  c.notes = notes;
  ORVANE_TRY(write_case_definition(dir, c));
  return c;
}

Result<std::vector<CaseDefinition>> get_cases(const AppHandle& app, const std::string& patient,
                                              const OptText& vault_path) {
  auto dir = ORVANE_TRY(cases_dir_of(app, patient, vault_path, false));
  std::vector<CaseDefinition> out;
  // A person without a cases folder simply has no cases; listing does not create the folder.
  if (!vault_fs::exists(dir)) return out;
  int err = 0;
  auto entries = vault_fs::list(dir, &err);
  if (!entries) return fail(OrvaneError::from_errno(err));
  std::set<std::string> seen;
  for (const auto& e : *entries) {
    const fs::path p(e.raw);
    std::string ext = p.extension().string();
    std::string stem = p.stem().string();
    if ((ext != ".md" && ext != ".json") || !e.file || !vault_fs::valid_utf8(stem)) continue;
    // "case_1.md" and "case_1.json" share a stem and are one case. Whichever is listed first, the
    // read below picks the Markdown file.
    if (!seen.insert(stem).second) continue;
    // A case file that cannot be read or decoded is left out, so one bad file does not hide the
    // others.
    if (auto c = read_case_definition(dir, stem); c && *c) out.push_back(std::move(**c));
  }
  // Newest first; cases created at the same time keep the order of the folder listing.
  std::stable_sort(out.begin(), out.end(),
                   [](const CaseDefinition& a, const CaseDefinition& b) { return a.created_at > b.created_at; });
  return out;
}

Result<CaseDefinition> update_case(const AppHandle& app, const std::string& patient, const std::string& case_id,
                                   const OptText& label, const OptText& notes, const OptText& vault_path) {
  ORVANE_TRY(vault::validate_path_segment(case_id, vault::label::case_id));
  auto dir = ORVANE_TRY(cases_dir_of(app, patient, vault_path, false));
  // From the read to the write: a second update (another thread or process)
  // waits and then starts from this one's result.
  modules::vault::PathLock lock(dir / (case_id + ".md"));
  // Must be read under the lock, because the write below replaces the whole record. The lock is on
  // the Markdown path even when the case is still JSON, as this read converts it.
  auto c = ORVANE_TRY(read_case_definition(dir, case_id));
  if (!c) return fail(OrvaneError::file_not_found(case_not_found(case_id, patient)));
  CaseDefinition updated = std::move(*c);
  apply_case_update(updated, label, notes);
  // The update time moves even when neither label nor notes were given.
  updated.updated_at = now_timestamp();
  ORVANE_TRY(write_case_definition(dir, updated));
  return updated;
}

Status delete_case(const AppHandle& app, const std::string& patient, const std::string& case_id,
                   const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  ORVANE_TRY(vault::validate_path_segment(case_id, vault::label::case_id));
  fs::path person = ORVANE_TRY(vault::resolve_to_change(app, vault_path, at));
  fs::path md = person / "_cases" / (case_id + ".md");
  fs::path json_file = person / "_cases" / (case_id + ".json");
  // Tested before the unlinking, so an unknown id changes no episode.
  if (!vault_fs::exists(md) && !vault_fs::exists(json_file))
    return fail(OrvaneError::file_not_found(case_not_found(case_id, patient)));
  // The case file goes only once no episode names it any more.
  ORVANE_TRY(unlink_all_episodes_for_case(person, case_id));
  // The same path `update_case` locks: without it, an update that had already read the case could
  // write it back after the removal.
  modules::vault::PathLock lock(md);
  // Both forms have to go, since a JSON file left behind would be read as the case again.
  for (const auto& f : {md, json_file})
    if (vault_fs::entry_exists(f)) ORVANE_TRY(vault_fs::remove_file(f));
  return {};
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
  using Text = Arg<std::string>;
  const auto vault = bridge::vault_path;
  table.async("create_case", create_case, app_handle, Text{"patient"}, Text{"label"}, Opt<std::string>{"notes"},
              vault);
  table.async("get_cases", get_cases, app_handle, Text{"patient"}, vault);
  // Label and notes are optional so that leaving one out reaches `apply_case_update` as "no
  // change".
  table.async("update_case", update_case, app_handle, Text{"patient"}, Text{"caseId"}, Opt<std::string>{"label"},
              Opt<std::string>{"notes"}, vault);
  table.async("delete_case", delete_case, app_handle, Text{"patient"}, Text{"caseId"}, vault);
  detail::register_link_commands(table);
}

}  // namespace orvane::commands::cases
