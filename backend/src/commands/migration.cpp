/*
 * Recognises a vault laid out as company folders holding patient folders, and turns it into one
 * with a folder per person directly under the root. The migration first gathers the company
 * folders and saves their organisations, then moves patients and to-dos, fills in missing person
 * records, writes the version file and last tidies the old company folders. Moves never replace an
 * existing entry, and links and organisations are written before the folders they come from
 * disappear, so the order of the steps matters. Entries that cannot be read are mostly logged and
 * left in place, while a failed move ends the run with an error.
 */
#include "commands/migration.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <unistd.h>

#include "bounded_json.hpp"
#include "bridge/args.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/companies.hpp"
#include "commands/persons.hpp"
#include "commands/specialties.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/frontmatter/node.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::migration {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
namespace frontmatter = modules::frontmatter;
using nlohmann::json;

void to_json(nlohmann::ordered_json& j, const VaultVersionInfo& v) {
  j = nlohmann::ordered_json::object();
  j["version"] = v.version;
  j["description"] = v.description;
}

std::string MigrationResult::message() const {
  return "Migration complete: " + std::to_string(patients_migrated) + " patients, " +
         std::to_string(companies_migrated) + " companies, " + std::to_string(todos_migrated) + " TODOs migrated";
}

void to_json(nlohmann::ordered_json& j, const MigrationResult& r) {
  j = nlohmann::ordered_json::object();
  // Always true: a run that fails returns an error and never reaches this form.
  j["success"] = true;
  j["patients_migrated"] = r.patients_migrated;
  j["companies_migrated"] = r.companies_migrated;
  j["todos_migrated"] = r.todos_migrated;
  j["message"] = r.message();
}

namespace {

constexpr std::string_view kOccupationalMedicine = vault::kDefaultSpecialty;
constexpr std::string_view kCompanyJson = "company.json";
// Added after the whole file name, so a.json is staged as a.json.migrating and cutting the suffix
// gives the original name back.
constexpr std::string_view kStaged = ".migrating";

void log_line(const std::string& line) { std::fprintf(stderr, "[Migration] %s\n", line.c_str()); }

// Names such as _meta, _todos and _general_todos belong to the vault itself. Leaving them out
// keeps them from being taken for companies, patients or episodes.
bool reserved(const vault_fs::Entry& e) { return !e.raw.empty() && e.raw[0] == '_'; }

bool holds(const fs::path& dir, std::string_view name) { return vault_fs::exists(dir / name); }

bool holds_person_record(const fs::path& dir) {
  using namespace persons;
  return holds(dir, kPersonFile) || holds(dir, kPersonJson) || holds(dir, kPatientJson);
}

// The folders of a listing, reserved names left out; none when unlistable.
std::optional<std::vector<vault_fs::Entry>> sub_folders(const fs::path& dir, int* err = nullptr) {
  auto entries = vault_fs::list(dir, err);
  // An empty optional means the folder could not be listed; an empty vector means it was listed
  // and has no matching folders. Callers that must tell the two apart rely on this.
  if (!entries) return std::nullopt;
  std::vector<vault_fs::Entry> out;
  for (auto& e : *entries)
    if (e.dir && !reserved(e)) out.push_back(std::move(e));
  return out;
}

Result<std::vector<vault_fs::Entry>> root_folders(const fs::path& root) {
  int err = 0;
  auto folders = sub_folders(root, &err);
  if (!folders) return fail(OrvaneError::from_errno(err));
  return std::move(*folders);
}

// A file that is missing, unparseable or without a usable number reads as no version at all. The
// number must be an unsigned integer of at most 32 bits: 2 passes, while "2", 2.0, -1 and
// 4294967296 do not.
std::optional<std::uint32_t> read_version_file(const fs::path& root) {
  auto text = vault_fs::read_text(root / "_meta" / "vault_version.json");
  if (!text) return std::nullopt;
  const auto j = bounded_json::parse(*text).value_or(json());
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("version");
  if (it == j.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

bool is_old_format_patient_name(std::string_view name) {
  // Eight digits, the three characters " - " and at least one more make 12: "19800115 - X" is the
  // shortest match. The digits are not checked to form a real date.
  if (name.size() < 12 || name.substr(8, 3) != " - ") return false;
  for (char c : name.substr(0, 8))
    if (c < '0' || c > '9') return false;
  return true;
}

// Reserved folders do not count, so a company folder with nothing but _todos has no patients. A
// folder that cannot be listed counts as having none.
bool has_patient_subdirectories(const fs::path& dir) {
  auto folders = sub_folders(dir);
  return folders && !folders->empty();
}

bool has_old_format_patient_subfolders(const fs::path& dir) {
  auto entries = vault_fs::list(dir);
  if (!entries) return false;
  // The full listing will do here, since a reserved name starts with an underscore and fails the
  // digit test anyway.
  for (const auto& e : *entries)
    if (e.dir && is_old_format_patient_name(e.name)) return true;
  return false;
}

Result<VaultVersionInfo> detect_vault_version(const fs::path& root) {
  if (!vault_fs::entry_exists(root)) return VaultVersionInfo{0, "Vault directory does not exist"};
  // Folders are judged before the version file is read, so a vault marked as version 2 that still
  // holds an old company folder is reported as version 1.
  for (const auto& e : ORVANE_TRY(root_folders(root))) {
    const fs::path dir = root / e.raw;
    if (holds_person_record(dir)) continue;
    // The company file alone is not enough: once its patients are gone, the folder no longer marks
    // the vault as old.
    if (holds(dir, kCompanyJson) && has_patient_subdirectories(dir))
      return VaultVersionInfo{1, "Old company-centric vault format detected"};
    if (has_old_format_patient_subfolders(dir))
      return VaultVersionInfo{1, "Old company-centric vault format detected (unmigrated patient folders)"};
  }
  if (auto v = read_version_file(root)) return VaultVersionInfo{*v, "Vault version " + std::to_string(*v)};
  // This needs its own pass, since in the first one a person folder proves nothing while a later
  // folder may still be in the old form.
  for (const auto& e : ORVANE_TRY(root_folders(root)))
    if (holds_person_record(root / e.raw)) return VaultVersionInfo{2, "Person-centric vault format (no version file)"};
  return VaultVersionInfo{0, "Empty or unrecognized vault"};
}

// Example: "19800115 - X" gives the date "1980-01-15" and the name "X", taken from position 11
// after the separator. A name that holds "(" and ends in ")" counts as already converted; that
// name, and one in neither form, comes back unchanged.
std::string normalize_patient_folder_name(std::string_view name) {
  if (name.find('(') != std::string_view::npos && name.ends_with(')')) return std::string(name);
  if (!is_old_format_patient_name(name)) return std::string(name);
  std::string date = std::string(name.substr(0, 4)) + "-" + std::string(name.substr(4, 2)) + "-" +
                     std::string(name.substr(6, 2));
  return persons::format_person_folder_name(name.substr(11), date);
}

namespace {

// A folder counts by its name or by a reports folder inside it. Both spellings are tried because
// file systems may tell upper and lower case apart.
bool is_episode_folder(const fs::path& parent, const vault_fs::Entry& e) {
  if (e.name.starts_with("Episode_") || e.name.starts_with("Preventief_")) return true;
  const fs::path dir = parent / e.raw;
  return vault_fs::is_dir(dir / "Reports") || vault_fs::is_dir(dir / "reports");
}


}  // namespace

Status wrap_episodes_in_specialty(const fs::path& person_dir) {
  const fs::path target = person_dir / kOccupationalMedicine;
  // An existing folder ends the call at once, with nothing moved. Otherwise it is created even
  // when there are no episodes to put in it.
  if (vault_fs::exists(target)) return {};
  int err = 0;
  auto folders = sub_folders(person_dir, &err);
  if (!folders) return fail(OrvaneError::from_errno(err));
  std::vector<vault_fs::Entry> episodes;
  for (auto& e : *folders)
    if (is_episode_folder(person_dir, e)) episodes.push_back(std::move(e));
  ORVANE_TRY(vault_fs::ensure_directory(target));
  for (const auto& e : episodes)
    if (int m = vault_fs::rename_noreplace(person_dir / e.raw, target / e.raw))
      return fail(OrvaneError::rename("Failed to move episode '" + e.name + "' into Occupational Medicine: " +
                                      vault_fs::errno_text(m)));
  return {};
}

Status merge_episodes_into_existing(const fs::path& source, const fs::path& target) {
  int err = 0;
  auto folders = sub_folders(source, &err);
  if (!folders) return fail(OrvaneError::from_errno(err));
  const fs::path om = target / kOccupationalMedicine;
  // Episodes go where the person already keeps them: in the specialty folder if there is one, else
  // beside the record, from where wrap_episodes_in_specialty can pick them up afterwards.
  const fs::path base = vault_fs::is_dir(om) ? om : target;
  for (const auto& e : *folders) {
    int m = vault_fs::rename_noreplace(source / e.raw, base / e.raw);
    // An episode left behind keeps the source folder from being empty. The patient folder then
    // stays, and with it the company.json that marks the vault as still to be migrated.
    if (m == EEXIST) {
      log_line("NOT merging episode '" + e.name + "' — the target already has one with that name; left in place.");
    } else if (m) {
      return fail(OrvaneError::rename("Failed to merge episode '" + e.name + "': " + vault_fs::errno_text(m)));
    }
  }
  return {};
}

namespace {

using companies::CompanyMetadata;

// The name is the readable text for records and messages, the path is built from the raw file
// name. A folder marked as skipped is left alone by the moves and by the clean-up.
struct CompanyFolder {
  std::string name;
  fs::path dir;
  bool skipped = false;
};

bool has_organisation(const std::vector<CompanyMetadata>& list, std::string_view name) {
  for (const auto& c : list)
    if (c.name == name) return true;
  return false;
}

// The record assumed for a company folder without a company file. Client is the type that matters:
// only patients of client companies are moved.
CompanyMetadata folder_organisation(const std::string& name) {
  CompanyMetadata c;
  c.name = name;
  c.organization_type = companies::OrganizationType::Client;
  c.referral_type = companies::ReferralType::Direct;
  return c;
}

void create_specialty_folders(const fs::path& person_dir) {
  for (const auto& s : specialties::get_default_specialties().specialties) {
    if (!s.always_create) continue;
    const fs::path dir = person_dir / s.name;
    // A folder that cannot be made is logged and passed over, so it does not stop the migration of
    // the person.
    if (auto made = vault_fs::ensure_directory(dir); !made)
      log_line("Warning: failed to create specialty dir " + modules::text::log_quoted(dir.native()) + ": " +
               made.error().text());
  }
}

std::uint64_t unix_now() {
  std::time_t t = std::time(nullptr);
  // time returns -1 on failure, which would become a huge number as unsigned; 0 is used instead.
  return t > 0 ? static_cast<std::uint64_t>(t) : 0;
}

// Builds a record from the folder name alone, for a person who has none. The creation time is that
// of the migration, and any roles a default record starts with are dropped.
persons::PersonMetadata new_person(std::string_view folder) {
  persons::PersonMetadata p;
  auto [name, date] = persons::parse_person_folder_name(folder);
  p.name = std::move(name);
  p.date_of_birth = std::move(date);
  p.person_roles.clear();
  p.created_at = unix_now();
  return p;
}

// Gives the person's record a link to the company before the folder moves, so
// an interrupted run loses no link. False when the record could not be read:
// its files stay as they are.
Result<bool> link_person(const fs::path& parent, const std::string& folder, const std::string& person,
                         const std::string& company) {
  // Tells two failures apart. If the update fails before the callback ran, the record could not be
  // read, and the person goes on without a link; if it fails afterwards, the error ends the run.
  bool read = false;
  auto done = persons::update_person_metadata(parent, folder, [&](std::optional<persons::PersonMetadata> stored) {
    read = true;
    const bool had = stored.has_value();
    persons::PersonMetadata record = had ? std::move(*stored) : new_person(person);
    bool linked = false;
    for (const auto& link : record.companies) linked = linked || link.name == company;
    // The link is already there, so no changed record is handed back. This keeps a repeated run
    // from adding the same company twice.
    if (linked && had) return Result<std::optional<persons::PersonMetadata>>();
    if (!linked) record.companies.push_back(persons::CompanyLink{.name = company});
    return Result<std::optional<persons::PersonMetadata>>(std::move(record));
  });
  if (!done && !read) {
    log_line("Warning: could not read metadata for '" + person + "': " + done.error().display());
    return false;
  }
  ORVANE_TRY(done);
  return true;
}

// The to-do as the vault-wide list keeps it: its origin in front of the notes
// and a general scope; anything but an object unchanged.
json migrated_todo(json value, const std::string& company) {
  if (!value.is_object()) return value;
  std::string notes = "[Migrated from company: " + company + "]\n";
  // For company A, the notes "call back" become "[Migrated from company: A]" with "call back" on
  // the next line. Missing notes, or notes that are not a string, leave just the origin line.
  if (auto it = value.find("notes"); it != value.end() && it->is_string()) notes += it->get<std::string>();
  value["notes"] = notes;
  value["scope"] = json{{"type", "general"}};
  return value;
}

std::string todo_stem(std::string name) {
  while (name.ends_with(".json")) name.resize(name.size() - 5);
  return name;
}

// Moves a staged to-do to its name in the vault-wide folder, or the next free
// "<stem>_<n>.json"; the rename never replaces a file.
Status place_todo(const fs::path& staged, const std::string& name, const fs::path& general) {
  std::string target = name;
  // When a.json is taken, a_2.json is tried, then a_3.json. Each try starts from the original
  // name, so numbers do not pile up, and an error other than a taken name must end the loop or it
  // would never stop.
  for (int n = 2;; ++n) {
    int err = vault_fs::rename_noreplace(staged, general / target);
    if (err == 0) return {};
    if (err != EEXIST) return fail(OrvaneError::from_errno(err));
    target = todo_stem(name) + "_" + std::to_string(n) + ".json";
  }
}

// To-dos are staged beside their file, the original removed, then the staged
// copy moved: a run stopped anywhere leaves each to-do exactly once, and the
// next run finishes what was staged.
Result<std::uint32_t> migrate_todos(const fs::path& todos, const fs::path& root, const std::string& company) {
  const fs::path general = root / "_general_todos";
  ORVANE_TRY(vault_fs::ensure_directory(general));
  int err = 0;
  auto entries = vault_fs::list(todos, &err);
  if (!entries) return fail(OrvaneError::from_errno(err));
  std::uint32_t count = 0;
  // Finishes what an earlier run staged. These copies were already rewritten, so they are just
  // moved; passing them through migrated_todo again would put the origin line in front twice.
  for (const auto& e : *entries) {
    if (!e.file || !e.raw.ends_with(kStaged)) continue;
    const std::string original = e.raw.substr(0, e.raw.size() - kStaged.size());
    // The original still exists, so the earlier run stopped before removing it. The loop below
    // writes the staged copy again from that original.
    if (vault_fs::entry_exists(todos / original)) continue;  // staged again below
    ORVANE_TRY(place_todo(todos / e.raw, original, general));
    ++count;
  }
  // Goes through the listing taken before the first loop, so copies staged from here on are not
  // met again as entries.
  for (const auto& e : *entries) {
    if (!e.file || e.raw.ends_with(kStaged)) continue;
    const fs::path file = todos / e.raw;
    auto text = vault_fs::read_text(file);
    if (!text) {
      log_line("Could not read todo " + vault_fs::name_text(file) + " — left in place.");
      continue;
    }
    // Failure is shown by the discarded value and not by null, because a file that holds just null
    // is valid JSON.
    auto value = bounded_json::parse(*text).value_or(json(json::value_t::discarded));
    if (value.is_discarded()) {
      log_line("NOT migrating unparseable todo " + vault_fs::name_text(file) + " — left in place.");
      continue;
    }
    std::string out;
    // dump throws when a string is not valid UTF-8; the exception becomes an ordinary error here.
    try {
      out = migrated_todo(std::move(value), company).dump(2);
    } catch (const std::exception& ex) {
      return fail(OrvaneError::from_json(ex));
    }
    const fs::path staged = todos / (e.raw + std::string(kStaged));
    ORVANE_TRY(frontmatter::write_file_atomic(staged, out));
    // If the original cannot be removed, the staged copy is dropped again, so the to-do does not
    // end up in both places. It stays where it was and is not counted.
    if (auto removed = vault_fs::remove_file(file); !removed) {
      (void)vault_fs::remove_file(staged);
      log_line("Could not remove " + vault_fs::name_text(file) + ": " + removed.error().text());
      continue;
    }
    ORVANE_TRY(place_todo(staged, e.raw, general));
    ++count;
  }
  // To-dos that were left in place keep the folder from being empty; the failed removal is then
  // logged and does not fail the run.
  if (int err = vault_fs::remove_empty_folder(todos))
    log_line("Could not remove dir " + vault_fs::name_text(todos) + ": " + vault_fs::errno_text(err));
  return count;
}

// One patient folder of a client company: its record linked, then moved or
// merged to its person folder, its episodes wrapped.
Status migrate_patient(const fs::path& root, const CompanyFolder& company, const vault_fs::Entry& patient) {
  const std::string person = normalize_patient_folder_name(patient.name);
  const fs::path source = company.dir / patient.raw;
  const fs::path target = root / person;
  // The person folder may exist already, for example because another company had the same patient.
  // Its content is then kept and this patient's episodes are merged into it.
  const bool merge = vault_fs::entry_exists(target);
  // The link must go into the record that will remain: the one in the root when merging, otherwise
  // the patient's own, which then moves along with its folder.
  bool readable = merge ? ORVANE_TRY(link_person(root, person, person, company.name))
                        : ORVANE_TRY(link_person(company.dir, patient.raw, person, company.name));
  if (!merge) {
    int err = vault_fs::rename_noreplace(source, target);
    // The target appeared between the check and the rename. The patient is now merged after all,
    // so the link has to be added to the target's record as well.
    if (err == EEXIST) {
      readable = ORVANE_TRY(link_person(root, person, person, company.name));
    } else if (err) {
      return fail(OrvaneError::rename("Failed to move patient '" + patient.name + "' from '" + company.name +
                                      "': " + vault_fs::errno_text(err)));
    }
  }
  // The source is still there only if the rename did not take place, which is the case for
  // merging.
  if (vault_fs::entry_exists(source)) {
    ORVANE_TRY(merge_episodes_into_existing(source, target));
    (void)vault_fs::remove_empty_folder(source);  // only when the merge emptied it
  }
  ORVANE_TRY(wrap_episodes_in_specialty(target));
  // A person whose record could not be read gets no new specialty folders, though the folder
  // itself has been moved and its episodes wrapped.
  if (readable) create_specialty_folders(target);
  return {};
}

void clean_up(const CompanyFolder& company) {
  const auto try_remove = [&](std::string_view name, std::string_view what) {
    const fs::path p = company.dir / name;
    if (!vault_fs::entry_exists(p)) return;
    if (auto removed = vault_fs::remove_file(p); !removed)
      log_line("Could not remove " + std::string(what) + " in " + vault_fs::name_text(company.dir) + ": " +
               removed.error().text());
  };
  // Goes first, since this file alone would keep an otherwise empty company folder from being
  // removed.
  try_remove(".DS_Store", ".DS_Store");
  // The marker stays while patients are left, so the vault is still seen as
  // needing the migration.
  if (!has_patient_subdirectories(company.dir)) try_remove(kCompanyJson, "company.json");
  const fs::path todos = company.dir / "_todos";
  // A folder with content may be reported as either ENOTEMPTY or EEXIST. Both are expected here
  // and mean that something was left in place, so they are not logged.
  if (int err = vault_fs::entry_exists(todos) ? vault_fs::remove_empty_folder(todos) : 0;
      err != 0 && err != ENOTEMPTY && err != EEXIST)
    log_line("Could not remove _todos in " + vault_fs::name_text(company.dir) + ": " + vault_fs::errno_text(err));
  if (int err = vault_fs::remove_empty_folder(company.dir); err != 0 && err != ENOTEMPTY && err != EEXIST)
    log_line("Could not remove " + vault_fs::name_text(company.dir) + ": " + vault_fs::errno_text(err));
}

// Writes the file only when its content differs, so a second run changes nothing.
Status write_if_changed(const fs::path& p, const std::string& text) {
  // A file that is missing or cannot be read counts as different and is written.
  if (auto old = vault_fs::read_text(p); old && *old == text) return {};
  return frontmatter::write_file_atomic(p, text);
}

}  // namespace

Result<MigrationResult> migrate_vault(const fs::path& root) {
  if (!vault_fs::entry_exists(root)) return fail(OrvaneError::file_not_found("Vault directory does not exist"));
  // An organisation list that cannot be read ends the run here, before anything in the vault has
  // changed.
  auto organisations = ORVANE_TRY(companies::read_companies_file(root));
  // The list only grows from here on, so comparing sizes later is enough to see whether it has to
  // be written.
  const std::size_t known = organisations.size();

  std::vector<CompanyFolder> folders;
  for (const auto& e : ORVANE_TRY(root_folders(root))) {
    const fs::path dir = root / e.raw;
    // A folder with a person record is a person, whatever else it holds.
    if (holds_person_record(dir)) continue;
    if (holds(dir, kCompanyJson)) {
      folders.push_back({e.name, dir});
    } else if (has_old_format_patient_subfolders(dir)) {
      // Without a company file the folder name becomes the organisation name. The next loop builds
      // the same record, finds the name already present and does not add it again.
      if (!has_organisation(organisations, e.name)) organisations.push_back(folder_organisation(e.name));
      folders.push_back({e.name, dir});
    }
  }

  // Runs parallel to the folders by index; a skipped folder keeps false.
  std::vector<bool> client(folders.size(), false);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    auto& f = folders[i];
    CompanyMetadata record = folder_organisation(f.name);
    if (holds(f.dir, kCompanyJson)) {
      std::string why;
      if (auto text = vault_fs::read_text(f.dir / kCompanyJson); !text) {
        why = text.error().display();
      } else if (auto parsed = companies::parse_company_json(*text); !parsed) {
        why = parsed.error();
      } else {
        record = std::move(*parsed);
      }
      if (!why.empty()) {
        log_line("Skipping company '" + f.name + "' — company.json unreadable/unparseable (" + why +
                 "). Fix the file and re-run.");
        // Neither guessed at nor moved: the folder keeps all its content, so the migration can
        // take it up once the file is readable.
        f.skipped = true;
        continue;
      }
    }
    // Must be read before the next line, which may move the record away.
    client[i] = record.organization_type == companies::OrganizationType::Client;
    if (!has_organisation(organisations, record.name)) organisations.push_back(std::move(record));
  }
  // The organisations are kept before anything moves: a folder that only its
  // patients marked as a company is gone once they have moved.
  ORVANE_TRY(vault_fs::ensure_directory(root / "_meta"));
  if (organisations.size() != known) ORVANE_TRY(companies::write_companies_file(root, organisations));

  MigrationResult result;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto& f = folders[i];
    if (f.skipped) continue;
    // Companies that are no clients count too, since their organisation has been taken over, but
    // their patients and to-dos stay where they are. With three folders, one skipped and one not a
    // client, the count is 2.
    ++result.companies_migrated;
    if (!client[i]) continue;
    auto patients = sub_folders(f.dir);
    if (!patients) continue;
    for (const auto& p : *patients) {
      ORVANE_TRY(migrate_patient(root, f, p));
      ++result.patients_migrated;
    }
    if (vault_fs::is_dir(f.dir / "_todos"))
      result.todos_migrated += ORVANE_TRY(migrate_todos(f.dir / "_todos", root, f.name));
  }

  // The root is listed anew, so the people just moved there are included along with those who were
  // there before.
  for (const auto& e : ORVANE_TRY(root_folders(root))) {
    if (e.name.find('(') == std::string::npos || !e.name.ends_with(')')) continue;
    bool made = false;
    auto done = persons::update_person_metadata(root, e.raw, [&](std::optional<persons::PersonMetadata> stored) {
      // Set only when the callback ran and found no record. An existing record is answered with an
      // empty optional and stays unchanged; for an unreadable one the flag stays false, and its
      // error is passed over below.
      made = !stored;
      return Result<std::optional<persons::PersonMetadata>>(stored ? std::nullopt : std::optional(new_person(e.name)));
    });
    // A record that cannot be read is left as it is.
    if (!made) continue;
    // Reached only for a new record, so an error here means it could not be saved, and that does
    // end the run.
    ORVANE_TRY(done);
    create_specialty_folders(root / e.raw);
  }

  const fs::path meta = root / "_meta";
  // An existing file is kept, so the user's own list of specialties is not replaced by the
  // defaults.
  if (!vault_fs::entry_exists(specialties::specialties_file(root))) {
    auto text = ORVANE_TRY(specialties::write_specialties_text(specialties::get_default_specialties()));
    ORVANE_TRY(frontmatter::write_file_atomic(specialties::specialties_file(root), text));
  }
  // Written after all moves, so a run that ended early with an error has not marked the vault as
  // version 2.
  ORVANE_TRY(write_if_changed(meta / "vault_version.json", "{\n  \"version\": 2\n}"));

  // Comes last and just logs its failures: by now the data has been moved, and a leftover folder
  // must not turn a finished migration into an error.
  for (const auto& f : folders)
    if (!f.skipped) clean_up(f);
  return result;
}

void register_commands(bridge::CommandTable& t) {
  using bridge::app_handle;
  using bridge::Opt;
  using OptText = std::optional<std::string>;
  t.async(
      "detect_vault_version",
      [](const AppHandle& app, const OptText& vault_path) -> Result<VaultVersionInfo> {
        return detect_vault_version(ORVANE_TRY(vault::get_reports_dir(app, vault_path)));
      },
      app_handle, bridge::vault_path);
  t.async(
      "migrate_vault",
      [](const AppHandle& app, const OptText& vault_path) -> Result<MigrationResult> {
        return migrate_vault(ORVANE_TRY(vault::root_to_change(app, vault_path)));
      },
      app_handle, bridge::vault_path);
}

}  // namespace orvane::commands::migration
