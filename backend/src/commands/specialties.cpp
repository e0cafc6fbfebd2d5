/*
 * Reads, checks and writes the specialties a vault keeps in `_meta/specialties.json`, with a
 * built-in table for a vault that lacks the file. Text is parsed under a hook that refuses
 * repeated keys, then turned into typed entries; writing goes back through JSON with a fixed field
 * order. Members the code does not know travel in `extra`, both on an entry and on the list.
 * Reading tries to pick a primary entry when none is marked, whereas saving demands one that is
 * marked and has episodes.
 */
#include "commands/specialties.hpp"

#include <array>
#include <set>
#include <stdexcept>
#include <utility>

#include "bounded_json.hpp"
#include "bridge/dispatcher.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "default_specialties.hpp"
#include "modules/frontmatter/frontmatter.hpp"

namespace orvane::commands::specialties {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using nlohmann::json;

namespace {

// `key` is the spelling written out and the one duplicates are counted under; `alias` is accepted
// on reading only.
struct KnownKey {
  std::string_view key;
  std::string_view alias;
};
// The fields of an entry, each with its alternative spelling ("" for none).
constexpr std::array<KnownKey, 6> kEntryKeys{{{"name", ""},
                                               {"icon", ""},
                                               {"hasEpisodes", "has_episodes"},
                                               {"alwaysCreate", "always_create"},
                                               {"systemPrompt", ""},
                                               {"isPrimary", "is_primary"}}};

// Without the test for an empty alias, a JSON key "" would match "name". The pointer leads into
// the constant table, so it stays valid.
const KnownKey* known_entry_key(std::string_view key) {
  for (const auto& k : kEntryKeys)
    if (k.key == key || (!k.alias.empty() && k.alias == key)) return &k;
  return nullptr;
}

std::string invalid(const ordered_json& v, std::string_view expected) {
  return bridge::type_mismatch(json(v), expected);
}

std::string duplicate(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }
std::string missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// A type of its own, so that parse_specialties_list can catch this refusal and nothing else.
struct DuplicateKey : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parser hook that refuses a known key given twice (an alias counting as its
// key); nlohmann would otherwise keep the last one without a word.
class DuplicateCheck {
 public:
  // `stack_` mirrors the open containers, one frame each, pushed at the start and popped at the
  // end. The result is true throughout, so nothing is filtered from the document; a refusal leaves
  // by exception.
  bool operator()(int, ordered_json::parse_event_t event, ordered_json& parsed) {
    using E = ordered_json::parse_event_t;
    switch (event) {
      case E::object_start: {
        // The role follows from the position: a top-level object is Root, an object directly in
        // the specialties list is Entry, the rest is Other. An object nested inside an entry's
        // member is thus Other, and a repeated "name" in it is not refused.
        Role role = stack_.empty() ? Role::Root
                    : (!stack_.back().object && stack_.back().role == Role::List) ? Role::Entry
                                                                                 : Role::Other;
        stack_.push_back({true, role, {}, {}});
        break;
      }
      case E::array_start: {
        // The root frame's `key` is the last key read, hence the one whose value starts here.
        bool list = !stack_.empty() && stack_.back().object && stack_.back().role == Role::Root &&
                    stack_.back().key == "specialties";
        stack_.push_back({false, list ? Role::List : Role::Other, {}, {}});
        break;
      }
      case E::object_end:
      case E::array_end: stack_.pop_back(); break;
      case E::key: {
        Frame& f = stack_.back();
        f.key = parsed.get<std::string>();
        std::string_view canonical;
        if (f.role == Role::Root && f.key == "specialties") canonical = "specialties";
        else if (f.role == Role::Entry)
          if (const KnownKey* k = known_entry_key(f.key)) canonical = k->key;
        // The canonical spelling goes into `seen`: "hasEpisodes" followed by "has_episodes"
        // inserts "hasEpisodes" twice, and the second insert throws. Unknown keys leave
        // `canonical` empty and are not checked.
        if (!canonical.empty() && !f.seen.insert(std::string(canonical)).second)
          throw DuplicateKey(duplicate(canonical));
        break;
      }
      case E::value: break;
    }
    return true;
  }

 private:
  enum class Role { Root, List, Entry, Other };
  struct Frame {
    bool object;
    Role role;
    std::string key;
    std::set<std::string> seen;
  };
  std::vector<Frame> stack_;
};

}  // namespace

// Reads one entry, accepting either spelling of a key and stopping at the first fault with a
// message. Unknown members go to `extra` unchecked.
std::expected<SpecialtyDefinition, std::string> read_specialty(const ordered_json& j) {
  if (!j.is_object()) return std::unexpected(invalid(j, "struct SpecialtyDefinition"));
  SpecialtyDefinition s;
  std::set<std::string_view> seen;
  for (const auto& [key, value] : j.items()) {
    const KnownKey* k = known_entry_key(key);
    if (!k) {
      s.extra.insert_or_assign(key, value);
      continue;
    }
    // Needed for values that did not pass DuplicateCheck, such as the built-in table, where a key
    // may still stand beside its alias.
    if (!seen.insert(k->key).second) return std::unexpected(duplicate(k->key));
    auto text = [&](std::string& out) -> bool {
      if (!value.is_string()) return false;
      out = value.get<std::string>();
      return true;
    };
    auto flag = [&](bool& out) -> bool {
      if (!value.is_boolean()) return false;
      out = value.get<bool>();
      return true;
    };
    bool ok = true;
    const char* expected = "a string";
    if (k->key == "name") ok = text(s.name);
    else if (k->key == "icon") ok = text(s.icon);
    else if (k->key == "systemPrompt") {
      // A null prompt counts as none: the optional stays empty and specialty_json leaves the key
      // out.
      if (!value.is_null()) ok = text(s.system_prompt.emplace());
    } else {
      expected = "a boolean";
      ok = flag(k->key == "hasEpisodes" ? s.has_episodes : k->key == "alwaysCreate" ? s.always_create : s.is_primary);
    }
    if (!ok) return std::unexpected(invalid(value, expected));
  }
  // `seen` holds canonical names, so an alias satisfies the requirement. A missing icon,
  // systemPrompt or isPrimary leaves the field as the struct initialises it.
  for (std::string_view required : {"name", "hasEpisodes", "alwaysCreate"})
    if (!seen.contains(required)) return std::unexpected(missing(required));
  return s;
}

std::expected<SpecialtiesList, std::string> read_specialties_list(const ordered_json& j) {
  if (!j.is_object()) return std::unexpected(invalid(j, "struct SpecialtiesList"));
  SpecialtiesList list;
  bool found = false;
  for (const auto& [key, value] : j.items()) {
    if (key != "specialties") {
      list.extra.insert_or_assign(key, value);
      continue;
    }
    found = true;
    if (!value.is_array()) return std::unexpected(invalid(value, "a sequence"));
    for (const auto& item : value) {
      // The first bad entry refuses the whole list; no entry is skipped.
      list.specialties.push_back(ORVANE_TRY(read_specialty(item)));
    }
  }
  // An empty "specialties" list is accepted; only a missing member is an error.
  if (!found) return std::unexpected(missing("specialties"));
  return list;
}

std::expected<SpecialtiesList, std::string> parse_specialties_list(std::string_view text) {
  std::expected<ordered_json, std::string> j;
  try {
    DuplicateCheck check;
    // `std::ref` keeps the parser on this one object and its stack instead of a copy.
    j = bounded_json::parse<ordered_json>(text, std::ref(check));
  } catch (const DuplicateKey& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!j) return std::unexpected(std::move(j.error()));
  return read_specialties_list(*j);
}

// Whatever spelling was read, the canonical one is written: "is_primary": true comes out as
// "isPrimary": true. An absent prompt and a false primary flag are left out.
ordered_json specialty_json(const SpecialtyDefinition& s) {
  ordered_json o = ordered_json::object();
  o["name"] = s.name;
  o["icon"] = s.icon;
  o["hasEpisodes"] = s.has_episodes;
  o["alwaysCreate"] = s.always_create;
  if (s.system_prompt) o["systemPrompt"] = *s.system_prompt;
  if (s.is_primary) o["isPrimary"] = true;
  // read_specialty puts only unknown keys in `extra`, so entries read by it cannot overwrite the
  // fields above.
  for (const auto& [k, v] : s.extra) o[k] = v;
  return o;
}

ordered_json specialties_list_json(const SpecialtiesList& list) {
  ordered_json entries = ordered_json::array();
  for (const auto& s : list.specialties) entries.push_back(specialty_json(s));
  ordered_json o = ordered_json::object();
  o["specialties"] = std::move(entries);
  for (const auto& [k, v] : list.extra) o[k] = v;
  return o;
}

// `dump` throws on text that is not valid UTF-8; the exception becomes an error result here.
Result<std::string> write_specialties_text(const SpecialtiesList& list) {
  try {
    return specialties_list_json(list).dump(2);
  } catch (const std::exception& e) {
    return fail(OrvaneError::from_json(e));
  }
}

SpecialtiesList get_default_specialties() {
  // Parsed once; the table is ours, so a fault in it is a build fault, caught by the tests.
  static const std::vector<SpecialtyDefinition> table = [] {
    std::vector<SpecialtyDefinition> out;
    for (const auto& j : ordered_json::parse(kDefaultSpecialtiesJson)) out.push_back(read_specialty(j).value());
    return out;
  }();
  SpecialtiesList list;
  // A copy, so a caller that changes its list leaves the shared table as it was.
  list.specialties = table;
  return list;
}

// Tries in falling order: a mark already there, the entry named kFallbackSpecialty, the first
// entry with episodes. Any existing mark ends the search, even when there are several. When
// nothing fits, as with an empty list, no entry is marked.
void mark_primary(std::vector<SpecialtyDefinition>& entries) {
  for (const auto& s : entries)
    if (s.is_primary) return;
  for (auto& s : entries)
    if (s.name == kFallbackSpecialty) {
      s.is_primary = true;
      return;
    }
  for (auto& s : entries)
    if (s.has_episodes) {
      s.is_primary = true;
      return;
    }
}

fs::path specialties_file(const fs::path& vault_root) { return vault_root / "_meta" / "specialties.json"; }

// Reports no error: a missing, unreadable or malformed file gives the fallback name, as does a
// list in which mark_primary finds no candidate. The mark is set on the local list and not saved.
std::string get_primary_specialty(const fs::path& vault_root) {
  auto text = vault_fs::read_text(specialties_file(vault_root));
  if (!text) return std::string(kFallbackSpecialty);
  auto list = parse_specialties_list(*text);
  if (!list) return std::string(kFallbackSpecialty);
  mark_primary(list->specialties);
  for (const auto& s : list->specialties)
    if (s.is_primary) return s.name;
  return std::string(kFallbackSpecialty);
}

// Only a missing file gives the defaults. One that cannot be read or parsed is an error, so a
// damaged list is not mistaken for the built-in one.
Result<std::vector<SpecialtyDefinition>> vault_specialties(const fs::path& vault_root) {
  fs::path file = specialties_file(vault_root);
  if (!vault_fs::exists(file)) return get_default_specialties().specialties;
  auto list = parse_specialties_list(ORVANE_TRY(vault_fs::read_text(file)));
  if (!list) return fail(OrvaneError::parse(list.error()));
  return std::move(list->specialties);
}

namespace {

Result<ordered_json> get_specialties_list(const AppHandle& app, const std::optional<std::string>& vault_path) {
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  bool from_file = vault_fs::exists(specialties_file(root));
  auto entries = ORVANE_TRY(vault_specialties(root));
  // Only a list from the file gets a primary picked; the defaults go out with the marks their
  // table carries.
  if (from_file) mark_primary(entries);
  ordered_json out = ordered_json::array();
  for (const auto& s : entries) out.push_back(specialty_json(s));
  return out;
}

Status save_specialties_list(const AppHandle& app, std::vector<SpecialtyDefinition> entries,
                             const std::optional<std::string>& vault_path) {
  // Counts entries with both flags, so none or two refuse the save. mark_primary is not applied
  // here: an unmarked list is refused although reading would have picked an entry.
  int primaries = 0;
  for (const auto& s : entries)
    if (s.is_primary && s.has_episodes) ++primaries;
  if (primaries != 1)
    return fail(OrvaneError::validation("Exactly one domain must be marked as primary and have episodes enabled"));
  // Each name becomes a folder of every dossier it is added to: one no folder
  // can carry would be offered in every domain choice and fail there.
  for (const auto& s : entries) ORVANE_TRY(vault::validate_path_segment(s.name, vault::label::specialty_name));
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  ORVANE_TRY(vault_fs::ensure_directory(root / "_meta"));
  // The caller sends entries only, so the list's own unknown members are taken from the file about
  // to be replaced. If that file is missing or malformed there are none, and the save goes on.
  SpecialtiesList list;
  if (auto old = vault_fs::read_text(specialties_file(root)))
    if (auto parsed = parse_specialties_list(*old)) list.extra = std::move(parsed->extra);
  list.specialties = std::move(entries);
  // The text is complete before the file is touched, so a failure to serialise leaves the old list
  // in place.
  auto text = ORVANE_TRY(write_specialties_text(list));
  // Replaced atomically so a crash mid-write never leaves a truncated list.
  return modules::frontmatter::write_file_atomic(specialties_file(root), text);
}

}  // namespace

// The save command takes its entries already typed, while the get command answers with JSON built
// by specialty_json. The two `detail` calls add their commands to the same table.
void register_commands(bridge::CommandTable& table) {
  table.async("get_specialties_list", get_specialties_list, app_handle, bridge::vault_path);
  table.async("save_specialties_list", save_specialties_list, app_handle,
              Arg<std::vector<SpecialtyDefinition>>{"specialties"}, bridge::vault_path);
  detail::register_folder_commands(table);
  detail::register_note_commands(table);
}

}  // namespace orvane::commands::specialties
