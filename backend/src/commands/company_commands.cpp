// The organisation commands: queries, changes and departments. Every change
// is one read-modify-write of the whole list under the vault root's lock.
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "bounded_json.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/company_internal.hpp"
#include "commands/persons.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/text/json_text.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/listing_json.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::companies {

namespace {

namespace frontmatter = modules::frontmatter;
namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
namespace text = modules::text;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;

// Used as a test only: the name itself is stored untrimmed.
bool blank(std::string_view s) { return text::trim(s).empty(); }

using List = std::vector<CompanyMetadata>;

// Exact comparison, case and spaces included, so "Acme" and "acme" are two organisations. The
// iterator is good until the list grows or shrinks.
List::iterator find_named(List& list, std::string_view name) {
  return std::find_if(list.begin(), list.end(), [&](const CompanyMetadata& c) { return c.name == name; });
}

// Expects text that is already lower case; "Client" finds nothing. What an unknown type means is
// left to the caller: the query refuses it, ensure_organization_exists falls back to Client.
std::optional<OrganizationType> type_of(std::string_view lowered) {
  for (const auto& [value, name] : frontmatter::EnumTraits<OrganizationType>::names)
    if (lowered == name) return value;
  return std::nullopt;
}

// ---- queries ------------------------------------------------------------------

// Written straight as text from the records: the list is long, and goes out as it is.
Result<bridge::JsonText> get_all_companies(const AppHandle& app, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  // Even this query can write to the vault, since read_companies_file settles a legacy list on the
  // way.
  const auto list = ORVANE_TRY(read_companies_file(root));
  bridge::JsonText out;
  vault::append_json_array(out.text, list);
  return out;
}

Result<CompanyMetadata> get_company_metadata(const AppHandle& app, const std::string& company_name,
                                             const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  auto list = ORVANE_TRY(read_companies_file(root));
  auto it = find_named(list, company_name);
  if (it != list.end()) return std::move(*it);
  // An unknown name is no error: the caller gets a default record with that name, which is not
  // stored until it is saved.
  CompanyMetadata fresh;
  fresh.name = company_name;
  return fresh;
}

Result<std::vector<std::string>> get_organizations_by_type(const AppHandle& app, const std::string& organization_type,
                                                           const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  // Checked before the list is read, so an unknown type costs no scan. The message quotes the type
  // as it was given.
  auto kind = type_of(text::to_lower(organization_type));
  if (!kind) return fail(OrvaneError::validation("Unknown organization type: " + organization_type));
  auto list = ORVANE_TRY(read_companies_file(root));
  std::vector<std::string> names;
  for (auto& c : list)
    if (c.organization_type == *kind) names.push_back(std::move(c.name));
  persons::sort_by_name(names);
  return names;
}

// ---- changes ------------------------------------------------------------------

Status save_company_metadata(const AppHandle& app, const CompanyMetadata& metadata, const OptText& vault_path) {
  // The record replaces the stored one as a whole: optional members and undeclared keys missing
  // from `metadata` are gone afterwards. An unknown name is appended.
  if (blank(metadata.name)) return fail(OrvaneError::validation("Company name cannot be empty"));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  // Held from before the read until after the write. If it were taken only around the write, two
  // changes could start from the same list and the later one would undo the earlier. The read and
  // the write below may take the lock again themselves.
  ListLock lock(root);
  auto list = ORVANE_TRY(read_companies_file(root));
  if (auto it = find_named(list, metadata.name); it != list.end()) *it = metadata;
  else list.push_back(metadata);
  return write_companies_file(root, list);
}

Status delete_company_metadata(const AppHandle& app, const std::string& company_name, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::root_to_change(app, vault_path));
  ListLock lock(root);
  auto list = ORVANE_TRY(read_companies_file(root));
  // Every record of that name goes, should there be several. The file itself disappears in the
  // sweep of write_companies_file; links in person records are not touched.
  if (std::erase_if(list, [&](const CompanyMetadata& c) { return c.name == company_name; }) == 0)
    return fail(OrvaneError::file_not_found("Company '" + company_name + "' not found in metadata"));
  return write_companies_file(root, list);
}

// True only when an organisation was created. A blank name and an existing one both give false
// without an error, and the type of an existing one is neither compared nor changed.
Result<bool> ensure_organization_exists(const AppHandle& app, const std::string& name,
                                        const std::string& organization_type, const OptText& vault_path) {
  if (blank(name)) return false;
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  ListLock lock(root);
  auto list = ORVANE_TRY(read_companies_file(root));
  if (find_named(list, name) != list.end()) return false;
  CompanyMetadata c;
  c.name = name;
  c.organization_type = type_of(text::to_lower(organization_type)).value_or(OrganizationType::Client);
  // A new referral organisation starts with an empty list of care types, not with none, and as
  // accepting these referrals. For example, the type "Referral" is lowered, matches and gets both;
  // an unrecognised type becomes a Client and gets neither.
  if (c.organization_type == OrganizationType::Referral) {
    c.care_types.emplace();
    c.accepts_bedrijfsarts_referral = true;
  }
  list.push_back(std::move(c));
  ORVANE_TRY(write_companies_file(root, list));
  return true;
}

// ---- the persons' links of a rename -----------------------------------------

void skip_person(const std::string& folder, const std::string& why) {
  log_line("[Companies] Skipping person folder " + text::log_quoted(folder) + " in the rename: " + why);
}

// The links of a legacy `person.json`; false when nothing had to change.
Result<bool> rename_in_person_json(const fs::path& file, const std::string& folder, const std::string& old_name,
                                   const std::string& new_name) {
  // A file that cannot be read or parsed is logged and passed over, so that one broken person
  // folder does not stop a rename for the others. Only a failure to produce or write the new text
  // is returned as an error.
  auto text = vault_fs::read_text(file);
  if (!text) {
    skip_person(folder, text.error().display());
    return false;
  }
  auto parsed = bounded_json::parse(*text);
  if (!parsed) {
    skip_person(folder, "person.json does not parse");
    return false;
  }
  nlohmann::json& j = *parsed;
  auto it = j.is_object() ? j.find("companies") : j.end();
  if (it == j.end() || !it->is_array() || it->empty()) return false;
  bool changed = false;
  // Only `name` is replaced; the other members of a link stay as they are. Entries of another
  // shape are ignored, and the loop goes on after a hit because a person may link the organisation
  // more than once.
  for (auto& link : *it) {
    if (!link.is_object()) continue;
    auto n = link.find("name");
    if (n != link.end() && n->is_string() && n->get_ref<const std::string&>() == old_name) {
      *n = new_name;
      changed = true;
    }
  }
  if (!changed) return false;
  std::string out;
  // The text is complete before the file is touched, so an exception here leaves person.json as it
  // was.
  try {
    out = text::indented_json(j);
  } catch (const std::exception& e) {
    return fail(OrvaneError::from_json(e));
  }
  ORVANE_TRY(frontmatter::write_file_atomic(file, out));
  return true;
}

Status rename_in_person_md(const fs::path& root, const std::string& folder, const std::string& old_name,
                           const std::string& new_name) {
  // Tells two failures apart. The callback sets it first thing, so false together with an error
  // means that the record could not be loaded, and the folder is skipped. Once it is true, the
  // error arose after loading, and it is returned to stop the rename.
  bool read = false;
  auto done = persons::update_person_metadata(root, folder, [&](std::optional<persons::PersonMetadata> record) {
    read = true;
    bool changed = false;
    if (record)
      for (auto& link : record->companies)
        if (link.name == old_name) {
          link.name = new_name;
          changed = true;
        }
    // Without a matching link the callback hands back no record instead of an unchanged one.
    if (!changed) record.reset();
    return Result<std::optional<persons::PersonMetadata>>(std::move(record));
  });
  if (!done && !read) {
    skip_person(folder, done.error().display());
    return {};
  }
  return done;
}

// Carries the new name into every person's organisation links. Folders that
// are links are passed over: nothing is written outside the vault.
Status rename_person_links(const fs::path& root, const std::string& old_name, const std::string& new_name) {
  // Stops at the first error and leaves folders already done as they are. Running it again is
  // harmless to those: they no longer hold the old name, so nothing in them changes.
  int err = 0;
  auto entries = vault_fs::list(root, &err);
  if (!entries) return fail(OrvaneError::from_errno(err));
  for (const auto& e : *entries) {
    if (!e.dir) continue;
    const fs::path dir = root / e.raw;
    if (vault_fs::is_link(dir)) {
      skip_person(e.name, "the folder is a symbolic link");
      continue;
    }
    const fs::path person_json = dir / persons::kPersonJson;
    const fs::path patient_json = dir / persons::kPatientJson;
    // An old patient.json first takes the current name, but only where no person.json exists, so
    // that neither file replaces the other. If that fails, the JSON step below finds no
    // person.json and is passed over, while the Markdown record is still updated.
    if (vault_fs::exists(patient_json) && !vault_fs::exists(person_json)) {
      if (int err = vault_fs::rename_over(patient_json, person_json))
        skip_person(e.name, "patient.json could not be renamed: " + OrvaneError::from_errno(err).display());
    }
    if (vault_fs::exists(person_json)) ORVANE_TRY(rename_in_person_json(person_json, e.name, old_name, new_name));
    // Both forms are handled, since a folder can hold the two side by side. `raw` is the name used
    // to reach the folder on disk; `name` goes into log lines.
    if (vault_fs::exists(dir / persons::kPersonFile)) ORVANE_TRY(rename_in_person_md(root, e.raw, old_name, new_name));
  }
  return {};
}

Status rename_company(const AppHandle& app, const std::string& old_name, const std::string& new_name,
                      const OptText& vault_path) {
  if (blank(new_name)) return fail(OrvaneError::validation("New company name cannot be empty"));
  // Equal names succeed at once, without checking that the organisation exists.
  if (old_name == new_name) return {};
  const fs::path root = ORVANE_TRY(vault::root_to_change(app, vault_path));
  // The lock covers the person pass as well, so no other change of the list comes between the two
  // halves of a rename.
  ListLock lock(root);
  auto list = ORVANE_TRY(read_companies_file(root));
  auto old_it = find_named(list, old_name);
  if (find_named(list, new_name) != list.end()) {
    // The organisation already carries the new name: an earlier rename that
    // stopped in the person pass is finished.
    if (old_it == list.end()) return rename_person_links(root, old_name, new_name);
    return fail(OrvaneError::validation("Company '" + new_name + "' already exists"));
  }
  if (old_it == list.end())
    return fail(OrvaneError::file_not_found("Company '" + old_name + "' not found in metadata"));
  // The list is written before the persons are touched. If the person pass then fails for A to B,
  // the list holds B and no A, and the same call made again takes the branch above and does the
  // person pass only. The new name may give a new file stem; the old file is then swept.
  old_it->name = new_name;
  ORVANE_TRY(write_companies_file(root, list));
  return rename_person_links(root, old_name, new_name);
}

// ---- departments --------------------------------------------------------------

Status add_department(const AppHandle& app, const std::string& company_name,
                      const std::vector<std::string>& department_path, const OptText& vault_path) {
  if (department_path.empty()) return fail(OrvaneError::validation("Department path cannot be empty"));
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  ListLock lock(root);
  auto list = ORVANE_TRY(read_companies_file(root));
  auto it = find_named(list, company_name);
  if (it == list.end()) return fail(OrvaneError::file_not_found("Company '" + company_name + "' not found"));
  // Each name in the path is one level, so its length alone shows whether it goes too deep, before
  // anything is built.
  if (department_path.size() > kMaxDepartmentLevels) return fail(too_deep(company_name));
  if (!it->departments) it->departments.emplace();
  // `level` descends one list per name. With "Ops" present, the path Ops, IT finds the first and
  // appends "IT" below it. A path that exists in full changes nothing, yet the list is written
  // again.
  std::vector<DepartmentNode>* level = &*it->departments;
  for (const auto& name : department_path) {
    auto node = std::find_if(level->begin(), level->end(), [&](const DepartmentNode& n) { return n.name == name; });
    if (node == level->end()) {
      level->push_back(DepartmentNode{name, {}});
      // push_back may have moved the elements, so the iterator is taken anew. `level` stays good
      // because only the list it points to has grown, not one further up.
      node = level->end() - 1;
    }
    level = &node->children;
  }
  return write_companies_file(root, list);
}

Status save_departments(const AppHandle& app, const std::string& company_name,
                        const std::vector<DepartmentNode>& departments, const OptText& vault_path) {
  const fs::path root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  ListLock lock(root);
  auto list = ORVANE_TRY(read_companies_file(root));
  auto it = find_named(list, company_name);
  if (it == list.end()) return fail(OrvaneError::file_not_found("Company '" + company_name + "' not found"));
  // An empty tree is stored as no departments at all. The depth of a given tree is checked by
  // write_companies_file before it touches a file.
  if (departments.empty()) it->departments.reset();
  else it->departments = departments;
  return write_companies_file(root, list);
}

}  // namespace

// The descriptors after each function stand in the order of its parameters. The quoted command and
// argument names are what callers send, so they can't be changed here alone, while the C++
// functions can be renamed freely.
void register_commands(bridge::CommandTable& table) {
  const auto vault_path = bridge::vault_path;
  table.async("get_all_companies", get_all_companies, app_handle, vault_path);
  table.async("get_company_metadata", get_company_metadata, app_handle, Arg<std::string>{"companyName"}, vault_path);
  table.async("get_organizations_by_type", get_organizations_by_type, app_handle,
              Arg<std::string>{"organizationType"}, vault_path);
  // The record goes through its own ArgReader, which refuses JSON that nests too deep before the
  // command runs.
  table.async("save_company_metadata", save_company_metadata, app_handle, Arg<CompanyMetadata>{"metadata"},
              vault_path);
  table.async("delete_company_metadata", delete_company_metadata, app_handle, Arg<std::string>{"companyName"},
              vault_path);
  table.async("ensure_organization_exists", ensure_organization_exists, app_handle, Arg<std::string>{"name"},
              Arg<std::string>{"organizationType"}, vault_path);
  table.async("rename_company", rename_company, app_handle, Arg<std::string>{"oldName"},
              Arg<std::string>{"newName"}, vault_path);
  table.async("add_department", add_department, app_handle, Arg<std::string>{"companyName"},
              Arg<std::vector<std::string>>{"departmentPath"}, vault_path);
  table.async("save_departments", save_departments, app_handle, Arg<std::string>{"companyName"},
              Arg<std::vector<DepartmentNode>>{"departments"}, vault_path);
}

}  // namespace orvane::commands::companies
