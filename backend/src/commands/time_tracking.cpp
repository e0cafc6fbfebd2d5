/*
 * Stores a vault's time log as a single JSON file and offers listing, adding and deleting of its
 * entries to the bridge. File text passes through a strict record parser into a vector of entries,
 * and writing turns the whole vector back into text that replaces the file. Add and delete load
 * the full list, change it in memory and write it back, holding a path lock on the log from before
 * the read until after the write. Listing reads without that lock. Failures come back as error
 * values, and one bad record refuses the whole log.
 */
#include "commands/time_tracking.hpp"

#include <algorithm>
#include <array>

#include "bridge/dispatcher.hpp"
#include "commands/tracking.hpp"
#include "modules/ids.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::time_tracking {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
using modules::vault::PathLock;
using modules::text::trim;
using tracking::RecordFields;

namespace {

// The order must match the enumerators of TimeScope, because positions here are cast to the enum
// and back: "company" at index 1 is TimeScope::Company.
constexpr std::array<std::string_view, 3> kScopes = {"private", "company", "person"};

// An absent name is written as an explicit null, so the key is present in every written record.
ordered_json text_or_null(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

std::expected<TimeEntry, std::string> read_entry(const ordered_json& o, const tracking::RecordJson& doc,
                                                 std::size_t ordinal) {
  RecordFields f(o, &doc, ordinal);
  // The RecordFields object is built before this type check because the error message takes its
  // position from where().
  if (!o.is_object()) return std::unexpected(tracking::invalid_type(o, "struct TimeEntry") + f.where());
  TimeEntry e;
  std::size_t scope = 0;
  // The chain stops at the first field that fails, so f.error describes that field and later ones
  // are not looked at.
  bool ok = f.text("id", e.id, true) && f.text("date", e.date, true) && f.u32("minutes", e.minutes) &&
            f.choice("scope", {kScopes[0], kScopes[1], kScopes[2]}, scope) && f.optional_text("companyName", e.company_name) &&
            f.optional_text("personName", e.person_name) && f.text("note", e.note, false) &&
            f.u64("createdAt", e.created_at);
  if (!ok) return std::unexpected(f.error);
  e.scope = static_cast<TimeScope>(scope);
  return e;
}

}  // namespace

// The value is used directly as an index, so it must be one of the three enumerators.
std::string_view scope_name(TimeScope s) { return kScopes[static_cast<std::size_t>(s)]; }

// ordered_json keeps insertion order, so the order of these assignments is the key order in the
// file.
ordered_json entry_json(const TimeEntry& e) {
  ordered_json o = ordered_json::object();
  o["id"] = e.id;
  o["date"] = e.date;
  o["minutes"] = e.minutes;
  o["scope"] = scope_name(e.scope);
  o["companyName"] = text_or_null(e.company_name);
  o["personName"] = text_or_null(e.person_name);
  o["note"] = e.note;
  o["createdAt"] = e.created_at;
  return o;
}

void to_json(ordered_json& j, const TimeEntry& e) { j = entry_json(e); }
// Plain json sorts its keys, so the written order of entry_json is lost in this form.
void to_json(nlohmann::json& j, const TimeEntry& e) { j = nlohmann::json(entry_json(e)); }

// dump throws on text that is not valid UTF-8; write_time_entries turns that into an error value.
std::string time_log_text(const std::vector<TimeEntry>& entries) {
  ordered_json list = ordered_json::array();
  for (const auto& e : entries) list.push_back(entry_json(e));
  ordered_json o = ordered_json::object();
  o["entries"] = std::move(list);
  return o.dump(2);
}

std::expected<std::vector<TimeEntry>, std::string> parse_time_log(std::string_view text) {
  auto doc = tracking::parse_record_json(text, {"entries"});
  if (!doc) return std::unexpected(doc.error());
  const ordered_json& root = doc->value;
  if (!root.is_object()) return std::unexpected(tracking::invalid_type(root, "struct TimeTrackingFile") + doc->at(0));
  std::vector<TimeEntry> out;
  // The root object itself is number 0, so counting starts at 1. With two flat entries and no
  // other key, read_entry gets 1 and then 2.
  std::size_t next = 1;  // ordinal of the next object in document order
  for (const auto& [key, value] : root.items()) {
    if (key != "entries") {
      // Values under other keys are not read, but their objects still count, or the positions in
      // later error messages would shift.
      next += tracking::count_objects(value);
      continue;
    }
    if (!value.is_array()) return std::unexpected(tracking::invalid_type(value, "a sequence") + doc->at(0));
    for (const auto& item : value) {
      auto e = read_entry(item, *doc, next);
      if (!e) return std::unexpected(e.error());
      out.push_back(std::move(*e));
      next += tracking::count_objects(item);
    }
  }
  return out;
}

fs::path time_log_path(const fs::path& root) { return root / "_meta" / "time_tracking.json"; }

Result<std::vector<TimeEntry>> read_time_entries(const fs::path& root) {
  fs::path file = time_log_path(root);
  // A missing file is an empty log, which lets the first add start from an empty list.
  if (!vault_fs::exists(file)) return std::vector<TimeEntry>{};
  auto text = ORVANE_TRY(vault_fs::read_text(file));
  auto parsed = parse_time_log(text);
  // The error also stops add and delete before they write, so a log that cannot be parsed is left
  // as it is.
  if (!parsed) return fail(OrvaneError::parse(parsed.error()));
  return std::move(*parsed);
}

Status write_time_entries(const fs::path& root, const std::vector<TimeEntry>& entries) {
  fs::path file = time_log_path(root);
  ORVANE_TRY(vault_fs::ensure_directory(file.parent_path()));
  std::string text;
  // The text is complete before the file is touched; a failed conversion leaves the old log in
  // place.
  try {
    text = time_log_text(entries);
  } catch (const std::exception& e) {
    return fail(OrvaneError::from_json(e));
  }
  return modules::frontmatter::write_file_atomic(file, text);
}

Result<TimeEntry> add_time_entry_impl(const fs::path& root, const NewTimeEntry& n) {
  // 1440 is 24 times 60, one full day: 1 and 1440 pass, 0 and 1441 are refused.
  if (n.minutes < 1 || n.minutes > 1440)
    return fail(OrvaneError::validation("Minutes must be between 1 and 1440, got " + std::to_string(n.minutes)));
  ORVANE_TRY(tracking::validate_date(n.date));
  // Matching ignores case, so "Company" becomes "company", found at index 1. The error below shows
  // the lowered form.
  std::string scope = modules::text::to_lower(n.scope);
  auto known = std::find(kScopes.begin(), kScopes.end(), scope);
  if (known == kScopes.end()) return fail(OrvaneError::validation("Unknown time scope: " + scope));
  TimeEntry e;
  e.scope = static_cast<TimeScope>(known - kScopes.begin());
  // Absent, empty and blank-only names all count as not given. The trimmed form serves only this
  // test; the name is stored as it came.
  auto given = [](const std::optional<std::string>& s) { return s && !trim(*s).empty(); };
  // Only the name that belongs to the scope is kept. A person name sent with company time is
  // dropped, and private time keeps neither.
  if (e.scope == TimeScope::Company) {
    if (!given(n.company_name)) return fail(OrvaneError::validation("Choose a company for company time"));
    e.company_name = n.company_name;
  } else if (e.scope == TimeScope::Person) {
    if (!given(n.person_name)) return fail(OrvaneError::validation("Choose a person for person time"));
    e.person_name = n.person_name;
  }
  e.id = modules::ids::entry_id("time_");
  e.date = n.date;
  e.minutes = n.minutes;
  // An absent note is stored as an empty string, not as null like the names.
  e.note = n.note ? std::string(trim(*n.note)) : std::string();
  e.created_at = modules::reports::get_timestamp();

  // Taken before the read: two adds that both read the old list would otherwise each write it back
  // without the other's entry. It is held until the function returns.
  PathLock lock(time_log_path(root));
  auto entries = ORVANE_TRY(read_time_entries(root));
  entries.push_back(e);
  ORVANE_TRY(write_time_entries(root, entries));
  return e;
}

Status delete_time_entry_impl(const fs::path& root, const std::string& entry_id) {
  PathLock lock(time_log_path(root));
  auto entries = ORVANE_TRY(read_time_entries(root));
  // Each entry with this id goes. When none matches, the function returns before the write and the
  // file stays unchanged.
  if (std::erase_if(entries, [&](const TimeEntry& e) { return e.id == entry_id; }) == 0)
    return fail(OrvaneError::file_not_found("Time entry not found: " + entry_id));
  return write_time_entries(root, entries);
}

// The descriptors after each handler line up with its parameters by position, so both lists must
// change together.
void register_commands(bridge::CommandTable& t) {
  using bridge::app_handle;
  using bridge::Arg;
  using bridge::Opt;
  using OptText = std::optional<std::string>;
  t.async(
      "get_time_entries",
      [](const AppHandle& app, const OptText& v) -> Result<std::vector<TimeEntry>> {
        return read_time_entries(ORVANE_TRY(vault::get_reports_dir(app, v)));
      },
      app_handle, bridge::vault_path);
  t.async(
      "add_time_entry",
      [](const AppHandle& app, std::string date, std::uint32_t minutes, std::string scope, OptText company,
         OptText person, OptText note, const OptText& v) -> Result<TimeEntry> {
        auto root = ORVANE_TRY(vault::get_reports_dir(app, v));
        // The braces fill NewTimeEntry in field order. Company, person and note share one type, so
        // a swap would still compile.
        return add_time_entry_impl(root, {std::move(date), minutes, std::move(scope), std::move(company),
                                          std::move(person), std::move(note)});
      },
      app_handle, Arg<std::string>{"date"}, Arg<std::uint32_t>{"minutes"}, Arg<std::string>{"scope"},
      Opt<std::string>{"companyName"}, Opt<std::string>{"personName"}, Opt<std::string>{"note"},
      bridge::vault_path);
  t.async(
      "delete_time_entry",
      [](const AppHandle& app, const std::string& id, const OptText& v) -> Status {
        return delete_time_entry_impl(ORVANE_TRY(vault::get_reports_dir(app, v)), id);
      },
      app_handle, Arg<std::string>{"entryId"}, bridge::vault_path);
}

}  // namespace orvane::commands::time_tracking
