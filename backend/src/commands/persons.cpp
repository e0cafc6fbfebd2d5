/*
 * Keeps each person's record as the YAML header of a file in the person's folder, with the notes
 * as its body, and answers the commands that create, change, search and list persons. Single reads
 * go through read_person_file, which converts an older JSON file when it meets one. Changes that
 * depend on the stored record go through update_person_metadata, which holds the file's lock from
 * read to write. Lists go through scan_persons, then filter and sort. Creation claims the folder
 * first, then writes the record, then adds the default specialty folders.
 */
#include "commands/persons.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "bridge/dispatcher.hpp"

#include "commands/specialties.hpp"
#include "modules/ids.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/quick_frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/listing_json.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::commands::persons {

namespace frontmatter = modules::frontmatter;
namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
namespace text = modules::text;

std::vector<std::string> default_person_roles() { return {"client"}; }

// The values are placed by position, so their order must follow the fields of ProfessionalSummary.
// An absent can_supervise is reported as false. summary_of below fills the same type by moving and
// must change along with this one.
ProfessionalSummary summarize(const PersonMetadata& record, std::string folder_name) {
  return {record.person_id,         record.name,
          std::move(folder_name),   record.professional_type,
          record.qualified_specialties, record.can_supervise.value_or(false),
          record.big_registration,  record.notes};
}

void to_json(nlohmann::ordered_json& j, const PersonMetadata& p) { j = frontmatter::encode_json(p); }
void to_json(nlohmann::json& j, const PersonMetadata& p) { j = nlohmann::json(frontmatter::encode_json(p)); }
void to_json(nlohmann::ordered_json& j, const ProfessionalSummary& s) { j = frontmatter::encode_json(s); }
void to_json(nlohmann::json& j, const ProfessionalSummary& s) { j = nlohmann::json(frontmatter::encode_json(s)); }

namespace {

// The root of a person file counts as an empty mapping when it holds nothing.
std::expected<PersonMetadata, std::string> decode_person(const Node& root) {
  // An empty mapping sends an empty header through the same field-by-field decoding as a filled
  // one, instead of handing the decoder a null.
  if (root.is_null()) return frontmatter::decode<PersonMetadata>(Node::mapping());
  return frontmatter::decode<PersonMetadata>(root);
}

// Drops the line break that write_locked adds, so "text" is stored as "text\n" and read back as
// "text". All trailing line breaks go, hence notes ending in several do not keep them, and a body
// of nothing else means no notes.
std::optional<std::string> notes_from_body(std::string_view body) {
  while (body.ends_with('\n')) body.remove_suffix(1);
  if (body.empty()) return std::nullopt;
  return std::string(body);
}

// An absent node, a list or mapping, an unquoted scalar and an empty string all count as no text.
bool non_empty_text(const Node* n) { return n && n->is_scalar() && n->quoted() && !n->scalar().empty(); }

// "profession" of old files is what `job_title` is now; the key never survives.
void take_over_profession(Node& object) {
  if (!object.is_mapping()) return;
  auto& entries = object.entries();
  std::optional<Node> profession;
  // The walk does not stop at the first match: every "profession" key is removed and the last
  // value is the one kept. erase returns the next entry, so the iterator advances only in the
  // other branch.
  for (auto it = entries.begin(); it != entries.end();) {
    if (it->first == "profession") {
      profession = std::move(it->second);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
  // A job title that already holds text wins. With "profession" as "nurse" and "job_title" as ""
  // the title becomes "nurse"; with "job_title" as "doctor" the old value is dropped.
  if (profession && non_empty_text(&*profession) && !non_empty_text(object.find("job_title")))
    object.set("job_title", std::move(*profession));
}

// The names of the older organisation list become "professional" links.
void move_linked_organizations(PersonMetadata& record) {
  // Names are compared exactly against the links already present, including those added by this
  // loop, so a name listed twice yields one link.
  for (auto& org : record.linked_organizations) {
    bool known = std::any_of(record.companies.begin(), record.companies.end(),
                             [&](const CompanyLink& l) { return l.name == org; });
    if (known) continue;
    CompanyLink link;
    link.name = std::move(org);
    link.relationship = "professional";
    record.companies.push_back(std::move(link));
  }
  // Emptying the old list keeps the names in one place only when the record is written back.
  record.linked_organizations.clear();
}

Status write_locked(const fs::path& root, std::string_view folder, const PersonMetadata& record);

// Under the lock of `person.md`, which it writes.
Result<std::optional<PersonMetadata>> convert_legacy(const fs::path& root, std::string_view folder) {
  // The newer JSON name wins when both legacy files exist. A folder with neither gives an empty
  // result, which is no error.
  const fs::path dir = root / folder;
  const fs::path person_json = dir / kPersonJson;
  const fs::path patient_json = dir / kPatientJson;
  if (!vault_fs::exists(person_json)) {
    if (!vault_fs::exists(patient_json)) return std::optional<PersonMetadata>();
    // The rename comes before the parsing, so a file that then fails to parse stays on disk under
    // the newer name, and the next read finds it there.
    if (int err = vault_fs::rename_over(patient_json, person_json)) return fail(OrvaneError::from_errno(err));
  }
  auto text = ORVANE_TRY(vault_fs::read_text(person_json));
  auto node = frontmatter::parse_json(text);
  if (!node) return fail(OrvaneError::parse(node.error()));
  // This has to happen on the raw node, before decoding, because it works on keys of the file and
  // not on fields of the record.
  take_over_profession(*node);
  auto record = frontmatter::decode<PersonMetadata>(*node);
  if (!record) return fail(OrvaneError::parse(record.error()));
  move_linked_organizations(*record);
  // The JSON file is removed inside this call, after the new file is written. If the write fails,
  // the JSON is still there for another attempt.
  ORVANE_TRY(write_locked(root, folder, *record));
  return std::optional<PersonMetadata>(std::move(*record));
}

// The text of a person.md as its record, the notes from the body. The
// failure names the file `md` gives.
template <class Md>
Result<PersonMetadata> decode_person_file(std::string_view text, Md md) {
  // The path comes as a callable so that it is built only when an error message needs it; listing
  // many folders then forms no path for each good file.
  auto split = frontmatter::split_fences(text);
  if (!split) return fail(OrvaneError::frontmatter_missing(md().string()));
  // The writer's own simple form is read without the YAML library; anything
  // it does not take, every error included, goes to the full reader.
  std::optional<PersonMetadata> record;
  if (auto quick = modules::reports::quick_yaml_mapping(split->yaml))
    if (auto r = frontmatter::decode<PersonMetadata>(*quick)) record = std::move(*r);
  if (!record) {
    auto full = decode_person_yaml(split->yaml);
    if (!full) return fail(OrvaneError::frontmatter_invalid_yaml(md().string(), full.error()));
    record = std::move(*full);
  }
  // The body is the only source of the notes. Whatever the header decoded into that field is
  // replaced, also by nothing when the body is empty.
  record->notes = notes_from_body(split->body);
  return std::move(*record);
}

// `locked` tells whether the caller already holds the lock of the person file. With false, the
// lock is taken only when a legacy file is seen, and the function then calls itself once with
// true. Passing true without the lock would let two conversions run at once.
Result<std::optional<PersonMetadata>> read_person_file(const fs::path& root, std::string_view folder,
                                                       bool locked) {
  const fs::path md = root / folder / kPersonFile;
  auto text = vault_fs::read_text(md);
  if (!text) {
    // A file that is there but cannot be read must be an error. Taken for a missing one, it could
    // be overwritten by a conversion or by a record derived from the folder name.
    if (vault_fs::exists(md)) return fail(OrvaneError::file_read(text.error().text()));
    if (locked) return convert_legacy(root, folder);
    // A folder without any record file is answered here without taking the lock.
    const fs::path dir = root / folder;
    if (!vault_fs::exists(dir / kPersonJson) && !vault_fs::exists(dir / kPatientJson))
      return std::optional<PersonMetadata>();
    // Another writer may convert it first: then its file is read.
    vault::PathLock lock(md);
    return read_person_file(root, folder, true);
  }
  return std::optional<PersonMetadata>(ORVANE_TRY(decode_person_file(*text, [&] { return md; })));
}

// The caller holds the lock of the person file. The folder is made when missing, so a record can
// be written for a person who has no folder yet.
Status write_locked(const fs::path& root, std::string_view folder, const PersonMetadata& record) {
  const fs::path dir = root / folder;
  ORVANE_TRY(vault_fs::ensure_directory(dir));
  // The notes are taken out of a copy of the header because they go into the body; left in, they
  // would be stored twice.
  PersonMetadata header = record;
  header.notes.reset();
  std::string body = record.notes.value_or("");
  if (!body.empty() && !body.ends_with('\n')) body += '\n';
  // The legacy files are removed only after this write has succeeded. Their results are ignored,
  // since mostly there is nothing to remove, and a leftover is not consulted while the person file
  // exists.
  ORVANE_TRY(frontmatter::write_frontmatter(dir / kPersonFile, header, body));
  (void)vault_fs::remove_file(dir / kPersonJson);
  (void)vault_fs::remove_file(dir / kPatientJson);
  return {};
}

}  // namespace

std::expected<PersonMetadata, std::string> decode_person_yaml(std::string_view yaml) {
  // Empty front matter holds no document: an empty root as well.
  auto node = frontmatter::parse_yaml_stream(yaml);
  if (!node) return std::unexpected(node.error());
  return decode_person(node->value_or(Node::null()));
}

// Although it is a read, this may take the lock and write the person file when it meets a legacy
// one, so it is meant for callers that do not hold that lock.
Result<std::optional<PersonMetadata>> read_person_metadata(const fs::path& root, std::string_view folder) {
  return read_person_file(root, folder, false);
}

// Stores the record as given, without merging it with what is on disk. A change that depends on
// the stored record belongs in update_person_metadata, or a write made in between is lost.
Status write_person_metadata(const fs::path& root, std::string_view folder, const PersonMetadata& record) {
  vault::PathLock lock(root / folder / kPersonFile);
  return write_locked(root, folder, record);
}

// One lock covers read, change and write, so two updates of one person cannot overwrite each
// other's result. `change` receives nothing when the folder has no record, and returns nothing to
// leave the file alone. It runs under the lock, so it must not call the functions here that take
// the same lock.
Status update_person_metadata(const fs::path& root, std::string_view folder, const PersonChange& change) {
  vault::PathLock lock(root / folder / kPersonFile);
  // A failed read or a failed change returns from this line, before anything of the change is
  // written. A legacy conversion done by the read stays.
  auto changed = ORVANE_TRY(change(ORVANE_TRY(read_person_file(root, folder, true))));
  if (!changed) return {};
  return write_locked(root, folder, *changed);
}

Result<std::optional<PersonMetadata>> read_person_metadata(const fs::path& root, const vault::PersonAddress& at) {
  return read_person_metadata(root, at.person());
}

Status write_person_metadata(const fs::path& root, const vault::PersonAddress& at, const PersonMetadata& record) {
  return write_person_metadata(root, at.person(), record);
}

// ---- folder names -----------------------------------------------------------

std::string format_person_folder_name(std::string_view name, std::string_view extra) {
  // "Client A " with "1980-02-03" becomes "Client A (1980-02-03)". A blank extra leaves the
  // trimmed name without brackets.
  std::string out(text::trim(name));
  std::string_view e = text::trim(extra);
  if (e.empty()) return out;
  out += " (";
  out += e;
  out += ')';
  return out;
}

// Splits at the last opening bracket, so "Client A (x) (1980)" gives "Client A (x)" and "1980".
// Without a closing bracket at the very end the whole folder name comes back untrimmed, with an
// empty second part.
std::pair<std::string, std::string> parse_person_folder_name(std::string_view folder) {
  auto open = folder.rfind('(');
  if (open == std::string_view::npos || !folder.ends_with(')')) return {std::string(folder), std::string()};
  // The length leaves out both brackets: for "A (19)" the size is 6 and open is 2, so two
  // characters are taken from position 3. The closing bracket lies after the opening one, so the
  // subtraction cannot go below zero.
  std::string_view extra = folder.substr(open + 1, folder.size() - open - 2);
  return {std::string(text::trim(folder.substr(0, open))), std::string(text::trim(extra))};
}

// "2024-05-01T14:30:00" is cut at the "T"; the first four digits of the rest are 1430, giving
// "Private 2024-05-01 1430". A space works as the separator too, and a text without either becomes
// the date part as a whole.
std::string format_private_folder_name(std::string_view appointment) {
  std::string_view text = text::trim(appointment);
  auto sep = text.find_first_of("T ");
  std::string_view date = text.substr(0, sep);
  std::string_view rest = sep == std::string_view::npos ? std::string_view() : text.substr(sep + 1);
  std::string digits;
  for (char c : rest)
    if (c >= '0' && c <= '9' && digits.size() < 4) digits += c;
  std::string out = "Private ";
  out += date;
  if (!digits.empty()) out += " " + digits;
  return out;
}

// Makes only the folders of specialties marked always_create. Each name goes through the address
// type before it becomes a path, and the first failure ends the run with the earlier folders left
// in place.
Status create_default_specialty_folders(const fs::path& root, const vault::PersonAddress& at) {
  auto list = ORVANE_TRY(specialties::vault_specialties(root));
  for (const auto& s : list) {
    if (!s.always_create) continue;
    auto folder = ORVANE_TRY(at.specialty({s.name, vault::label::specialty}));
    ORVANE_TRY(vault_fs::ensure_directory(folder.dir(root)));
  }
  return {};
}

// ---- list orders ----------------------------------------------------------

namespace {

// Plain ASCII is lowered by hand and only other text goes to the Unicode routine. The cast matters
// where char is signed: the bytes of "é" would be negative there and pass as below 0x80.
std::string lower_key(std::string_view s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return text::to_lower(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Stable sort by a key formed once per element. The items are moved into
// place cycle by cycle: a list of thousands takes no second copy of itself.
template <class T, class Less>
void sort_keyed(std::vector<T>& items, Less less) {
  // Only indices are sorted, and `less` receives positions in the original list. No item moves
  // until the sort is done, so a comparison may look into a separate key list or into the items
  // themselves.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(a, b); });
  // Slot i takes the item at order[i]; order[i] == i marks a settled slot.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    // For C, A, B the order is 1, 2, 0. C is held, A moves to slot 0 and B to slot 1; slot 2 wants
    // index 0, the start, so the loop ends there and C is put down.
    T held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      // Marking the slot as settled makes the outer loop skip it later; otherwise the same cycle
      // would be turned again and undo the result.
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace

// The key is compared byte by byte, not by the rules of a language: in UTF-8 "éa" comes after
// "zz".
std::string name_order_key(std::string_view name) { return lower_key(name); }

// Forms both keys on each call, which suits a single comparison; the sorts below prepare their
// keys once instead.
bool name_order_less(std::string_view a, std::string_view b) { return lower_key(a) < lower_key(b); }

// The keys stay at their original positions while the indices are sorted. Names that differ only
// in case have equal keys and keep the order they came in.
void sort_by_name(std::vector<std::string>& names) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const auto& n : names) keys.push_back(lower_key(n));
  sort_keyed(names, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
}

void sort_summaries_by_name(std::vector<ProfessionalSummary>& list) {
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const auto& s : list) keys.push_back(lower_key(s.name));
  sort_keyed(list, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
}

// Records with a professional type come first, and each group is in name order. With b and a
// lacking a type and c having one, the result is c, a, b.
void sort_professionals_first(std::vector<ProfessionalSummary>& list) {
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const auto& s : list) keys.push_back(lower_key(s.name));
  sort_keyed(list, [&](std::size_t a, std::size_t b) {
    bool pa = list[a].professional_type.has_value(), pb = list[b].professional_type.has_value();
    if (pa != pb) return pa;
    return keys[a] < keys[b];
  });
}

// ---- commands ---------------------------------------------------------------

namespace {

using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using ordered_json = nlohmann::ordered_json;

bool blank(std::string_view s) { return text::trim(s).empty(); }

// The record of a folder that holds none, from the folder's name.
PersonMetadata derived_record(std::string_view folder) {
  // "Client A (1980-02-03)" gives that name and date; a folder name without closing brackets gives
  // an empty date. The id is new on each call and lasts only if the caller stores the record.
  auto [name, date] = parse_person_folder_name(folder);
  PersonMetadata p;
  p.person_id = modules::ids::uuid_v4();
  p.name = std::move(name);
  p.date_of_birth = std::move(date);
  // A folder name tells nothing about roles, so whatever a new record starts with is emptied.
  p.person_roles.clear();
  return p;
}

// Makes the person folder itself with one mkdir, so two creations of one
// name cannot both get it. False when the name is taken.
Result<bool> make_person_folder(const fs::path& root, const vault::PersonAddress& at) {
  // The root may be created here, but the person folder must come from the bare make_folder call,
  // whose EEXIST tells the loser of a race. A taken name is returned as false because the callers
  // differ: one reports it, the other tries the next number.
  ORVANE_TRY(vault_fs::ensure_directory(root));
  const fs::path dir = at.dir(root);
  const int err = vault_fs::make_folder(dir);
  if (err == 0) return true;
  if (err == EEXIST) return false;
  return fail(OrvaneError::from_errno(err));
}

Result<std::string> create_patient(const AppHandle& app, const std::string& name, const std::string& date_of_birth,
                                   const OptText& company_name, const OptText& department,
                                   const std::optional<std::vector<std::string>>& person_roles,
                                   const OptText& big_registration, const OptText& vault_path) {
  // Both parts of the folder name are required, and they are tested before the disk is touched.
  if (blank(name)) return fail(OrvaneError::validation("Patient name cannot be empty"));
  if (blank(date_of_birth)) return fail(OrvaneError::validation("Date of birth cannot be empty"));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  const std::string folder = format_person_folder_name(name, date_of_birth);
  // The check is made on the finished folder name, since that is what becomes a path.
  auto at = ORVANE_TRY(vault::PersonAddress::from_args({folder, "Patient folder name"}));
  auto taken = [&] { return fail(OrvaneError::validation("Patient folder '" + folder + "' already exists")); };
  // This test answers the plain case. Two calls that both pass it are told apart by the mkdir on
  // the next line, and the loser gets the same message.
  if (vault_fs::exists(at.dir(root))) return taken();
  if (!ORVANE_TRY(make_person_folder(root, at))) return taken();

  PersonMetadata p;
  p.person_id = modules::ids::uuid_v4();
  p.name = std::string(text::trim(name));
  p.date_of_birth = std::string(text::trim(date_of_birth));
  // A department is kept only along with a company, because it is a field of the link.
  if (company_name && !blank(*company_name)) {
    CompanyLink link;
    link.name = *company_name;
    link.department = department;
    p.companies.push_back(std::move(link));
  }
  // Without the argument the record keeps the roles it starts with; an empty list is an argument
  // and replaces them.
  if (person_roles) p.person_roles = *person_roles;
  p.big_registration = big_registration;
  p.created_at = modules::reports::get_timestamp();
  // The record is written before the specialty folders, so a failure among those leaves a person
  // that can already be read.
  ORVANE_TRY(write_person_metadata(root, at, p));
  ORVANE_TRY(create_default_specialty_folders(root, at));
  // The folder name is the answer because the other commands use it to address the person.
  return folder;
}

Result<std::string> create_private_consultation(const AppHandle& app, const std::string& appointment,
                                                const OptText& sex, const std::optional<std::uint32_t>& age,
                                                const OptText& vault_path) {
  if (blank(appointment))
    return fail(OrvaneError::validation("Appointment date and time are required for a private consultation"));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  const std::string base = format_private_folder_name(appointment);
  constexpr std::string_view label = "Private consultation folder name";
  // The number suffixes keep a valid name valid, so the base decides.
  ORVANE_TRY(vault::validate_path_segment(base, label));
  std::optional<vault::PersonAddress> at;
  // Tries "Private 2024-05-01 1430", then the same with " (2)", " (3)" and so on. The loop ends
  // when a folder has really been made, or returns on an error other than a taken name.
  for (std::uint64_t n = 1; !at; ++n) {
    auto candidate = ORVANE_TRY(
        vault::PersonAddress::from_args({n == 1 ? base : base + " (" + std::to_string(n) + ")", label}));
    if (vault_fs::exists(candidate.dir(root))) continue;
    // A candidate taken between the test and the mkdir moves on as well.
    if (ORVANE_TRY(make_person_folder(root, candidate))) at = std::move(candidate);
  }
  PersonMetadata p;
  p.person_id = modules::ids::uuid_v4();
  // The name is the folder name with its number suffix, so consultations at the same time remain
  // distinct in lists.
  p.name = at->person();
  if (sex && !blank(*sex)) p.gender = sex;
  p.age = age;
  p.is_private = true;
  p.appointment_datetime = std::string(text::trim(appointment));
  p.created_at = modules::reports::get_timestamp();
  ORVANE_TRY(write_person_metadata(root, *at, p));
  ORVANE_TRY(create_default_specialty_folders(root, *at));
  return at->person();
}

Result<ordered_json> get_patient_metadata(const AppHandle& app, const std::string& patient,
                                          const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::optional<PersonMetadata> record;
  // A read that may write: a stored record without an id is given one and saved under the lock, so
  // later calls return the same id.
  ORVANE_TRY(update_person_metadata(root, at.person(), [&](std::optional<PersonMetadata> stored) {
    // The record is kept outside the callback because the update function reports only a status.
    record = std::move(stored);
    // An empty result means no write, which covers both a missing record and one that already has
    // its id.
    if (!record || !record->person_id.empty()) return Result<std::optional<PersonMetadata>>();
    record->person_id = modules::ids::uuid_v4();
    // Returned as a copy, since `record` is still needed for the answer below.
    return Result<std::optional<PersonMetadata>>(record);
  }));
  // With no stored record the answer is made from the folder name and is not saved.
  if (!record) return ordered_json(derived_record(patient));
  return ordered_json(*record);
}

// The given record replaces the stored one completely, so a caller has to send back the fields it
// wants to keep.
Status save_patient_metadata(const AppHandle& app, const std::string& patient, const PersonMetadata& metadata,
                             const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  return write_person_metadata(root, at, metadata);
}

Status link_patient_to_company(const AppHandle& app, const std::string& patient, const std::string& company_name,
                               const OptText& department, const OptText& start_date, const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  // A person without a record gets one here, derived from the folder name, and it is stored with
  // the new link.
  return update_person_metadata(root, at.person(), [&](std::optional<PersonMetadata> stored) {
    PersonMetadata record = stored ? std::move(*stored) : derived_record(patient);
    if (record.person_id.empty()) record.person_id = modules::ids::uuid_v4();
    auto link = std::find_if(record.companies.begin(), record.companies.end(),
                             [&](const CompanyLink& l) { return l.name == company_name; });
    // Linking to a company already listed renews that link instead of adding a second one. The end
    // date is cleared and the link made active, while a department or start date that was not
    // given keeps its stored value.
    if (link != record.companies.end()) {
      if (department) link->department = department;
      if (start_date) link->start_date = start_date;
      link->end_date.reset();
      link->active = true;
    } else {
      CompanyLink l;
      l.name = company_name;
      l.department = department;
      l.start_date = start_date;
      record.companies.push_back(std::move(l));
    }
    return Result<std::optional<PersonMetadata>>(std::move(record));
  });
}

// The record of a listed person folder. Its person.md is read once, relative
// to the open root and into this thread's buffer; a folder without one goes
// to the reader, which converts a legacy file. No record: nothing, also when
// the record cannot be read.
std::optional<PersonMetadata> listed_person(const vault_fs::Dir& dir, const fs::path& root,
                                            const std::string& folder) {
  // The view points into a buffer this thread uses again for its next read, so the text is decoded
  // into a record before the function returns.
  auto text = dir.read_view(folder + "/" + std::string(kPersonFile));
  if (text) {
    auto record = decode_person_file(*text, [&] { return root / folder / kPersonFile; });
    if (!record) return std::nullopt;
    return std::move(*record);
  }
  // Only a missing file leads on to the legacy reader. Any other read failure drops the folder
  // from the list instead of failing the whole command.
  if (text.error().kind() != ErrorKind::FileNotFound) return std::nullopt;
  auto record = read_person_metadata(root, folder);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Every person folder at the root with its record, in listing order, read on
// every core. Entries that are no folder, have no UTF-8 name, start with "_"
// or hold no readable record are passed over; `skip` may pass over more
// before the read. `expect` hears how many folders will be read.
template <class Skip, class Visit, class Expect = void (*)(std::size_t)>
Status scan_persons(const fs::path& root, Skip skip, Visit visit, Expect expect = [](std::size_t) {}) {
  // A root that does not exist yet counts as a vault without persons: success, with no visit.
  if (!vault_fs::exists(root)) return {};
  int err = 0;
  auto dir = vault_fs::Dir::open(root, &err);
  if (!dir) return fail(OrvaneError::from_errno(err));
  auto entries = dir->entries();
  // These pointers lead into `entries`, which must not grow or shrink until the last visit is
  // over.
  std::vector<std::string*> folders;
  for (auto& e : entries)
    if (e.dir && !e.raw.starts_with('_') && vault_fs::valid_utf8(e.raw) && !skip(e.raw)) folders.push_back(&e.raw);
  expect(folders.size());
  // The first callback runs on several threads and only reads its own folder name; the second gets
  // the results in index order. A name is moved out only in its own visit, after its read is
  // finished, so the two do not clash.
  vault::for_each_in_order(
      folders.size(), [&](std::size_t i) { return listed_person(*dir, root, *folders[i]); },
      [&](std::size_t i, std::optional<PersonMetadata>&& record) {
        if (record) visit(std::move(*folders[i]), std::move(*record));
      });
  return {};
}

// The summary of a record the list no longer needs.
ProfessionalSummary summary_of(PersonMetadata&& p, std::string folder) {
  // Same values in the same positions as in summarize, but moved, so the record is spent
  // afterwards.
  return {std::move(p.person_id),        std::move(p.name),
          std::move(folder),             std::move(p.professional_type),
          std::move(p.qualified_specialties), p.can_supervise.value_or(false),
          std::move(p.big_registration), std::move(p.notes)};
}

constexpr auto no_skip = [](const std::string&) { return false; };

// The number of folders to be read is an upper bound for the result, so one reservation is enough
// even when some records turn out unreadable.
Result<std::vector<ProfessionalSummary>> get_all_persons_summary(const AppHandle& app, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::vector<ProfessionalSummary> out;
  ORVANE_TRY(scan_persons(
      root, no_skip,
      [&](std::string folder, PersonMetadata p) { out.push_back(summary_of(std::move(p), std::move(folder))); },
      [&](std::size_t n) { out.reserve(n); }));
  sort_professionals_first(out);
  return out;
}

// The role list decides here, not professional_type: a record with a type but without the
// "professional" role is left out.
Result<std::vector<ProfessionalSummary>> get_professionals(const AppHandle& app, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::vector<ProfessionalSummary> out;
  ORVANE_TRY(scan_persons(root, no_skip, [&](std::string folder, PersonMetadata p) {
    if (std::find(p.person_roles.begin(), p.person_roles.end(), "professional") != p.person_roles.end())
      out.push_back(summary_of(std::move(p), std::move(folder)));
  }));
  sort_summaries_by_name(out);
  return out;
}

Result<std::vector<std::string>> check_duplicate_person(const AppHandle& app, const std::string& last_name,
                                                        const std::string& date_of_birth,
                                                        const OptText& exclude_patient, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::vector<std::string> out;
  // A blank argument finds nobody. Without this, blank values would match records whose name and
  // date are empty as well.
  if (blank(last_name) || blank(date_of_birth)) return out;
  // The last name is compared trimmed and in lower case, the date only trimmed and as text, so
  // "1980-2-3" does not match "1980-02-03".
  const std::string wanted_name = lower_key(text::trim(last_name));
  const std::string_view wanted_date = text::trim(date_of_birth);
  // The excluded folder is passed over before its file is read, which lets a person being edited
  // be checked against the others alone.
  auto excluded = [&](const std::string& folder) { return exclude_patient && *exclude_patient == folder; };
  ORVANE_TRY(scan_persons(root, excluded, [&](std::string folder, PersonMetadata p) {
    // A record without a last name compares as empty text, which cannot match because a blank
    // search has already returned.
    if (lower_key(text::trim(p.last_name.value_or(""))) == wanted_name &&
        text::trim(p.date_of_birth) == wanted_date)
      out.push_back(std::move(folder));
  }));
  sort_by_name(out);
  return out;
}

Result<std::vector<std::string>> get_patients_by_company(const AppHandle& app, const std::string& company_name,
                                                         const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::vector<std::string> out;
  ORVANE_TRY(scan_persons(root, no_skip, [&](std::string folder, PersonMetadata p) {
    // The name must match exactly, case included. Whether the link is active is not asked, so
    // persons with an ended link are found too.
    if (std::any_of(p.companies.begin(), p.companies.end(),
                    [&](const CompanyLink& l) { return l.name == company_name; }))
      out.push_back(std::move(folder));
  }));
  sort_by_name(out);
  return out;
}

// A list of summaries goes out as text written straight from the records:
// thousands of them build no document.
template <class List>
auto as_text(List (*list)(const AppHandle&, const OptText&)) {
  // Wraps a list function into one with the same parameters that returns JSON text. The function
  // pointer is captured by value, so the wrapper stays usable after as_text has returned.
  return [list](const AppHandle& app, const OptText& vault_path) -> Result<bridge::JsonText> {
    auto summaries = ORVANE_TRY(list(app, vault_path));
    bridge::JsonText out;
    // The 256 bytes for each summary are only a starting size; a longer text makes the string
    // grow.
    out.text.reserve(summaries.size() * 256);
    vault::append_json_array(out.text, summaries);
    return out;
  };
}

}  // namespace

// Each entry after the app handle stands for the parameter at the same place in the function: Arg
// for a plain value, Opt for an optional one. The quoted names are the keys callers send, so
// renaming one breaks them.
void register_commands(bridge::CommandTable& table) {
  table.async("create_patient", create_patient, app_handle, Arg<std::string>{"name"},
              Arg<std::string>{"dateOfBirth"}, Opt<std::string>{"companyName"}, Opt<std::string>{"department"},
              Opt<std::vector<std::string>>{"personRoles"}, Opt<std::string>{"bigRegistration"},
              bridge::vault_path);
  table.async("create_private_consultation", create_private_consultation, app_handle,
              Arg<std::string>{"appointmentDatetime"}, Opt<std::string>{"sex"}, Opt<std::uint32_t>{"age"},
              bridge::vault_path);
  table.async("get_patient_metadata", get_patient_metadata, app_handle, Arg<std::string>{"patient"},
              bridge::vault_path);
  table.async("save_patient_metadata", save_patient_metadata, app_handle, Arg<std::string>{"patient"},
              Arg<PersonMetadata>{"metadata"}, bridge::vault_path);
  table.async("link_patient_to_company", link_patient_to_company, app_handle, Arg<std::string>{"patient"},
              Arg<std::string>{"companyName"}, Opt<std::string>{"department"}, Opt<std::string>{"startDate"},
              bridge::vault_path);
  table.async("get_professionals", as_text(get_professionals), app_handle, bridge::vault_path);
  table.async("get_all_persons_summary", as_text(get_all_persons_summary), app_handle, bridge::vault_path);
  table.async("check_duplicate_person", check_duplicate_person, app_handle, Arg<std::string>{"lastName"},
              Arg<std::string>{"dateOfBirth"}, Opt<std::string>{"excludePatient"}, bridge::vault_path);
  table.async("get_patients_by_company", get_patients_by_company, app_handle, Arg<std::string>{"companyName"},
              bridge::vault_path);
}

}  // namespace orvane::commands::persons

namespace orvane::bridge {

std::expected<commands::persons::PersonMetadata, std::string> ArgReader<commands::persons::PersonMetadata>::read(
    const json& v) {
  // Copied into the ordered type that decode_json is called with; a failure returns as text to the
  // argument reader's caller.
  return modules::frontmatter::decode_json<commands::persons::PersonMetadata>(nlohmann::ordered_json(v));
}

}  // namespace orvane::bridge
