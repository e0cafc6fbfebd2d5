// The vault index: every person folder with a summary of its record, its
// cases and the tree of specialties, episodes and file names. It lists names
// and reads only person records and case files.
#include <algorithm>

#include "modules/reports/internal.hpp"
#include "modules/frontmatter/node.hpp"
#include "modules/reports/quick_frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;
using nlohmann::json;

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

std::optional<json> parse_json_file(const fs::path& p) {
  auto text = vault_fs::read_text(p);
  if (!text || modules::frontmatter::json_nesting_error(*text)) return std::nullopt;
  json j = json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// A front-matter document read as a generic value: the record and the body.
std::optional<std::pair<json, std::string>> read_generic(const fs::path& p) {
  auto text = vault_fs::read_text(p);
  if (!text) return std::nullopt;
  auto split = fm::split_fences(*text);
  if (!split) return std::nullopt;
  std::optional<fm::Node> node = quick_yaml_mapping(split->yaml);
  if (!node) {
    auto full = fm::parse_yaml(split->yaml);
    if (!full) return std::nullopt;
    node = std::move(*full);
  }
  return std::pair<json, std::string>(json(fm::to_json(*node)), std::string(split->body));
}

std::optional<json> person_record(const fs::path& dir) {
  fs::path md = dir / "person.md";
  if (vault_fs::exists(md)) {
    auto doc = read_generic(md);
    if (!doc) return std::nullopt;
    return std::move(doc->first);
  }
  fs::path legacy = dir / "person.json";
  if (!vault_fs::exists(legacy)) legacy = dir / "patient.json";
  if (!vault_fs::exists(legacy)) return std::nullopt;
  return parse_json_file(legacy);
}

json read_cases(const fs::path& dir) {
  json cases = json::array();
  fs::path cdir = dir / "_cases";
  auto entries = vault_fs::list(cdir);  // also when "_cases" is no folder
  if (!entries) return cases;
  std::vector<std::string> stems;
  {
    for (const auto& e : *entries) {
      if (!e.file || vault_fs::extension_of(e.raw) != "md") continue;
      std::string_view stem = vault_fs::stem_of(e.raw);
      if (!vault_fs::valid_utf8(stem)) continue;
      auto doc = read_generic(cdir / e.raw);
      if (!doc || !doc->first.is_object()) continue;
      auto notes = text::trim(doc->second);
      if (!notes.empty()) doc->first["notes"] = std::string(notes);
      stems.emplace_back(stem);
      cases.push_back(std::move(doc->first));
    }
  }
  {
    for (const auto& e : *entries) {
      if (!e.file || vault_fs::extension_of(e.raw) != "json") continue;
      std::string_view stem = vault_fs::stem_of(e.raw);
      if (!vault_fs::valid_utf8(stem) || std::find(stems.begin(), stems.end(), stem) != stems.end()) continue;
      if (auto j = parse_json_file(cdir / e.raw)) cases.push_back(std::move(*j));
    }
  }
  return cases;
}

// Files of `dir` not starting with one of `skip`, added once each to `out`.
void add_files(const fs::path& dir, std::string_view skip, std::vector<std::string>& out) {
  auto entries = vault_fs::list(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.file || e.name.empty() || skip.find(e.name.front()) != std::string_view::npos) continue;
    if (std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(e.name);
  }
}

json descending(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), std::greater<>());
  return json(std::move(names));
}

json episode_entry(const fs::path& dir) {
  json consultations = json::object();
  std::vector<std::string> files;
  std::vector<std::string> recordings;
  auto own = vault_fs::list(dir);
  if (own) {
    for (const auto& e : *own) {
      if (!e.dir || !e.name.starts_with("Consultation_")) continue;
      std::vector<std::string> names;
      add_files(dir / e.raw, ".", names);
      std::sort(names.begin(), names.end());
      consultations[e.name] = std::move(names);
    }
  }
  // The episode's own listing tells which of the file folders are there.
  auto present = [&](const char* sub) {
    return !own || std::any_of(own->begin(), own->end(), [&](const auto& e) { return e.dir && e.raw == sub; });
  };
  for (const char* sub : {"Reports", "reports", "Files", "files"})
    if (present(sub)) add_files(dir / sub, ".", files);
  for (const char* sub : {"Recordings", "recordings"})
    if (present(sub)) add_files(dir / sub, "._", recordings);
  if (own) {
    for (const auto& e : *own) {
      if (!e.file || e.name.starts_with(".") || e.name.starts_with("_")) continue;
      if (e.name == "episode.md" || e.name == "episode_metadata.json") continue;
      if (std::find(files.begin(), files.end(), e.name) == files.end()) files.push_back(e.name);
    }
  }
  if (consultations.empty() && recordings.empty()) return descending(std::move(files));
  json entry = json::object();
  if (!consultations.empty()) entry["consultations"] = std::move(consultations);
  if (!files.empty()) entry["files"] = descending(std::move(files));
  if (!recordings.empty()) entry["recordings"] = descending(std::move(recordings));
  return entry;
}

std::optional<json> specialties_of(const fs::path& pdir) {
  auto entries = vault_fs::list(pdir);
  if (!entries) return std::nullopt;
  json specialties = json::object();
  for (const auto& s : *entries) {
    if (!s.dir || s.name.starts_with("_")) continue;
    fs::path sdir = pdir / s.raw;
    auto inner = vault_fs::list(sdir);
    if (!inner) continue;
    json episodes = json::object();
    std::vector<std::string> legacy;
    for (const auto& e : *inner) {
      if (e.dir) episodes[e.name] = episode_entry(sdir / e.raw);
      else if (e.file && !e.name.starts_with(".")) legacy.push_back(e.name);
    }
    if (!legacy.empty()) {
      std::sort(legacy.begin(), legacy.end());
      episodes["Legacy"] = std::move(legacy);
    }
    specialties[s.name] = json{{"episodes", std::move(episodes)}, {"type", "episodes"}};
  }
  return specialties;
}

}  // namespace

Result<json> LocalReportStorage::get_vault_index() {
  json index = json::object();
  if (!vault_fs::exists(root_)) return index;
  int err = 0;
  auto persons = vault_fs::list(root_, &err);
  if (!persons) return fail(OrvaneError::from_errno(err));
  for (const auto& p : *persons) {
    if (!p.dir || p.name.starts_with("_")) continue;
    fs::path pdir = root_ / p.raw;
    json entry = json::object();
    json companies = json::array();
    std::string search;
    if (auto record = person_record(pdir)) {
      if (record->is_object()) {
        auto c = record->find("companies");
        if (c != record->end() && c->is_array())
          for (const auto& link : *c)
            if (link.is_object() && link.contains("name")) companies.push_back(link["name"]);
      }
      collect_search_strings(*record, search);
      if (record->is_object()) {
        auto priv = record->find("is_private");
        if (priv != record->end() && priv->is_boolean() && priv->get<bool>()) entry["is_private"] = true;
        auto appt = record->find("appointment_datetime");
        if (appt != record->end() && appt->is_string()) entry["appointment_datetime"] = *appt;
      }
    }
    json cases = read_cases(pdir);
    auto specialties = specialties_of(pdir);
    if (!specialties) continue;
    entry["cases"] = std::move(cases);
    entry["companies"] = std::move(companies);
    entry["searchText"] = std::move(search);
    entry["specialties"] = std::move(*specialties);
    index[p.name] = std::move(entry);
  }
  return index;
}

}  // namespace orvane::modules::reports
