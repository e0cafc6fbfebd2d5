// The dossier context: report texts of a person, a specialty, an episode (with
// the episodes it references) or one report, as language-model context.
#include <algorithm>

#include "modules/vault/vault.hpp"
#include "modules/reports/internal.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/utf8.hpp"
#include "platform/worker_pool.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;

// Puts a label line and a blank line before the body of two report types, so that the model can
// tell whose words follow. Any other type leaves `first` empty and the body comes back unchanged.
std::string annotate_report_content(const ReportFrontmatter& f, std::string_view body) {
  std::string first;
  if (f.type == "medical_history") {
    if (f.author_name && !text::trim(*f.author_name).empty())
      first = "[Medical history — " + *f.author_name + "]";
    else
      first = "[Medical history]";
  } else if (f.type == "clinical_correspondence") {
    std::string who = f.author_specialty && f.author_name ? *f.author_specialty + " — " + *f.author_name
                      : f.author_specialty                ? *f.author_specialty
                      : f.author_name                     ? *f.author_name
                                                          : "external author";
    first = "[Clinical correspondence from " + who + "]";
  }
  if (first.empty()) return std::string(body);
  return first + "\n\n" + std::string(body);
}

namespace {

// The body after the front matter, trimmed; a text without one whole.
std::string_view report_body(std::string_view text) {
  // The returned view borrows from the text passed in, which must stay alive until
  // annotate_report_content has copied the body.
  auto split = fm::split_fences(text);
  if (!split) return text;
  return text::trim(split->body);
}

std::string with_heading(const std::optional<std::string>& heading, std::string content) {
  if (!heading) return content;
  return content.insert(0, *heading + "\n\n");
}

// The ".md" regular files of a report folder not met before, sorted.
std::vector<vault_fs::Entry> report_entries(const std::optional<vault_fs::Dir>& dir, std::vector<std::string>& seen) {
  std::vector<vault_fs::Entry> out;
  if (!dir) return out;  // a missing folder or a file does not open
  for (auto& e : dir->entries()) {
    if (!e.file || !vault_fs::has_md_extension(e.name)) continue;
    // The caller passes one `seen` for all folders of an episode, so a name met in an earlier
    // folder hides the same name in a later one.
    if (std::find(seen.begin(), seen.end(), e.name) != seen.end()) continue;
    // The name is copied before the entry is moved out; in the other order a moved-from string
    // would be recorded.
    seen.push_back(e.name);
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// Sub-folder names of a folder; sorted on request.
std::optional<std::vector<vault_fs::Entry>> sub_dirs(const fs::path& dir, bool sorted) {
  auto entries = vault_fs::list(dir);
  // A folder that cannot be listed gives nullopt, which callers can tell from a folder without
  // sub-folders.
  if (!entries) return std::nullopt;
  std::erase_if(*entries, [](const auto& e) { return !e.dir; });
  if (sorted) std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

// Reports are gathered in a local list and joined to `out` only at the end, so a read that fails
// returns its error and leaves `out` as it was. An episode folder that does not open counts as one
// without reports, not as a failure.
Status LocalReportStorage::read_reports_from_episode(const std::string& patient, const std::string& specialty,
                                                     const std::string& episode,
                                                     const std::optional<std::string>& heading,
                                                     std::vector<DossierContextItem>& out) const {
  fs::path dir = episode_dir(patient, specialty, episode);
  std::vector<std::string> seen;
  std::vector<DossierContextItem> items;
  auto edir = vault_fs::Dir::open(dir);
  if (!edir) return {};
  for (const char* folder : detail::kReportDirs) {
    auto rdir = edir->sub(folder);
    for (const auto& e : report_entries(rdir, seen)) {
      auto text = ORVANE_TRY(rdir->read_view(e.raw));
      // One read serves both the body and the front matter.
      ReportFrontmatter f = detail::report_frontmatter_of_text(text);
      items.push_back({patient + "/" + specialty + "/" + episode + "/" + folder + "/" + e.name,
                       with_heading(heading, annotate_report_content(f, report_body(text)))});
    }
  }
  // Sorting on the whole path, folder name included, makes the order of the items independent of
  // the order in which the folders were read.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return {};
}

// The arguments present choose the scope, narrowest first: one report, one episode, one specialty,
// the whole person. The order of the tests matters, since the specialty test would also catch the
// two narrower cases. An episode without a specialty falls through to the whole person, a filename
// without an episode is ignored, and include_references counts only for a single episode.
Result<std::vector<DossierContextItem>> LocalReportStorage::get_dossier_context(
    const std::string& patient, const std::optional<std::string>& specialty, const std::optional<std::string>& episode,
    const std::optional<std::string>& filename, bool include_references) {
  std::vector<DossierContextItem> out;
  fs::path pdir = root_ / patient;

  if (specialty && episode && filename) {
    auto content = ORVANE_TRY(get_report_content(patient, *specialty, *episode, *filename));
    fs::path edir = episode_dir(patient, *specialty, *episode);
    // The item's path must name the folder that holds the file, and get_report_content hands back
    // only the text. `Reports` wins when both spellings have the file; `reports` is used only when
    // it alone has it.
    const char* folder = "Reports";
    if (!vault_fs::exists(edir / "Reports" / *filename) && vault_fs::exists(edir / "reports" / *filename))
      folder = "reports";
    ReportFrontmatter f = read_report_frontmatter(edir / folder / *filename);
    out.push_back({patient + "/" + *specialty + "/" + *episode + "/" + folder + "/" + *filename,
                   annotate_report_content(f, content)});
    return out;
  }

  if (specialty && episode) {
    ORVANE_TRY(read_reports_from_episode(patient, *specialty, *episode, std::nullopt, out));
    if (!include_references) return out;
    auto meta = read_episode_metadata_opt(episode_dir(patient, *specialty, *episode));
    // Without usable metadata there are no references to follow, and the episode's own reports are
    // still the answer.
    if (!meta || !*meta) return out;
    for (const auto& ref : (*meta)->references) {
      // Both names become parts of a path below the person's folder, so each must pass the segment
      // check first. A reference that does not pass is skipped and the rest are still read.
      if (!vault::validate_path_segment(ref.specialty, "Specialty") ||
          !vault::validate_path_segment(ref.episode, "Episode"))
        continue;
      std::vector<DossierContextItem> referenced;
      // A referenced episode that fails to read is left out, whereas a failure in the requested
      // episode ends the call. Only one level is followed: the references of a referenced episode
      // are not looked at.
      auto r = read_reports_from_episode(patient, ref.specialty, ref.episode,
                                         "[Referenced episode: " + ref.specialty + " / " + ref.episode + "]",
                                         referenced);
      if (r) out.insert(out.end(), std::make_move_iterator(referenced.begin()), std::make_move_iterator(referenced.end()));
    }
    return out;
  }

  if (specialty) {
    fs::path sdir = pdir / *specialty;
    // A missing specialty folder is no error here, as letters for that specialty may still lie in
    // other folders.
    if (auto episodes = sub_dirs(sdir, true))
        for (const auto& e : *episodes) ORVANE_TRY(read_reports_from_episode(patient, *specialty, e.name, std::nullopt, out));
    // Letters another specialty's episode holds for this one.
    auto others = sub_dirs(pdir, false);
    if (!others) return out;
    for (const auto& o : *others) {
      // The requested specialty is passed over because its reports are already in `out`; reading
      // it again would list its letters twice. Folders with a leading underscore are left out, as
      // they are for the whole person below.
      if (o.name.starts_with("_") || o.name == *specialty) continue;
      auto episodes = sub_dirs(pdir / o.raw, false);
      if (!episodes) continue;
      for (const auto& e : *episodes) {
        fs::path edir = pdir / o.raw / e.raw;
        // A new list for each episode: equal file names hide one another only between the folders
        // of one episode, not across episodes.
        std::vector<std::string> seen;
        for (const char* folder : detail::kReportDirs) {
          auto rdir = vault_fs::Dir::open(edir / folder);
          for (const auto& f : report_entries(rdir, seen)) {
            auto text = rdir->read_view(f.raw);
            // A file that cannot be read is skipped, unlike in read_reports_from_episode, where it
            // ends the call.
            if (!text) continue;
            // The record comes from the same read as the text.
            ReportFrontmatter front = detail::report_frontmatter_of_text(*text);
            // A letter without an author specialty is skipped too, since an empty optional is
            // unequal to any string. The match is exact, so a difference in case or spacing also
            // keeps a letter out.
            if (front.type != "clinical_correspondence" || front.author_specialty != *specialty) continue;
            out.push_back({patient + "/" + o.name + "/" + e.name + "/" + folder + "/" + f.name,
                           "[Filed under: " + o.name + " / " + e.name + "]\n\n" +
                               annotate_report_content(front, report_body(*text))});
          }
        }
      }
    }
    return out;
  }

  auto specialties = sub_dirs(pdir, true);
  // A person's folder that cannot be listed gives an empty context, not an error.
  if (!specialties) return out;
  std::vector<std::pair<std::string, std::string>> episodes;
  for (const auto& s : *specialties) {
    if (s.name.starts_with("_")) continue;
    if (auto found = sub_dirs(pdir / s.raw, true))
      for (const auto& e : *found) episodes.emplace_back(s.name, e.name);
  }
  // Episodes are read at once; their reports join in folder order, and the
  // first episode in that order that failed is the answer.
  std::vector<std::vector<DossierContextItem>> read(episodes.size());
  std::vector<Status> status(episodes.size());
  // Each task writes only to the slots of its own index in vectors sized beforehand, so no lock is
  // needed. Growing either vector inside a task would break that. The loop below may read the
  // slots only once every index is done.
  platform::WorkerPool::shared().for_each_index(episodes.size(), [&](std::size_t i) {
    status[i] = read_reports_from_episode(patient, episodes[i].first, episodes[i].second, std::nullopt, read[i]);
  });
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    // Joining by index, not by time of completion, keeps the order the same from run to run. A
    // failed episode returns here, and the reports joined before it are dropped.
    ORVANE_TRY(std::move(status[i]));
    out.insert(out.end(), std::make_move_iterator(read[i].begin()), std::make_move_iterator(read[i].end()));
  }
  return out;
}

}  // namespace orvane::modules::reports
