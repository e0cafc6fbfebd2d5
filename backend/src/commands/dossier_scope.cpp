// The dossier of an organisation: across the persons linked to it (or to one
// of its departments), the latest report in a date window of each episode of
// the vault's primary specialty.
#include <chrono>
#include <ctime>

#include "commands/persons.hpp"
#include "commands/report_common.hpp"
#include "commands/reports.hpp"
#include "commands/specialties.hpp"
#include "modules/text/time.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::reports {

namespace fs = std::filesystem;
namespace vault_fs = modules::vault::vault_fs;
using modules::reports::DossierContextItem;

namespace {

// Collects report texts by walking person folders, then episode folders, then report files. Person
// metadata decides whether a folder counts, the primary specialty picks the one subfolder looked
// at, and best_report takes at most one file per episode by the digits that start its name. Dates
// are compared as eight-digit strings, so the window bounds are brought into that form before the
// walk. The results of the persons are joined in folder order until one fails.
constexpr std::time_t kWindowSeconds = 31'536'000;  // 365 days

std::string local_digits(std::time_t t) {
  std::tm tm{};
  modules::text::local_time(t, tm);
  return modules::text::format_time(tm, "%Y%m%d");
}

// Brings a bound such as "2024-03-05" into the form of the report names, "20240305". Nothing else
// is checked or changed.
std::string without_dashes(std::string s) {
  std::erase(s, '-');
  return s;
}

// One fitting link is enough; a link that doesn't fit only moves the search on to the next.
bool takes(const persons::PersonMetadata& person, const DossierScope& scope) {
  for (const auto& link : person.companies) {
    if (link.name != scope.company_name) continue;
    if (!scope.department) return true;
    // A link to the company without a department counts only when the scope names no department.
    if (!link.department) continue;
    if (*link.department == *scope.department) return true;
    // The added slash keeps the match to whole path parts: scope "Ward" takes "Ward/North" but not
    // "Wards".
    if (scope.include_sub_departments && link.department->starts_with(*scope.department + "/")) return true;
  }
  return false;
}

bool digits8(std::string_view name) {
  if (name.size() < 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// The date and time at the start of a report name, as far as whole characters go.
std::string_view sort_key(std::string_view name) {
  // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split that
  // character; the key is then the date alone. "20240305_140709.md" gives "20240305_140709", while
  // "20240305.md" gives "20240305".
  if (name.size() >= 15 && (name.size() == 15 || (static_cast<unsigned char>(name[15]) & 0xC0) != 0x80))
    return name.substr(0, 15);
  return name.substr(0, 8);
}

// The latest report name of an episode inside the window, by its leading date.
std::optional<std::string> best_report(const vault_fs::Dir& episode, std::string_view from, std::string_view to) {
  std::optional<std::string> best;
  // Both spellings are searched and the best name is carried from one to the other, so the latest
  // report wins wherever it lies.
  for (const char* folder : {"Reports", "reports"}) {
    auto dir = episode.sub(folder);
    if (!dir) continue;
    for (const auto& e : dir->entries()) {
      const std::string& n = e.raw;
      if (!n.ends_with(".md") || n.starts_with(".") || !digits8(n)) continue;
      std::string_view date = std::string_view(n).substr(0, 8);
      // Both bounds are inclusive. Plain string comparison works because digits8 has ensured eight
      // leading digits.
      if (date < from || date > to) continue;
      // Strictly greater, so the first name found wins a tie. A key with only a date sorts below
      // one with the same date and a time.
      if (!best || sort_key(n) > sort_key(*best)) best = n;
    }
  }
  return best;
}

}  // namespace

Result<std::vector<DossierContextItem>> get_dossier_context_by_scope(const fs::path& root, const DossierScope& scope) {
  std::string primary = specialties::get_primary_specialty(root);
  // The list comes from the vault's own file; it must still name one folder.
  ORVANE_TRY(modules::vault::validate_path_segment(primary, modules::vault::label::specialty));
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::string to = scope.to_date ? without_dashes(*scope.to_date) : local_digits(now);
  // The default start counts back from now, not from the given end date.
  std::string from = scope.from_date ? without_dashes(*scope.from_date) : local_digits(now - kWindowSeconds);

  int err = 0;
  auto rdir = vault_fs::Dir::open(root, &err);
  if (!rdir) return fail(OrvaneError::from_errno(err));
  auto store = ORVANE_TRY(modules::reports::LocalReportStorage::open(root));
  const auto all = rdir->entries();
  // These pointers refer into `all`, which must stay alive and unchanged until the walk is over.
  std::vector<const vault_fs::Entry*> folders;
  for (const auto& p : all)
    if (p.dir && !p.raw.starts_with(".") && !p.raw.starts_with("_")) folders.push_back(&p);
  // One person's items; the first failure in listing order fails the call.
  auto person_items = [&](const vault_fs::Entry& p) -> Result<std::vector<DossierContextItem>> {
    std::vector<DossierContextItem> items;
    int err = 0;
    auto person = ORVANE_TRY(persons::read_person_metadata(root, p.raw));
    // A person without metadata or outside the scope gives an empty list, not an error, so the
    // walk goes on.
    if (!person || !takes(*person, scope)) return items;
    // Having no folder for the primary specialty is a normal case and gives no items. Failing to
    // open one that exists is an error.
    if (!vault_fs::is_dir(root / p.raw / primary)) return items;
    auto sdir = rdir->sub(p.raw + "/" + primary, &err);
    if (!sdir) return fail(OrvaneError::from_errno(err));
    // The label drops what follows " (" in the folder name; without it, find gives npos and the
    // whole name is kept. Paths use `raw`, labels use `name`.
    std::string name = p.name.substr(0, p.name.find(" ("));
    for (const auto& e : sdir->entries()) {
      if (!e.dir || e.raw.starts_with(".") || e.raw.starts_with("_")) continue;
      auto edir = sdir->sub(e.raw);
      if (!edir) continue;
      auto best = best_report(*edir, from, to);
      if (!best) continue;
      auto body = store.get_report_content(p.raw, primary, e.raw, *best);
      // An episode folder or report that can't be read is skipped, unlike a failure to read the
      // person's metadata, which fails the call.
      if (!body) continue;
      items.push_back(
          {name + "/" + primary + "/" + e.name + "/Reports/" + vault_fs::name_text(*best), std::move(*body)});
    }
    return items;
  };
  std::vector<DossierContextItem> out;
  Status status;
  modules::vault::for_each_in_order(
      folders.size(), [&](std::size_t i) { return person_items(*folders[i]); },
      [&](std::size_t, Result<std::vector<DossierContextItem>>&& items) {
        if (!items) {
          status = fail(std::move(items.error()));
          // Keeps the error outside the callback, and returning false stops the walk. The items
          // gathered so far are then discarded, as the status is checked before `out` is returned.
          return false;
        }
        std::move(items->begin(), items->end(), std::back_inserter(out));
        return true;
      });
  ORVANE_TRY(std::move(status));
  return out;
}

namespace detail {

void register_scope_commands(bridge::CommandTable& table) {
  table.async(
      "get_dossier_context_by_scope",
      [](AppHandle app, std::string company, OptText department, std::optional<bool> include_sub, OptText from,
         OptText to, OptText vault) -> Result<nlohmann::ordered_json> {
        auto root = ORVANE_TRY(modules::vault::get_reports_dir(app, vault));
        // Sub-departments are included unless the caller says otherwise. The initialiser is
        // positional, so its order must follow the fields of DossierScope.
        DossierScope scope{std::move(company), std::move(department), include_sub.value_or(true), std::move(from),
                           std::move(to)};
        return to_list(ORVANE_TRY(get_dossier_context_by_scope(root, scope)));
      },
      app_handle, Arg<std::string>{"companyName"}, Opt<std::string>{"department"},
      Opt<bool>{"includeSubDepartments"}, Opt<std::string>{"fromDate"}, Opt<std::string>{"toDate"},
      bridge::vault_path);
}

}  // namespace detail

}  // namespace orvane::commands::reports
