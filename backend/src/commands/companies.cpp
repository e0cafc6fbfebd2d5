/*
 * Keeps organisations as one Markdown file each, with the record in the front matter and the notes
 * as the body. A read scans the folder, skips what does not parse and sorts by name; it takes the
 * list lock only when a legacy JSON list has to be merged or converted. A write takes the whole
 * list: each record gets a file stem, the files are written, and organisation files outside that
 * set are swept, so a record left out of the list loses its file. Calls made under the lock take
 * it again, so it has to admit its own holder.
 */
#include "commands/companies.hpp"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bounded_json.hpp"
#include "commands/company_internal.hpp"
#include "commands/persons.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/ids.hpp"
#include "modules/reports/quick_frontmatter.hpp"
#include "modules/slug.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"

namespace orvane::commands::companies {

namespace frontmatter = modules::frontmatter;
namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
namespace text = modules::text;

void to_json(nlohmann::ordered_json& j, const CompanyMetadata& c) { j = frontmatter::encode_json(c); }
// nlohmann::json sorts its keys, so the declared field order survives only in the ordered overload
// above.
void to_json(nlohmann::json& j, const CompanyMetadata& c) { j = nlohmann::json(frontmatter::encode_json(c)); }

std::expected<CompanyMetadata, std::string> parse_company_json(std::string_view text) {
  auto node = frontmatter::parse_json(text);
  if (!node) return std::unexpected(node.error());
  return frontmatter::decode<CompanyMetadata>(*node);
}

std::expected<std::vector<CompanyMetadata>, std::string> parse_companies_file(std::string_view text) {
  auto node = frontmatter::parse_json(text);
  if (!node) return std::unexpected(node.error());
  using List = std::vector<CompanyMetadata>;
  if (node->is_mapping()) {
    const Node* list = nullptr;
    // The walk goes on after a hit so that a second `companies` key is refused instead of one of
    // the two silently winning. Other keys are ignored.
    for (const auto& [k, v] : node->entries()) {
      if (k != "companies") continue;
      if (list) return std::unexpected("duplicate field `companies`");
      list = &v;
    }
    if (!list) return std::unexpected("missing field `companies`");
    return frontmatter::decode<List>(*list);
  }
  if (node->is_sequence()) {
    const auto& items = node->items();
    // The array form gives the single field by position: [[a, b]] has one item, the list of two,
    // while [a, b] has two items and is refused with "invalid length 2".
    if (items.size() != 1)
      return std::unexpected("invalid length " + std::to_string(items.size()) +
                             ", expected struct CompaniesFile with 1 element");
    return frontmatter::decode<List>(items.front());
  }
  return std::unexpected(frontmatter::detail::invalid_type(*node, "struct CompaniesFile"));
}

// ---- nesting --------------------------------------------------------------

std::size_t department_levels(const std::vector<DepartmentNode>& roots) {
  std::size_t deepest = 0;
  // An explicit stack instead of recursion, so that the depth can be measured before any limit has
  // been applied to the tree. Roots are level 1 and an empty list gives 0; one root with one child
  // pushes its children at depth 2 and returns 2.
  std::vector<std::pair<const std::vector<DepartmentNode>*, std::size_t>> stack{{&roots, 1}};
  while (!stack.empty()) {
    auto [level, depth] = stack.back();
    stack.pop_back();
    for (const auto& node : *level) {
      deepest = std::max(deepest, depth);
      if (!node.children.empty()) stack.emplace_back(&node.children, depth + 1);
    }
  }
  return deepest;
}

namespace {

// A tree of exactly kMaxDepartmentLevels passes. The first deeper one ends the check with an error
// that names its organisation.
Status check_nesting(const std::vector<CompanyMetadata>& companies) {
  for (const auto& c : companies)
    if (c.departments && department_levels(*c.departments) > kMaxDepartmentLevels)
      return fail(too_deep(c.name));
  return {};
}

}  // namespace

OrvaneError too_deep(std::string_view company) {
  return OrvaneError::validation("Department tree of '" + std::string(company) + "' nests deeper than " +
                                 std::to_string(kMaxDepartmentLevels) + " levels");
}

// ---- log lines --------------------------------------------------------------

void log_line(const std::string& line) {
  // Text and newline go out in one call, so output of another thread cannot land between them.
  std::string l = line + "\n";
  std::fputs(l.c_str(), stderr);
}

// ---- the lock -------------------------------------------------------------

ListLock::ListLock(const fs::path& root) : lock_(root / "_meta" / kCompaniesDir) {}

// ---- organisation files ---------------------------------------------------

namespace {

fs::path companies_dir(const fs::path& root) { return root / "_meta" / kCompaniesDir; }
fs::path legacy_file(const fs::path& root) { return root / "_meta" / kLegacyFile; }

// The quick reader recurses by indentation; deeper text goes to the full
// reader, which keeps the nesting limit.
bool shallow(std::string_view yaml) {
  // Counts the spaces that open each line; any other character, a tab included, ends the count
  // until the next newline. Exactly 2 * kMaxNesting leading spaces still pass, one more does not.
  std::size_t run = 0;
  bool at_start = true;
  for (char c : yaml) {
    if (c == '\n') {
      run = 0;
      at_start = true;
    } else if (at_start && c == ' ') {
      if (++run > 2 * frontmatter::kMaxNesting) return false;
    } else {
      at_start = false;
    }
  }
  return true;
}

// The quick reader is only a shortcut: if it gives up, or its result does not decode, the full
// reader starts over on the same text, and only the full reader's error is reported. `path` serves
// the error messages and is not opened here.
Result<CompanyMetadata> decode_company_text(std::string_view text, const fs::path& path) {
  auto split = frontmatter::split_fences(text);
  if (!split) return fail(OrvaneError::frontmatter_missing(path.string()));
  std::optional<CompanyMetadata> record;
  if (shallow(split->yaml))
    if (auto quick = modules::reports::quick_yaml_mapping(split->yaml))
      if (auto r = frontmatter::decode<CompanyMetadata>(*quick)) record = std::move(*r);
  if (!record) {
    auto node = frontmatter::parse_yaml(split->yaml);
    if (!node) return fail(OrvaneError::frontmatter_invalid_yaml(path.string(), node.error()));
    auto full = frontmatter::decode<CompanyMetadata>(*node);
    if (!full) return fail(OrvaneError::frontmatter_invalid_yaml(path.string(), full.error()));
    record = std::move(*full);
  }
  // Undoes the newline that body_of adds: notes "abc" are stored as "abc\n" and come back as
  // "abc". Further trailing newlines of the notes are dropped as well.
  std::string_view body = split->body;
  while (body.ends_with('\n')) body.remove_suffix(1);
  // A body wins over a `notes` key in the front matter. The key counts only when the body is
  // empty, and an empty text there becomes no notes at all.
  if (!body.empty()) record->notes = std::string(body);
  else if (record->notes && record->notes->empty()) record->notes.reset();
  return std::move(*record);
}

// Reads the entry through the already opened folder by its raw name; the path only labels errors.
Result<CompanyMetadata> read_company(const vault_fs::Dir& dir, const std::string& raw, const fs::path& path) {
  auto text = dir.read_view(raw);
  if (!text) return fail(OrvaneError::file_read(text.error().text()));
  return decode_company_text(*text, path);
}

Result<CompanyMetadata> read_company(const fs::path& path) {
  auto text = vault_fs::read_text(path);
  if (!text) return fail(OrvaneError::file_read(text.error().text()));
  return decode_company_text(*text, path);
}

// The organisations of the folder in listing order; none when it is no folder.
Result<std::optional<std::vector<CompanyMetadata>>> scan_folder(const fs::path& dir) {
  // No folder gives an empty optional and a folder without organisations an empty vector. Both
  // callers treat the two alike and then look at the legacy file.
  if (!vault_fs::is_dir(dir)) return std::optional<std::vector<CompanyMetadata>>();
  int err = 0;
  auto d = vault_fs::Dir::open(dir, &err);
  if (!d) return fail(OrvaneError::from_errno(err));
  std::vector<std::string> files;
  for (auto& e : d->entries())
    if (e.file && vault_fs::has_md_extension(e.raw)) files.push_back(std::move(e.raw));
  std::vector<CompanyMetadata> out;
  out.reserve(files.size());
  // Read on every core, taken (and logged) in listing order.
  vault::for_each_in_order(
      files.size(), [&](std::size_t i) { return read_company(*d, files[i], dir / files[i]); },
      [&](std::size_t i, Result<CompanyMetadata>&& record) {
        // A file that cannot be read or decoded is logged and left out; it does not fail the scan.
        // It stays on disk, which is why a later write has to choose names around it.
        if (record) return out.push_back(std::move(*record));
        log_line("[Companies] Skipping malformed file " + text::log_quoted((dir / files[i]).native()) + ": " +
                 record.error().display());
      });
  return std::optional<std::vector<CompanyMetadata>>(std::move(out));
}

// Each sort key is computed once per record and sorted together with its index, so the large
// records move only once. With keys ("b", 0) and ("a", 1) the records are taken in the order 1, 0.
// The sort is stable, so records with equal keys keep the order they came in.
void sort_by_name(std::vector<CompanyMetadata>& list) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keys.emplace_back(persons::name_order_key(list[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CompanyMetadata> sorted;
  sorted.reserve(list.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// Drops the result on purpose. A legacy file that could not be removed is looked at again by the
// next read_companies_file.
void remove_quietly(const fs::path& p) { (void)vault_fs::remove_file(p); }

// Stems in list order: the slug, else the first free "<slug>-N". A stem is
// free when no earlier organisation of this write took it and `taken` does
// not hold it.
template <class Taken>
std::vector<std::string> choose_stems(const std::vector<CompanyMetadata>& list, Taken taken) {
  // If two names both give the slug "acme", the first gets "acme" and the second "acme-2"; with a
  // foreign acme-2.md in the folder the second becomes "acme-3". The result runs parallel to
  // `list`, and callers pair the two by index.
  std::unordered_set<std::string> chosen;
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& c : list) {
    const std::string slug = modules::slug::slugify(c.name);
    std::string stem = slug;
    // `chosen` is asked first, so the check that may read from disk is spared for stems already
    // given out.
    for (std::uint64_t n = 2; chosen.contains(stem) || taken(stem); ++n) stem = slug + "-" + std::to_string(n);
    chosen.insert(stem);
    out.push_back(std::move(stem));
  }
  return out;
}

// An entry at "<stem>.md" that is no organisation file: a hand-edited file
// that does not parse, a folder. Writing over it would destroy it.
auto foreign_files_in(const fs::path& dir) {
  // The closure owns a copy of the folder path and a cache. Several names with one slug ask about
  // the same occupied stem again, and without the cache each question would read and parse that
  // file anew.
  return [dir, seen = std::unordered_map<std::string, bool>()](const std::string& stem) mutable {
    auto it = seen.find(stem);
    if (it != seen.end()) return it->second;
    const fs::path p = dir / (stem + ".md");
    // A file that does parse as an organisation is not foreign: it may be overwritten, because the
    // list being written is the full set.
    bool foreign = vault_fs::entry_exists(p) && (!vault_fs::is_file(p) || !read_company(p));
    seen.emplace(stem, foreign);
    return foreign;
  };
}

std::string body_of(const CompanyMetadata& c) {
  std::string body = c.notes.value_or("");
  if (!body.empty() && !body.ends_with('\n')) body += '\n';
  return body;
}

// The notes leave the header because they are stored as the body; kept in both places they could
// drift apart under hand edits.
Status write_one(const fs::path& path, const CompanyMetadata& c) {
  CompanyMetadata header = c;
  header.notes.reset();
  return frontmatter::write_frontmatter(path, header, body_of(c));
}

// This is how the file of a deleted or renamed organisation disappears. `keep` holds stems without
// ".md". If the folder cannot be listed, nothing is removed.
void sweep(const fs::path& dir, const std::set<std::string, std::less<>>& keep) {
  auto entries = vault_fs::list(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!vault_fs::has_md_extension(e.raw)) continue;
    std::string_view stem = vault_fs::stem_of(e.raw);
    // A stem that is not valid UTF-8 is left alone, whatever the file holds.
    if (!vault_fs::valid_utf8(stem) || keep.contains(stem)) continue;
    const fs::path p = dir / e.raw;
    if (read_company(p)) remove_quietly(p);  // a link goes as a link, its target stays
    else
      log_line("[Companies] NOT sweeping unparseable file " + text::log_quoted(e.raw) +
               " \u2014 fix its frontmatter to re-list it.");
  }
}

constexpr std::string_view kStagingPrefix = ".companies-staging-";

// The first conversion of the legacy list, into a folder that yields no
// organisation: every file is written to a staging folder first and only a
// complete set is put in place, so an interruption leaves the legacy file as
// the whole truth.
Status place_converted(const fs::path& root, const std::vector<CompanyMetadata>& list) {
  // Runs before anything is created, so a list that nests too deep leaves the disk as it was.
  ORVANE_TRY(check_nesting(list));
  const fs::path meta = root / "_meta";
  const fs::path dir = companies_dir(root);
  ORVANE_TRY(vault_fs::ensure_directory(meta));
  // The caller holds the list lock, so folders with the staging prefix are taken for leftovers of
  // a conversion that was cut short.
  if (auto entries = vault_fs::list(meta))
    for (const auto& e : *entries)
      if (e.dir && e.raw.starts_with(kStagingPrefix)) (void)vault_fs::remove_tree_nofollow(meta / e.raw);

  // Staging sits in `_meta` beside its target, so putting the set in place is a rename and not a
  // copy.
  const fs::path staging = meta / (std::string(kStagingPrefix) + modules::ids::uuid_v4());
  ORVANE_TRY(vault_fs::ensure_directory(staging));
  // Clears the staging folder and passes the error on. The legacy file is still there, since
  // read_locked removes it only after success.
  auto abandon = [&](OrvaneError e) {
    (void)vault_fs::remove_tree_nofollow(staging);
    return fail(std::move(e));
  };
  const bool folder_exists = vault_fs::entry_exists(dir);
  auto stems = folder_exists ? choose_stems(list, foreign_files_in(dir))
                             : choose_stems(list, [](const std::string&) { return false; });
  for (std::size_t i = 0; i < list.size(); ++i)
    if (auto s = write_one(staging / (stems[i] + ".md"), list[i]); !s) return abandon(s.error());

  if (!folder_exists) {
    // The complete folder appears in one rename. If something has taken the name in the meantime,
    // the rename fails instead of replacing it.
    if (int e = vault_fs::rename_noreplace(staging, dir)) return abandon(OrvaneError::from_errno(e));
    return {};
  }
  // Beside files of its own the folder takes the set file by file; a failure
  // takes back what this run put there.
  std::vector<fs::path> placed;
  for (const auto& stem : stems) {
    const std::string name = stem + ".md";
    if (int e = vault_fs::rename_noreplace(staging / name, dir / name)) {
      for (const auto& p : placed) remove_quietly(p);
      return abandon(OrvaneError::from_errno(e));
    }
    placed.push_back(dir / name);
  }
  (void)vault_fs::remove_tree_nofollow(staging);
  return {};
}

// With the lock held: the folder's organisations, the legacy list settled.
Result<std::vector<CompanyMetadata>> read_locked(const fs::path& root) {
  // Under the lock there are three outcomes: the folder has organisations and any legacy list is
  // merged in; it has none and the legacy list is converted; or neither exists and the list is
  // empty.
  const fs::path dir = companies_dir(root);
  const fs::path legacy = legacy_file(root);
  auto scanned = ORVANE_TRY(scan_folder(dir));
  if (scanned && !scanned->empty()) {
    auto& list = *scanned;
    sort_by_name(list);
    if (!vault_fs::entry_exists(legacy)) return std::move(list);
    // A legacy list beside organisation files goes only once every name of
    // it is in the folder; a conversion cut short is finished here.
    auto text = vault_fs::read_text(legacy);
    // The file may vanish between the check and the read; then there is nothing left to settle.
    if (!text && !vault_fs::entry_exists(legacy)) return std::move(list);
    auto parsed = text ? parse_companies_file(*text) : std::unexpected(text.error().text());
    if (!parsed) {
      log_line("[Companies] Keeping legacy file " + text::log_quoted(legacy.native()) + ": " + parsed.error());
      return std::move(list);
    }
    std::unordered_set<std::string> names;
    // Names are compared exactly, case included. With A and B in the folder and B and C in the
    // legacy list only C is missing, and B keeps the folder's version.
    for (const auto& c : list) names.insert(c.name);
    std::vector<CompanyMetadata> missing;
    for (auto& c : *parsed)
      if (!names.contains(c.name)) missing.push_back(std::move(c));
    if (missing.empty()) {
      remove_quietly(legacy);
      return std::move(list);
    }
    for (auto& c : missing) list.push_back(std::move(c));
    // The full list is passed, not just the missing part, because the write sweeps organisation
    // files it was not given. It also removes the legacy file.
    ORVANE_TRY(write_companies_file(root, list));
    sort_by_name(list);
    return std::move(list);
  }
  if (!vault_fs::exists(legacy)) return std::vector<CompanyMetadata>();
  auto text = ORVANE_TRY(vault_fs::read_text(legacy));
  auto parsed = parse_companies_file(text);
  // Here an unreadable list is an error, unlike above: the folder has no organisations to return,
  // and an empty result would hide the list.
  if (!parsed) return fail(OrvaneError::parse(parsed.error()));
  ORVANE_TRY(place_converted(root, *parsed));
  remove_quietly(legacy);
  return std::move(*parsed);
}

}  // namespace

Result<std::vector<CompanyMetadata>> read_companies_file(const fs::path& root) {
  // The common case needs no lock: a folder of organisations and no legacy list.
  auto scanned = ORVANE_TRY(scan_folder(companies_dir(root)));
  const fs::path legacy = legacy_file(root);
  if (scanned && !scanned->empty() && !vault_fs::entry_exists(legacy)) {
    sort_by_name(*scanned);
    return std::move(*scanned);
  }
  // Nothing in the folder and no legacy file: an empty list, also without the lock.
  if (!(scanned && !scanned->empty()) && !vault_fs::exists(legacy)) return std::vector<CompanyMetadata>();
  // The scan made before the lock is discarded. Another holder may have converted the list in the
  // meantime, so read_locked looks again.
  ListLock lock(root);
  return read_locked(root);
}

Status write_companies_file(const fs::path& root, const std::vector<CompanyMetadata>& companies) {
  // The order of steps matters: check the nesting before touching the disk, write all files,
  // sweep, then drop the legacy list. A failed write returns before the sweep, so older
  // organisation files and the legacy list are still in place.
  ORVANE_TRY(check_nesting(companies));
  const fs::path dir = companies_dir(root);
  ListLock lock(root);
  ORVANE_TRY(vault_fs::ensure_directory(dir));
  auto stems = choose_stems(companies, foreign_files_in(dir));
  for (std::size_t i = 0; i < companies.size(); ++i) ORVANE_TRY(write_one(dir / (stems[i] + ".md"), companies[i]));
  sweep(dir, std::set<std::string, std::less<>>(stems.begin(), stems.end()));
  remove_quietly(legacy_file(root));
  return {};
}

// The organisation's own hours win, even 0, since only their presence is tested. Otherwise an
// organisation referred through an arbodienst takes that agency's hours: agency name " ArboX "
// finds the arbodienst "arbox", and its 24 is returned. All else gives the default of 48.
std::uint32_t resolve_deadline_hours(const CompanyMetadata& company, const std::vector<CompanyMetadata>& all) {
  if (company.deadline_hours) return *company.deadline_hours;
  if (company.referral_type != ReferralType::Arbodienst || !company.referral_agency_name) return kDefaultDeadlineHours;
  std::string_view agency = text::trim(*company.referral_agency_name);
  if (agency.empty()) return kDefaultDeadlineHours;
  const std::string wanted = text::to_lower(agency);
  for (const auto& c : all) {
    if (c.organization_type != OrganizationType::Arbodienst) continue;
    // The first match decides; an agency without hours of its own gives the default, and the
    // search does not go on.
    if (text::to_lower(c.name) == wanted) return c.deadline_hours.value_or(kDefaultDeadlineHours);
  }
  return kDefaultDeadlineHours;
}

}  // namespace orvane::commands::companies

namespace orvane::bridge {

namespace {
// The nesting is tested before the copy and the decoding, which both descend into the value. This
// bounds the JSON only; the limit on department levels is applied when the list is written.
template <class T>
std::expected<T, std::string> read_nested(const json& v) {
  if (!bounded_json::nests_within(v)) return std::unexpected(bounded_json::too_deep_message());
  return modules::frontmatter::decode_json<T>(nlohmann::ordered_json(v));
}
}  // namespace

std::expected<commands::companies::CompanyMetadata, std::string>
ArgReader<commands::companies::CompanyMetadata>::read(const json& v) {
  return read_nested<commands::companies::CompanyMetadata>(v);
}

std::expected<commands::companies::DepartmentNode, std::string> ArgReader<commands::companies::DepartmentNode>::read(
    const json& v) {
  return read_nested<commands::companies::DepartmentNode>(v);
}

}  // namespace orvane::bridge
