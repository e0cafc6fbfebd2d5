// The vault index: every person folder with a summary of its record, its
// cases and the tree of specialties, episodes and file names. It lists names
// and reads only person records and case files. The reply is written as
// text, person folders walked on every core, in the order and bytes of a
// sorted JSON object (keys in byte order, the last of equal keys kept).
#include <algorithm>
#include <map>

#include "bounded_json.hpp"
#include "modules/reports/internal.hpp"
#include "modules/frontmatter/node.hpp"
#include "modules/reports/quick_frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/text/json_text.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;
using nlohmann::json;

// Walks the value depth first and adds each string and number followed by a space, so neighbouring
// values never run together. Object keys are not added, and booleans and nulls add nothing:
// {"a":"Ann","b":[7,true]} appends "Ann 7 ".
void collect_search_strings(const json& value, std::string& out) {
  switch (value.type()) {
    case json::value_t::string:
      out += value.get_ref<const std::string&>();
      out += ' ';
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      out += value.dump();
      out += ' ';
      break;
    case json::value_t::array:
    case json::value_t::object:  // std::map order: ascending bytes of the keys
      for (const auto& v : value) collect_search_strings(v, out);
      break;
    default:
      break;
  }
}

namespace {

// An unreadable file and one that does not parse both come back as none; callers cannot tell them
// apart.
std::optional<json> parse_json_file(const vault_fs::Dir& dir, const std::string& name) {
  auto text = dir.read_text(name);
  if (!text) return std::nullopt;
  auto j = bounded_json::parse(*text);
  if (!j) return std::nullopt;
  return std::move(*j);
}

// A front-matter document read as a generic value: the record and the body.
std::optional<std::pair<json, std::string>> read_generic(const vault_fs::Dir& dir, const std::string& name) {
  auto text = dir.read_text(name);
  if (!text) return std::nullopt;
  auto split = fm::split_fences(*text);
  if (!split) return std::nullopt;
  // The quick reader goes first, and the full YAML parser runs only when it returns nothing. Both
  // end in the same node type, so the conversion below is shared.
  std::optional<fm::Node> node = quick_yaml_mapping(split->yaml);
  if (!node) {
    auto full = fm::parse_yaml(split->yaml);
    if (!full) return std::nullopt;
    node = std::move(*full);
  }
  return std::pair<json, std::string>(json(fm::to_json(*node)), std::string(split->body));
}

// Presence decides, not readability: a person.md that exists but cannot be parsed gives none, and
// the JSON names are not tried after it.
std::optional<json> person_record(const vault_fs::Dir& dir) {
  if (dir.exists("person.md")) {
    auto doc = read_generic(dir, "person.md");
    if (!doc) return std::nullopt;
    return std::move(doc->first);
  }
  // The first name that exists settles the result, so patient.json counts only when there is no
  // person.json.
  for (const char* legacy : {"person.json", "patient.json"})
    if (dir.exists(legacy)) return parse_json_file(dir, legacy);
  return std::nullopt;
}

// Makes two passes over one listing, Markdown before JSON, so a Markdown case hides the JSON case
// with the same stem. With a.md, a.json and b.json the result holds a.md and then b.json. Without
// the folder the result is an empty array.
json read_cases(const vault_fs::Dir& pdir) {
  json cases = json::array();
  auto cdir = pdir.sub("_cases");  // none also when "_cases" is no folder
  if (!cdir) return cases;
  const auto entries = cdir->entries();
  std::vector<std::string> stems;
  for (const auto& e : entries) {
    if (!e.file || vault_fs::extension_of(e.raw) != "md") continue;
    std::string_view stem = vault_fs::stem_of(e.raw);
    if (!vault_fs::valid_utf8(stem)) continue;
    auto doc = read_generic(*cdir, e.raw);
    if (!doc || !doc->first.is_object()) continue;
    auto notes = text::trim(doc->second);
    // A body with text replaces a "notes" value from the front matter; a blank body leaves that
    // value as it was.
    if (!notes.empty()) doc->first["notes"] = std::string(notes);
    // The stem is noted only once the Markdown case has been read as an object. If a.md fails,
    // a.json still gets its turn in the second pass.
    stems.emplace_back(stem);
    cases.push_back(std::move(doc->first));
  }
  for (const auto& e : entries) {
    if (!e.file || vault_fs::extension_of(e.raw) != "json") continue;
    std::string_view stem = vault_fs::stem_of(e.raw);
    if (!vault_fs::valid_utf8(stem) || std::find(stems.begin(), stems.end(), stem) != stems.end()) continue;
    if (auto j = parse_json_file(*cdir, e.raw)) cases.push_back(std::move(*j));
  }
  return cases;
}

// Files of the folder `sub` of `dir` not starting with one of `skip`, added
// once each to `out`.
void add_files(const vault_fs::Dir& dir, const std::string& sub, std::string_view skip, std::vector<std::string>& out) {
  // `skip` is a set of single characters, not a prefix: "._" leaves out names beginning with
  // either one. Because duplicates are checked against the whole of `out`, several folders can be
  // gathered into one list by repeated calls. A folder that cannot be opened adds nothing.
  auto inner = dir.sub(sub);
  if (!inner) return;
  for (const auto& e : inner->entries()) {
    if (!e.file || e.name.empty() || skip.find(e.name.front()) != std::string_view::npos) continue;
    if (std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(e.name);
  }
}

// Members by key, written one by one: as assignment into a sorted object
// leaves them.
using Members = std::map<std::string, std::string>;

void append_names(std::string& out, const std::vector<std::string>& names) {
  out.push_back('[');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out.push_back(',');
    text::append_json_string(out, names[i]);
  }
  out.push_back(']');
}

void append_key(std::string& out, std::string_view key) {
  text::append_json_string(out, key);
  out.push_back(':');
}

// Keys are escaped here, but values go in untouched, so each must already be complete JSON text.
void append_members(std::string& out, const Members& members) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out.push_back(',');
    first = false;
    append_key(out, key);
    out += value;
  }
  out.push_back('}');
}

// Takes the names by value because it sorts its own copy; "b.pdf" comes before "a.pdf".
void append_descending(std::string& out, std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), std::greater<>());
  append_names(out, names);
}

// Gives one of two shapes. With neither consultations nor recordings it is a bare array of file
// names, such as ["b.pdf","a.pdf"]; otherwise it is an object that holds only the non-empty parts.
// An episode with nothing to show is therefore [].
std::string episode_entry(const vault_fs::Dir& sdir, const std::string& name) {
  Members consultations;
  std::vector<std::string> files;
  std::vector<std::string> recordings;
  auto dir = sdir.sub(name);
  std::optional<std::vector<vault_fs::Entry>> own;
  if (dir) own = dir->entries();
  if (own) {
    for (const auto& e : *own) {
      if (!e.dir || !e.name.starts_with("Consultation_")) continue;
      std::vector<std::string> names;
      add_files(*dir, e.raw, ".", names);
      std::sort(names.begin(), names.end());
      std::string text;
      append_names(text, names);
      // Stored even when the folder holds no files, as []. One empty consultation is thus enough
      // to turn the whole entry into the object shape.
      consultations[e.name] = std::move(text);
    }
  }
  // The episode's own listing tells which of the file folders are there.
  auto present = [&](const char* sub) {
    // Compares the raw name exactly, which spares an attempt to open each absent spelling. On a
    // file system that ignores case, it also keeps "reports" from opening "Reports" a second time.
    return !own || std::any_of(own->begin(), own->end(), [&](const auto& e) { return e.dir && e.raw == sub; });
  };
  // An episode folder that cannot be opened shows nothing beneath it.
  if (dir) {
    for (const char* sub : {"Reports", "reports", "Files", "files"})
      if (present(sub)) add_files(*dir, sub, ".", files);
    for (const char* sub : {"Recordings", "recordings"})
      if (present(sub)) add_files(*dir, sub, "._", recordings);
  }
  if (own) {
    // Loose files join those from the file folders, and a name already gathered is not repeated.
    // The episode's own metadata files are left out.
    for (const auto& e : *own) {
      if (!e.file || e.name.starts_with(".") || e.name.starts_with("_")) continue;
      if (e.name == "episode.md" || e.name == "episode_metadata.json") continue;
      if (std::find(files.begin(), files.end(), e.name) == files.end()) files.push_back(e.name);
    }
  }
  std::string out;
  if (consultations.empty() && recordings.empty()) {
    append_descending(out, std::move(files));
    return out;
  }
  out.push_back('{');
  if (!consultations.empty()) {
    append_key(out, "consultations");
    append_members(out, consultations);
  }
  if (!files.empty()) {
    // A size above 1 means a member already follows the opening brace, so a comma is due. The
    // members are written in byte order by hand: consultations, files, recordings.
    if (out.size() > 1) out.push_back(',');
    append_key(out, "files");
    append_descending(out, std::move(files));
  }
  if (!recordings.empty()) {
    if (out.size() > 1) out.push_back(',');
    append_key(out, "recordings");
    append_descending(out, std::move(recordings));
  }
  out.push_back('}');
  return out;
}

// The underscore rule also keeps "_cases" out of the specialties. A folder that cannot be opened
// is dropped, while an empty one still appears with an empty "episodes" object.
std::string specialties_of(const vault_fs::Dir& pdir) {
  Members specialties;
  for (const auto& s : pdir.entries()) {
    if (!s.dir || s.name.starts_with("_")) continue;
    auto sdir = pdir.sub(s.raw);
    if (!sdir) continue;
    Members episodes;
    std::vector<std::string> legacy;
    for (const auto& e : sdir->entries()) {
      if (e.dir) episodes[e.name] = episode_entry(*sdir, e.raw);
      else if (e.file && !e.name.starts_with(".")) legacy.push_back(e.name);
    }
    if (!legacy.empty()) {
      std::sort(legacy.begin(), legacy.end());
      std::string names;
      append_names(names, legacy);
      // Set after the loop, so the loose files stand under "Legacy" even if an episode folder has
      // that name. This list ascends, unlike the file lists of episodes.
      episodes["Legacy"] = std::move(names);
    }
    std::string entry = R"({"episodes":)";
    append_members(entry, episodes);
    entry += R"(,"type":"episodes"})";
    specialties[s.name] = std::move(entry);
  }
  std::string out;
  append_members(out, specialties);
  return out;
}

// One person's entry; none when the folder cannot be listed.
std::optional<std::string> person_entry(const fs::path& path) {
  auto pdir = vault_fs::Dir::open(path);
  if (!pdir) return std::nullopt;
  json companies = json::array();
  std::string search;
  // Points into `record`, which must stay alive and unchanged until the value is written below.
  const json* appointment = nullptr;
  bool is_private = false;
  // A missing or unreadable record does not drop the person: the entry is still written, with no
  // companies and an empty search text.
  auto record = person_record(*pdir);
  if (record) {
    if (record->is_object()) {
      auto c = record->find("companies");
      if (c != record->end() && c->is_array())
        for (const auto& link : *c)
          if (link.is_object() && link.contains("name")) companies.push_back(link["name"]);
    }
    collect_search_strings(*record, search);
    if (record->is_object()) {
      auto priv = record->find("is_private");
      // Only a real boolean true counts; the string "true" or the number 1 leaves the member out.
      if (priv != record->end() && priv->is_boolean() && priv->get<bool>()) is_private = true;
      auto appt = record->find("appointment_datetime");
      if (appt != record->end() && appt->is_string()) appointment = &*appt;
    }
  }
  json cases = read_cases(*pdir);
  const std::string specialties = specialties_of(*pdir);
  // The members in byte order of their keys.
  std::string out = "{";
  if (appointment) {
    append_key(out, "appointment_datetime");
    text::append_json(out, *appointment);
    // The comma can follow at once because "cases" is written in every entry.
    out.push_back(',');
  }
  append_key(out, "cases");
  text::append_json(out, cases);
  out += R"(,"companies":)";
  text::append_json(out, companies);
  if (is_private) out += R"(,"is_private":true)";
  out += R"(,"searchText":)";
  text::append_json_string(out, search);
  out += R"(,"specialties":)";
  out += specialties;
  out.push_back('}');
  return out;
}

}  // namespace

// A missing root counts as an empty vault, while a root that cannot be listed is an error. A
// single person folder that cannot be read is just left out.
Result<std::string> LocalReportStorage::get_vault_index_text() {
  if (!vault_fs::exists(root_)) return std::string("{}");
  int err = 0;
  auto persons = vault_fs::list(root_, &err);
  if (!persons) return fail(OrvaneError::from_errno(err));
  // Folders by name; of equal names (undecodable bytes) the last listed one
  // that can be read stands.
  std::map<std::string_view, std::vector<const vault_fs::Entry*>> by_name;
  // The map's keys and pointers borrow from `persons`, which must therefore stay unchanged until
  // the walk is done.
  for (const auto& p : *persons)
    if (p.dir && !p.name.starts_with("_")) by_name[p.name].push_back(&p);
  std::vector<const std::vector<const vault_fs::Entry*>*> units;
  units.reserve(by_name.size());
  // Gives the sorted groups an index, which the walk needs and a map does not offer.
  for (const auto& [_, same] : by_name) units.push_back(&same);

  std::string out = "{";
  vault::for_each_in_order(
      units.size(),
      [&](std::size_t k) {
        std::optional<std::string> entry;
        const auto& same = *units[k];
        // Goes from the last listed folder backwards and stops at the first that yields an entry.
        // This callback only reads shared data; the one below appends to `out` without a lock and
        // so relies on being called one at a time, in index order.
        for (auto it = same.rbegin(); it != same.rend() && !entry; ++it) entry = person_entry(root_ / (*it)->raw);
        return entry;
      },
      [&](std::size_t k, std::optional<std::string>&& entry) {
        if (!entry) return;
        if (out.size() > 1) out.push_back(',');
        append_key(out, units[k]->front()->name);
        out += *entry;
      });
  out.push_back('}');
  return out;
}

// Built by parsing the finished text, so both forms have the same content. It can fail where the
// text form succeeds, if the bounded parser refuses the text.
Result<json> LocalReportStorage::get_vault_index() {
  auto j = bounded_json::parse(ORVANE_TRY(get_vault_index_text()));
  if (!j) return fail(OrvaneError::parse(j.error()));
  return std::move(*j);
}

}  // namespace orvane::modules::reports
