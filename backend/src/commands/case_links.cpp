// Links of episodes to cases, and the texts gathered under a case.

#include <set>
#include <sys/stat.h>

#include "bridge/dispatcher.hpp"
#include "commands/cases.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::commands::cases {

namespace text = modules::text;

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;

namespace frontmatter = modules::frontmatter;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using OptText = std::optional<std::string>;

// Adds one item for each file lying directly in `dir`, without going into its subfolders; a folder
// that cannot be opened adds nothing and reports no error. The item's name is built from the
// arguments, not from `dir`: specialty "cardio", episode "e1" and file "a.md" give
// "cardio/e1/a.md", and with sub folder "Consultation_2" "cardio/e1/Consultation_2/a.md".
void collect_files_from_dir(const fs::path& dir, const std::string& specialty, const std::string& episode,
                            const OptText& sub_folder, std::vector<CaseContextItem>& items) {
  // Nothing a link leads to outside the vault is gathered, not even a name.
  auto folder = vault_fs::Dir::open(dir);
  if (!folder) return;
  const std::string prefix = specialty + "/" + episode + "/" + (sub_folder ? *sub_folder + "/" : "");
  for (const auto& e : folder->entries()) {
    const std::string& name = e.raw;
    // Dot names are passed over, which also keeps out the `.<report stem>.job.json` files that
    // report generation puts beside its reports.
    if (!e.file || name.starts_with('.')) continue;
    // The raw name opens the file; the shown form goes only into the item's text.
    const std::string shown = vault_fs::name_text(name);
    CaseContextItem item{prefix + shown, {}};
    if (name.ends_with(".md")) {
      auto text = folder->read_text(name);
      if (!text) continue;  // unreadable or not UTF-8
      // With a front matter header only the body after it is kept, its leading white space
      // trimmed; without one the whole text is kept as read.
      auto split = frontmatter::split_fences(*text);
      item.content = split ? std::string(text::trim_start(split->body)) : std::move(*text);
    } else {
      // Other files are named but not read: "scan.pdf" becomes "[File: scan.pdf]". The ".md" test
      // is case-sensitive, so "NOTE.MD" is handled this way too.
      item.content = "[File: " + shown + "]";
    }
    items.push_back(std::move(item));
  }
}

namespace {

// An episode holds a single `case_id`, so linking it to a second case replaces the first link.
Status link_episode_to_case(const AppHandle& app, const std::string& patient, const std::string& specialty,
                            const std::string& episode, const std::string& case_id, const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(patient, specialty, episode));
  // The id also serves as a file name in the `_cases` folder, so it must be a single path segment.
  ORVANE_TRY(vault::validate_path_segment(case_id, vault::label::case_id));
  auto dir = ORVANE_TRY(vault::resolve(app, vault_path, at));
  const std::uint64_t now = now_timestamp();
  return modules::reports::modify_episode_metadata(dir, [&](std::optional<EpisodeMetadata>& m) {
    // An episode that has no metadata yet gets a fresh record here, with the same time as creation
    // and update.
    if (!m) {
      m.emplace();
      m->created_at = now;
    }
    m->case_id = case_id;
    m->updated_at = now;
    return true;
  });
}

// Takes no case id: whichever case the episode names is cleared. An episode without metadata is
// left without it, and that counts as success.
Status unlink_episode_from_case(const AppHandle& app, const std::string& patient, const std::string& specialty,
                                const std::string& episode, const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(patient, specialty, episode));
  auto dir = ORVANE_TRY(vault::resolve(app, vault_path, at));
  const std::uint64_t now = now_timestamp();
  return modules::reports::modify_episode_metadata(dir, [&](std::optional<EpisodeMetadata>& m) {
    if (!m) return false;
    m->case_id.reset();
    m->updated_at = now;
    return true;
  });
}

// Identity of a folder, so that "Reports" and "reports" naming one folder on
// a case-insensitive file system are gathered once.
std::optional<std::pair<dev_t, ino_t>> folder_identity(const fs::path& p) {
  struct stat st;
  platform::UniqueFd fd = vault_fs::open_folder(p);
  // The identity is taken from the opened descriptor, so it belongs to the folder that was really
  // opened. Device and inode go together because inode numbers repeat across file systems.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

void collect_episode(const fs::path& episode_dir, const std::string& specialty, const std::string& episode,
                     std::vector<CaseContextItem>& items) {
  std::set<std::pair<dev_t, ino_t>> seen;
  // Where case matters, "Reports" and "reports" can be two folders, and both are gathered; a
  // missing one yields no identity and is skipped.
  for (const char* folder : {"Reports", "reports", "Files", "files"}) {
    auto id = folder_identity(episode_dir / folder);
    if (id && seen.insert(*id).second) collect_files_from_dir(episode_dir / folder, specialty, episode, std::nullopt, items);
  }
  auto entries = vault_fs::list(episode_dir);
  // A failed listing here only loses the consultation folders; the items gathered above stay.
  if (!entries) return;
  for (const auto& e : *entries)
    if (e.raw.size() >= 13 && e.raw.starts_with("Consultation_") && e.dir)
      collect_files_from_dir(episode_dir / e.raw, specialty, episode, e.name, items);
}

// Finds the episodes by walking every specialty folder and comparing the metadata's `case_id`; the
// case file itself is not consulted, and no match gives an empty list.
Result<std::vector<CaseContextItem>> get_case_context(const AppHandle& app, const std::string& patient,
                                                      const std::string& case_id, const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  ORVANE_TRY(vault::validate_path_segment(case_id, vault::label::case_id));
  fs::path person = ORVANE_TRY(vault::resolve(app, vault_path, at));
  if (!vault_fs::exists(person)) return fail(OrvaneError::file_not_found("Patient folder '" + patient + "' not found"));
  std::vector<CaseContextItem> items;
  int err = 0;
  auto specialties = vault_fs::list(person, &err);
  if (!specialties) return fail(OrvaneError::from_errno(err));
  for (const auto& s : *specialties) {
    // Folders starting with an underscore, `_cases` among them, hold no episodes.
    if (!s.dir || s.raw.starts_with('_')) continue;
    auto episodes = vault_fs::list(person / s.raw, &err);
    if (!episodes) return fail(OrvaneError::from_errno(err));
    for (const auto& e : *episodes) {
      if (!e.dir) continue;
      const fs::path episode = person / s.raw / e.raw;
      auto meta = modules::reports::read_episode_metadata_opt(episode);
      // Metadata that cannot be read is treated like missing metadata: the episode is skipped and
      // the walk goes on, whereas a folder that cannot be listed ends the call with an error.
      if (!meta || !*meta || (*meta)->case_id != case_id) continue;
      collect_episode(episode, s.name, e.name, items);
    }
  }
  return items;
}

}  // namespace

namespace detail {

// The argument descriptors stand in the order of each function's parameters, so a changed
// signature needs the same change here.
void register_link_commands(bridge::CommandTable& table) {
  using Text = Arg<std::string>;
  const auto vault = bridge::vault_path;
  table.async("link_episode_to_case", link_episode_to_case, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, Text{"caseId"}, vault);
  table.async("unlink_episode_from_case", unlink_episode_from_case, app_handle, Text{"patient"}, Text{"specialty"},
              Text{"episode"}, vault);
  table.async("get_case_context", get_case_context, app_handle, Text{"patient"}, Text{"caseId"}, vault);
}

}  // namespace detail

}  // namespace orvane::commands::cases
