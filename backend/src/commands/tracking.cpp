/*
 * Keeps one JSON file per episode, holding dated entries and a medication list, and offers five
 * commands that read or change it. A command resolves its arguments to the episode folder. Reads
 * then go through parse_tracking_text, which checks the text strictly and names the position of a
 * faulty record. Changes go through change_file, which holds the path lock while it reads the
 * file, applies one edit in memory and writes the whole file back. An edit that fails returns
 * before the write, so the file keeps its former text.
 */
#include "commands/tracking.hpp"

#include <algorithm>
#include <functional>
#include <set>


#include "bounded_json.hpp"
#include "bridge/dispatcher.hpp"
#include "modules/ids.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::tracking {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
using modules::reports::get_timestamp;
using modules::vault::PathLock;
using modules::text::trim;

// ---- written form ----

ordered_json sorted_keys(const nlohmann::json& value) {
  // Rebuilds the value level by level. nlohmann::json iterates an object by ascending key and
  // ordered_json keeps insertion order, so copying key by key fixes the sorted order:
  // {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. Equal data thus gives equal text
  // whatever order the caller used.
  if (value.is_object()) {
    auto o = ordered_json::object();
    for (const auto& [k, v] : value.items()) o[k] = sorted_keys(v);  // std::map: byte order
    return o;
  }
  if (value.is_array()) {
    // Element order carries meaning, so only the objects inside the elements are reordered.
    auto a = ordered_json::array();
    for (const auto& v : value) a.push_back(sorted_keys(v));
    return a;
  }
  return ordered_json(value);
}

namespace {

ordered_json text_or_null(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

}  // namespace

ordered_json entry_json(const TrackingEntry& e) {
  // ordered_json appends each new key at its end, so the order of these assignments is the order
  // in the file. Moving a line changes the written form.
  ordered_json o = ordered_json::object();
  o["id"] = e.id;
  o["date"] = e.date;
  o["time"] = text_or_null(e.time);
  o["kind"] = e.kind;
  o["title"] = e.title;
  o["detail"] = e.detail;
  o["reportPath"] = text_or_null(e.report_path);
  o["attachments"] = e.attachments;
  o["data"] = e.data;
  o["createdAt"] = e.created_at;
  o["updatedAt"] = e.updated_at;
  return o;
}

ordered_json medication_json(const Medication& m) {
  // A list of pairs that each start with a string is read by nlohmann as an object, so this yields
  // five keys in this order, not an array.
  return ordered_json{{"id", m.id}, {"name", m.name}, {"dose", m.dose}, {"purpose", m.purpose}, {"note", m.note}};
}

ordered_json tracking_file_json(const TrackingFile& f) {
  ordered_json entries = ordered_json::array(), meds = ordered_json::array();
  for (const auto& e : f.entries) entries.push_back(entry_json(e));
  for (const auto& m : f.medications) meds.push_back(medication_json(m));
  ordered_json o = ordered_json::object();
  o["entries"] = std::move(entries);
  o["medications"] = std::move(meds);
  // Written even when none, as null; optional_text reads null back as none, so the value survives
  // a round trip.
  o["medicationsConfirmedAt"] = text_or_null(f.medications_confirmed_at);
  return o;
}

void to_json(ordered_json& j, const TrackingEntry& e) { j = entry_json(e); }
void to_json(ordered_json& j, const Medication& m) { j = medication_json(m); }
void to_json(ordered_json& j, const TrackingFile& f) { j = tracking_file_json(f); }
// Converting to nlohmann::json drops the record order, since that type sorts its keys. Callers
// that need the file's order use the ordered_json overloads.
void to_json(nlohmann::json& j, const TrackingEntry& e) { j = nlohmann::json(entry_json(e)); }
void to_json(nlohmann::json& j, const TrackingFile& f) { j = nlohmann::json(tracking_file_json(f)); }

std::string tracking_text(const TrackingFile& f) { return tracking_file_json(f).dump(2); }

// ---- strict reading ----

namespace {

// Thrown out of the parser callback to stop parsing at once. The callback sees no text offset, so
// the object's ordinal travels instead, and RecordJson::at turns it into a position.
struct DuplicateKey {
  std::string key;
  std::size_t ordinal;
};

// Refuses a key given twice in a record object; nlohmann keeps the last one.
class RecordKeyCheck {
 public:
  // Keeps views, not copies, of the list names, so the names must outlive the check; string
  // literals do.
  explicit RecordKeyCheck(std::initializer_list<std::string_view> lists) : lists_(lists) {}

  // Follows the parser with a stack that has one frame per open object or array. In
  // {"entries":[{"id":"a","data":{"x":1,"x":2}}]} the root and the entry are record frames, so a
  // second "id" would be refused, while the repeated "x" passes because `data` is free content.
  bool operator()(int, ordered_json::parse_event_t event, ordered_json& parsed) {
    using E = ordered_json::parse_event_t;
    switch (event) {
      case E::object_start: {
        // The stack still ends with the parent here, so this must run before the push. An object
        // is a record when it is the root or a direct element of a record list.
        bool record = stack_.empty() || (!stack_.back().object && stack_.back().record_list);
        // The ordinal counts objects in the order they open, nested ones included, with the root
        // as 0. RecordJson::at counts opening braces the same way, and the two must stay in step.
        stack_.push_back({true, record, false, objects_++, {}, {}});
        break;
      }
      case E::array_start: {
        // A stack of one frame means the parent is the root, and its latest key is the name of
        // this array. A list of the same name deeper in the document is therefore not a record
        // list.
        bool list = stack_.size() == 1 && std::find(lists_.begin(), lists_.end(), stack_.back().key) != lists_.end();
        stack_.push_back({false, false, list, 0, {}, {}});
        break;
      }
      case E::object_end:
      case E::array_end: stack_.pop_back(); break;
      case E::key: {
        Frame& f = stack_.back();
        f.key = parsed.get<std::string>();
        // insert reports false when the key is already in the set. Other objects skip the insert,
        // so their sets stay empty.
        if (f.record && !f.seen.insert(f.key).second) throw DuplicateKey{f.key, f.ordinal};
        break;
      }
      case E::value: break;
    }
    // True tells nlohmann to keep the value; false would drop it from the result.
    return true;
  }

 private:
  struct Frame {
    bool object;
    bool record;
    bool record_list;
    std::size_t ordinal;
    std::string key;
    std::set<std::string> seen;
  };
  std::vector<std::string_view> lists_;
  std::vector<Frame> stack_;
  // Never lowered when an object closes, so an ordinal is used once per document.
  std::size_t objects_ = 0;
};

// What a value is, in the words of the reader's messages.
std::string found(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::null: return "null";
    case ordered_json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case ordered_json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump gives the string with its quotes and escapes, which keeps the message on one line even
    // when the value contains a line break.
    case ordered_json::value_t::string: return "string " + v.dump();
    case ordered_json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::expected<TrackingEntry, std::string> read_entry(const ordered_json& o, const RecordJson* doc, std::size_t ord) {
  RecordFields f(o, doc, ord);
  // Must come before the field reads, since those look up keys and expect an object. Building the
  // reader first is harmless because it only stores references, and where() needs nothing from the
  // object.
  if (!o.is_object()) return std::unexpected(invalid_type(o, "struct TrackingEntry") + f.where());
  TrackingEntry e;
  // The && chain stops at the first failing field, so `error` holds that failure and is not
  // overwritten by a later one. Unknown keys are ignored here, and as TrackingEntry has no place
  // for them they are absent from the next write.
  bool ok = f.text("id", e.id, true) && f.text("date", e.date, true) && f.optional_text("time", e.time) &&
            f.text("kind", e.kind, true) && f.text("title", e.title, true) && f.text("detail", e.detail, false) &&
            f.optional_text("reportPath", e.report_path) && f.texts("attachments", e.attachments) &&
            f.u64("createdAt", e.created_at) && f.u64("updatedAt", e.updated_at);
  if (!ok) return std::unexpected(f.error);
  // Sorted on reading as well, so an entry whose `data` had another key order in the file compares
  // equal to one built by the commands. Without the key `data` stays null.
  if (const ordered_json* d = f.find("data")) e.data = sorted_keys(nlohmann::json(*d));
  return e;
}

std::expected<Medication, std::string> read_medication(const ordered_json& o, const RecordJson* doc,
                                                       std::size_t ord) {
  RecordFields f(o, doc, ord);
  if (!o.is_object()) return std::unexpected(invalid_type(o, "struct Medication") + f.where());
  Medication m;
  // `id` must be present but may be an empty string; set_medication_list_impl then gives the row a
  // new one. The last three fields fall back to empty text when absent.
  bool ok = f.text("id", m.id, true) && f.text("name", m.name, true) && f.text("dose", m.dose, false) &&
            f.text("purpose", m.purpose, false) && f.text("note", m.note, false);
  if (!ok) return std::unexpected(f.error);
  return m;
}

std::pair<int, int> line_column(std::string_view text, std::size_t offset) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

std::string invalid_type(const ordered_json& v, std::string_view expected) {
  return "invalid type: " + found(v) + ", expected " + std::string(expected);
}

const ordered_json* RecordFields::find(std::string_view key) const {
  auto it = o_.find(key);
  return it == o_.end() ? nullptr : &*it;
}

bool RecordFields::text(std::string_view key, std::string& out, bool required) {
  const ordered_json* v = find(key);
  // An absent optional field succeeds and leaves `out` as it was, so the caller's default stands.
  // A null is not absence here: it falls through to the type check and is refused.
  if (!v) return !required || missing(key);
  if (!v->is_string()) return wrong(*v, "a string");
  out = v->get<std::string>();
  return true;
}

bool RecordFields::optional_text(std::string_view key, std::optional<std::string>& out) {
  const ordered_json* v = find(key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return wrong(*v, "a string");
  out = v->get<std::string>();
  return true;
}

bool RecordFields::u64(std::string_view key, std::uint64_t& out) {
  const ordered_json* v = find(key);
  if (!v) return missing(key);
  // nlohmann stores a parsed integer without a minus sign as unsigned, so -1 and 1.0 are both
  // refused, although 1.0 is a whole number.
  if (!v->is_number_unsigned()) return wrong(*v, "u64");
  out = v->get<std::uint64_t>();
  return true;
}

bool RecordFields::u32(std::string_view key, std::uint32_t& out) {
  const ordered_json* v = find(key);
  if (!v) return missing(key);
  if (!v->is_number_unsigned()) return wrong(*v, "u32");
  auto u = v->get<std::uint64_t>();
  // Read as 64 bits first so the range can be tested before narrowing: 4294967295 passes,
  // 4294967296 is refused rather than wrapped to 0. The type is right in that case, hence "invalid
  // value" and not "invalid type".
  if (u > UINT32_MAX) return refuse("invalid value: integer `" + v->dump() + "`, expected u32");
  out = static_cast<std::uint32_t>(u);
  return true;
}

bool RecordFields::texts(std::string_view key, std::vector<std::string>& out) {
  const ordered_json* v = find(key);
  if (!v) return true;
  if (!v->is_array()) return wrong(*v, "a sequence");
  for (const auto& item : *v) {
    if (!item.is_string()) return wrong(item, "a string");
    // Appends without clearing, so `out` should be empty on entry. After a failure it holds the
    // items before the faulty one.
    out.push_back(item.get<std::string>());
  }
  return true;
}

bool RecordFields::choice(std::string_view key, std::initializer_list<std::string_view> names, std::size_t& index) {
  std::string value;
  if (!text(key, value, true)) return false;
  // Counts along with the loop, so on a match it is the position in `names`: the second name gives
  // 1. The list for the message grows with each miss and is complete only when no name matched.
  // After a refusal `index` equals the number of names and must not be used.
  index = 0;
  std::string list;
  for (auto n : names) {
    if (n == value) return true;
    list += (list.empty() ? "`" : ", `") + std::string(n) + "`";
    ++index;
  }
  return refuse("unknown variant `" + value + "`, expected one of " + list);
}

bool RecordFields::refuse(std::string message) {
  // Each failure in this class ends here, which is what puts the position on the message.
  // Returning false lets callers write `return refuse(...)`.
  error = std::move(message) + where();
  return false;
}

bool RecordFields::missing(std::string_view key) { return refuse("missing field `" + std::string(key) + "`"); }

bool RecordFields::wrong(const ordered_json& v, std::string_view expected) {
  return refuse(invalid_type(v, expected));
}

std::size_t count_objects(const ordered_json& v) {
  std::size_t n = v.is_object() ? 1 : 0;
  // Iterating a scalar would yield the scalar itself and recurse without end, so only arrays and
  // objects are entered. [{"a":{}},1] counts 2.
  if (v.is_structured())
    for (const auto& item : v) n += count_objects(item);
  return n;
}

// Scans the raw text again, since the parsed value carries no positions. If the object never opens
// or never closes, the end of the text is reported; this matters after DuplicateKey, when the rest
// of the text has not been parsed yet.
std::string RecordJson::at(std::size_t ordinal) const {
  // The closing brace of the ordinal-th object to open, outside strings.
  std::size_t seen = 0, depth = 0;
  bool in_string = false, found = false;
  std::size_t end = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string. Braces inside
      // strings are passed over by the `continue` below.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') {
      // Depth matters only once the wanted object has opened; before that, closing braces are
      // ignored and only openings are counted.
      if (found) ++depth;
      else if (seen++ == ordinal) {
        found = true;
        depth = 1;
      }
    } else if (c == '}' && found && --depth == 0) {
      // One past the brace, so the column found is one too far and is lowered again below. In
      // {"a":1} the brace is byte 6, `end` is 7, line_column gives column 8, and the message says
      // column 7.
      end = i + 1;
      break;
    }
  }
  auto [line, column] = line_column(text, end);
  return " at line " + std::to_string(line) + " column " + std::to_string(column - 1);
}

std::expected<RecordJson, std::string> parse_record_json(std::string_view text,
                                                         std::initializer_list<std::string_view> record_lists) {
  // `doc.text` is a view of the caller's text. The text must live as long as the result, because
  // `at` reads it later.
  RecordJson doc{ordered_json(), text};
  std::expected<ordered_json, std::string> parsed;
  try {
    RecordKeyCheck check(record_lists);
    // std::ref hands over the check itself, so its stack and counter are not split over copies of
    // the callback.
    parsed = bounded_json::parse<ordered_json>(text, std::ref(check));
  } catch (const DuplicateKey& d) {
    return std::unexpected("duplicate field `" + d.key + "`" + doc.at(d.ordinal));
  }
  if (!parsed) {
    std::string what = std::move(parsed.error());
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto p = what.find("] "); what.starts_with("[json.") && p != std::string::npos) what.erase(0, p + 2);
    return std::unexpected(what);
  }
  doc.value = std::move(*parsed);
  return doc;
}

std::expected<TrackingFile, std::string> parse_tracking_text(std::string_view text) {
  auto doc = parse_record_json(text, {"entries", "medications"});
  // These names must match the two list keys handled below, or repeated keys in their rows would
  // go unnoticed.
  if (!doc) return std::unexpected(doc.error());
  const ordered_json& root = doc->value;
  if (!root.is_object()) return std::unexpected(invalid_type(root, "struct TrackingFile") + doc->at(0));
  TrackingFile out;
  RecordFields f(root, &*doc, 0);
  // The root is ordinal 0. ordered_json iterates in document order, so the counter can follow the
  // text: an entry at ordinal 1 whose `data` is {"a":{}} holds three objects, and the next entry
  // is 4.
  std::size_t next = 1;  // ordinal of the next object in document order
  for (const auto& [key, value] : root.items()) {
    bool entries = key == "entries", meds = key == "medications";
    if (entries || meds) {
      if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence") + f.where());
      for (const auto& item : value) {
        if (entries) {
          auto e = read_entry(item, &*doc, next);
          if (!e) return std::unexpected(e.error());
          out.entries.push_back(std::move(*e));
        } else {
          auto m = read_medication(item, &*doc, next);
          if (!m) return std::unexpected(m.error());
          out.medications.push_back(std::move(*m));
        }
        // Steps over the row and the objects nested in it, which took ordinals of their own.
        next += count_objects(item);
      }
    } else {
      // Other keys still have to be counted, since an object under one of them shifts the ordinals
      // of the rows after it.
      next += count_objects(value);
    }
  }
  if (!f.optional_text("medicationsConfirmedAt", out.medications_confirmed_at)) return std::unexpected(f.error);
  return out;
}

void from_json(const nlohmann::json& j, Medication& m) {
  // No document text exists for a bridge argument, so the reader gets null and its messages carry
  // no position. The failure leaves as an exception because from_json has no return value.
  auto r = read_medication(ordered_json(j), nullptr, 0);
  if (!r) modules::frontmatter::throw_json_error(r.error());
  m = std::move(*r);
}

// ---- checks ----

namespace {

// True for empty text, so callers check the length first.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
// Expects two characters already known to be digits; "07" gives 7.
int two_digits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

}  // namespace

Status validate_date(std::string_view text) {
  // The length test comes first because the indexing after it relies on ten bytes. Surrounding
  // spaces are not trimmed and make the date fail.
  bool ok = text.size() == 10 && text[4] == '-' && text[7] == '-' && digits(text.substr(0, 4)) &&
            digits(text.substr(5, 2)) && digits(text.substr(8, 2));
  if (ok) {
    int month = two_digits(text.substr(5, 2)), day = two_digits(text.substr(8, 2));
    // The same day range applies to each month; 2024-13-01 fails on its month and 2024-01-32 on
    // its day.
    ok = month >= 1 && month <= 12 && day >= 1 && day <= 31;
  }
  if (!ok) return fail(OrvaneError::validation("Date must be YYYY-MM-DD, got: " + std::string(text)));
  return {};
}

Result<std::optional<std::string>> validate_time(const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  std::string_view t = trim(*text);
  // Blank text means no time, the same as an absent one. Through this an update clears a stored
  // time.
  if (t.empty()) return std::optional<std::string>();
  // Hours run from 00 to 23 and minutes from 00 to 59, both with two digits: " 07:05 " comes back
  // as "07:05", while "7:05" and "24:00" are refused.
  bool ok = t.size() == 5 && t[2] == ':' && digits(t.substr(0, 2)) && digits(t.substr(3, 2)) &&
            two_digits(t.substr(0, 2)) <= 23 && two_digits(t.substr(3, 2)) <= 59;
  if (!ok) return fail(OrvaneError::validation("Time must be HH:MM, got: " + std::string(t)));
  return std::optional<std::string>(std::string(t));
}

Status validate_kind_and_title(std::string_view kind, std::string_view title) {
  if (trim(kind).empty()) return fail(OrvaneError::validation("Entry kind is required"));
  if (trim(title).empty()) return fail(OrvaneError::validation("Give this entry a short title"));
  return {};
}

// ---- the file ----

namespace {

constexpr std::string_view kFileName = "tracking.json";

// One read-change-write of the file under its lock; `change` may refuse.
template <class T>
Result<T> change_file(const fs::path& folder, const std::function<Result<T>(TrackingFile&)>& change) {
  // Taken before the read and held until return. Locking only the write would let two changes
  // start from the same content and the later one erase the earlier.
  PathLock lock(folder / kFileName);
  auto file = ORVANE_TRY(read_tracking_file(folder));
  // A refusal from `change` returns here, before the write, so edits already made to `file` are
  // dropped with it.
  auto out = ORVANE_TRY(change(file));
  ORVANE_TRY(write_tracking_file(folder, file));
  return out;
}

std::string trimmed(std::string_view s) { return std::string(trim(s)); }

}  // namespace

Result<fs::path> episode_dir(const fs::path& root, const std::string& person, const std::string& domain,
                             const std::string& episode) {
  // Each name is paired with the label for its error message, and a refused name returns before a
  // path is formed.
  auto at = ORVANE_TRY(
      vault::EpisodeAddress::from_args({person, "Person name"}, {domain, "Domain name"}, {episode, "Episode name"}));
  return at.dir(root);
}

Result<TrackingFile> read_tracking_file(const fs::path& episode_folder) {
  fs::path file = episode_folder / kFileName;
  // An episode without a file reads as an empty record, so the first add needs no separate
  // creation step. Text that exists but does not parse is an error instead; treating it as empty
  // would let the next change overwrite it.
  if (!vault_fs::exists(file)) return TrackingFile{};
  auto text = ORVANE_TRY(vault_fs::read_text(file));
  auto parsed = parse_tracking_text(text);
  if (!parsed) return fail(OrvaneError::parse(parsed.error()));
  return std::move(*parsed);
}

Status write_tracking_file(const fs::path& episode_folder, const TrackingFile& f) {
  ORVANE_TRY(vault_fs::ensure_directory(episode_folder));
  std::string text;
  try {
    // The text is complete before the file is touched. dump throws on strings that are not valid
    // UTF-8, and the catch turns that into an ordinary error with the old file still in place.
    text = tracking_text(f);
  } catch (const std::exception& e) {
    return fail(OrvaneError::from_json(e));
  }
  return modules::frontmatter::write_file_atomic(episode_folder / kFileName, text);
}

Result<TrackingEntry> add_tracking_entry_impl(const fs::path& episode_folder, const NewEntry& n) {
  // The checks run before change_file, so bad input costs neither the lock nor a read.
  ORVANE_TRY(validate_date(n.date));
  auto time = ORVANE_TRY(validate_time(n.time));
  ORVANE_TRY(validate_kind_and_title(n.kind, n.title));
  TrackingEntry e;
  e.id = modules::ids::entry_id("trk_");
  e.date = n.date;
  e.time = std::move(time);
  e.kind = trimmed(n.kind);
  e.title = trimmed(n.title);
  e.detail = n.detail ? trimmed(*n.detail) : std::string();
  e.report_path = n.report_path;
  // Null stands for no data, matching what read_entry leaves when the key is absent.
  e.data = n.data ? sorted_keys(*n.data) : ordered_json(nullptr);
  // One timestamp for both, so a new entry has equal times until its first update.
  e.created_at = e.updated_at = get_timestamp();
  return change_file<TrackingEntry>(episode_folder, [&](TrackingFile& f) -> Result<TrackingEntry> {
    f.entries.push_back(e);
    return e;
  });
}

Result<TrackingEntry> update_tracking_entry_impl(const fs::path& episode_folder, const std::string& entry_id,
                                                 const EntryUpdate& u) {
  return change_file<TrackingEntry>(episode_folder, [&](TrackingFile& f) -> Result<TrackingEntry> {
    // Searched inside the locked change, so the entry is looked up in the content that will be
    // written back.
    auto it = std::find_if(f.entries.begin(), f.entries.end(), [&](const auto& e) { return e.id == entry_id; });
    if (it == f.entries.end()) return fail(OrvaneError::file_not_found("Tracking entry not found: " + entry_id));
    TrackingEntry e = *it;  // the file changes only when every check passed
    if (u.date) {
      ORVANE_TRY(validate_date(*u.date));
      e.date = *u.date;
    }
    // An absent field keeps the stored value, while a blank time is passed on and clears it.
    if (u.time) e.time = ORVANE_TRY(validate_time(u.time));
    if (u.title) {
      // The update has no kind of its own, so the stored one is passed to satisfy the shared
      // check; in effect this tests the new title.
      ORVANE_TRY(validate_kind_and_title(e.kind, *u.title));
      e.title = trimmed(*u.title);
    }
    if (u.detail) e.detail = trimmed(*u.detail);
    if (u.report_path) {
      // Blank clears the path, as absent already means unchanged. Other text is stored as given,
      // untrimmed.
      if (trim(*u.report_path).empty()) e.report_path.reset();
      else e.report_path = *u.report_path;
    }
    if (u.attachments) {
      // The given list replaces the old one rather than adding to it; blank items are dropped, so
      // a list of blanks empties it.
      e.attachments.clear();
      for (const auto& a : *u.attachments)
        if (auto t = trim(a); !t.empty()) e.attachments.emplace_back(t);
    }
    if (u.data) e.data = sorted_keys(*u.data);
    // Set even when no field was given; `created_at` is left alone.
    e.updated_at = get_timestamp();
    *it = e;
    return e;
  });
}

Status delete_tracking_entry_impl(const fs::path& episode_folder, const std::string& entry_id) {
  auto r = change_file<bool>(episode_folder, [&](TrackingFile& f) -> Result<bool> {
    // Removing nothing counts as a failure, which keeps change_file from rewriting an unchanged
    // file.
    if (std::erase_if(f.entries, [&](const auto& e) { return e.id == entry_id; }) == 0)
      return fail(OrvaneError::file_not_found("Tracking entry not found: " + entry_id));
    return true;
  });
  if (!r) return fail(r.error());
  return {};
}

Result<TrackingFile> set_medication_list_impl(const fs::path& episode_folder, std::vector<Medication> medications,
                                              const std::string& confirmed_at) {
  ORVANE_TRY(validate_date(confirmed_at));
  // Rows are prepared before the lock is taken. Those without a name are left out, so an empty
  // input, or one of nameless rows, stores an empty list.
  std::vector<Medication> rows;
  for (auto& m : medications) {
    if (trim(m.name).empty()) continue;
    // A row that has an id keeps it, so its identity holds across edits; only new rows get one.
    if (trim(m.id).empty()) m.id = modules::ids::entry_id("med_");
    m.name = trimmed(m.name);
    rows.push_back(std::move(m));
  }
  return change_file<TrackingFile>(episode_folder, [&](TrackingFile& f) -> Result<TrackingFile> {
    // The whole list is replaced, and the confirmation date changes in the same write, so the two
    // cannot drift apart. Entries are untouched.
    f.medications = rows;
    f.medications_confirmed_at = confirmed_at;
    return f;
  });
}

// ---- commands ----

namespace {

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using OptText = std::optional<std::string>;

Result<fs::path> resolve(const AppHandle& app, const std::string& patient, const std::string& specialty,
                         const std::string& episode, const OptText& vault_path) {
  // The vault root is settled first, then the episode address is applied to it; each command below
  // goes through here, so they agree on the folder.
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  return episode_dir(root, patient, specialty, episode);
}

}  // namespace

void register_commands(bridge::CommandTable& t) {
  const Arg<std::string> patient{"patient"}, specialty{"specialty"}, episode{"episode"};
  const auto vault = bridge::vault_path;
  // A reference kept in the entry; nothing opens it.
  const bridge::Stored<Opt<std::string>> report_path{{"reportPath"}};
  // The descriptors after each lambda match its parameters one to one, in order. Several
  // neighbours share a type, so swapping two can compile and still mix up the values.
  t.async(
      "get_tracking_data",
      [](const AppHandle& app, const std::string& p, const std::string& s, const std::string& e,
         const OptText& v) -> Result<TrackingFile> { return read_tracking_file(ORVANE_TRY(resolve(app, p, s, e, v))); },
      app_handle, patient, specialty, episode, vault);
  t.async(
      "add_tracking_entry",
      [](const AppHandle& app, const std::string& p, const std::string& s, const std::string& e, std::string date,
         OptText time, std::string kind, std::string title, OptText detail, OptText report_path,
         std::optional<nlohmann::json> data, const OptText& v) -> Result<TrackingEntry> {
        auto dir = ORVANE_TRY(resolve(app, p, s, e, v));
        // Filled by position: the order must follow the fields of NewEntry, where `time`, `detail`
        // and `report_path` have the same type.
        return add_tracking_entry_impl(dir, {std::move(date), std::move(time), std::move(kind), std::move(title),
                                             std::move(detail), std::move(report_path), std::move(data)});
      },
      app_handle, patient, specialty, episode, Arg<std::string>{"date"}, Opt<std::string>{"time"},
      Arg<std::string>{"kind"}, Arg<std::string>{"title"}, Opt<std::string>{"detail"}, report_path,
      Opt<nlohmann::json>{"data"}, vault);
  t.async(
      "update_tracking_entry",
      [](const AppHandle& app, const std::string& p, const std::string& s, const std::string& e, std::string id,
         OptText date, OptText time, OptText title, OptText detail, OptText report_path,
         std::optional<std::vector<std::string>> attachments, std::optional<nlohmann::json> data,
         const OptText& v) -> Result<TrackingEntry> {
        auto dir = ORVANE_TRY(resolve(app, p, s, e, v));
        // Also positional, after EntryUpdate. Absent arguments arrive as none and leave their
        // fields unchanged.
        return update_tracking_entry_impl(dir, id,
                                          {std::move(date), std::move(time), std::move(title), std::move(detail),
                                           std::move(report_path), std::move(attachments), std::move(data)});
      },
      app_handle, patient, specialty, episode, Arg<std::string>{"entryId"}, Opt<std::string>{"date"},
      Opt<std::string>{"time"}, Opt<std::string>{"title"}, Opt<std::string>{"detail"}, report_path,
      Opt<std::vector<std::string>>{"attachments"}, Opt<nlohmann::json>{"data"}, vault);
  t.async(
      "delete_tracking_entry",
      [](const AppHandle& app, const std::string& p, const std::string& s, const std::string& e,
         const std::string& id, const OptText& v) -> Status {
        return delete_tracking_entry_impl(ORVANE_TRY(resolve(app, p, s, e, v)), id);
      },
      app_handle, patient, specialty, episode, Arg<std::string>{"entryId"}, vault);
  t.async(
      "set_medication_list",
      [](const AppHandle& app, const std::string& p, const std::string& s, const std::string& e,
         std::vector<Medication> meds, const std::string& confirmed_at, const OptText& v) -> Result<TrackingFile> {
        auto dir = ORVANE_TRY(resolve(app, p, s, e, v));
        return set_medication_list_impl(dir, std::move(meds), confirmed_at);
      },
      app_handle, patient, specialty, episode, Arg<std::vector<Medication>>{"medications"},
      Arg<std::string>{"confirmedAt"}, vault);
}

}  // namespace orvane::commands::tracking
