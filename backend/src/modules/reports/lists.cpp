// Read-only listings: the reports of one episode, the reports in progress and
// the appointments of the whole vault. Nothing here fails: whatever cannot be
// read is left out.
#include <algorithm>
#include <limits>

#include "modules/reports/internal.hpp"
#include "modules/reports/quick_frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::reports {

namespace fs = std::filesystem;
namespace fm = modules::frontmatter;

namespace detail {
// Text without fences gives the empty record. The quick reader goes first, and its nullopt means
// "not simple" rather than "broken", so the full parser then gets the same YAML.
ReportFrontmatter report_frontmatter_of_text(std::string_view text) {
  auto split = fm::split_fences(text);
  if (!split) return {};
  if (auto quick = quick_report_frontmatter(split->yaml)) return std::move(*quick);
  return parse_report_frontmatter(split->yaml);
}
}  // namespace detail

// An unreadable file gives the same empty record as a file without front matter, so a caller
// cannot tell the two apart.
ReportFrontmatter read_report_frontmatter(const fs::path& path) {
  auto text = vault_fs::read_text(path);
  if (!text) return {};
  return detail::report_frontmatter_of_text(*text);
}

namespace {

// Calls f(folder, entry) for each report file of an episode: regular ".md"
// files of Reports, then of reports, each name once. `open` opens a report
// folder by its name.
template <class Open, class F>
void each_report_file(Open&& open, F&& f) {
  // Kept across both folders: if the two hold a file of the same name, the one in Reports wins. On
  // a file system that ignores case both names open the same folder, and this list stops its files
  // from being reported twice.
  std::vector<std::string> seen;
  for (const char* folder : detail::kReportDirs) {
    auto dir = open(folder);
    if (!dir) continue;
    for (const auto& e : dir->entries()) {
      if (!e.file || !vault_fs::has_md_extension(e.name)) continue;
      if (std::find(seen.begin(), seen.end(), e.name) != seen.end()) continue;
      seen.push_back(e.name);
      f(*dir, e);
    }
  }
}

// What f(patient, specialty, episode, folder, entry) makes of each report
// file of the vault, in walk order: persons without "." or "_" in front,
// specialties without "_". Person folders are read on every core.
template <class T, class F>
std::vector<T> collect_vault(const fs::path& root, F&& f) {
  std::vector<T> out;
  auto rdir = vault_fs::Dir::open(root);
  if (!rdir) return out;
  // persons holds pointers into this vector, so it must stay alive and unchanged until the walk is
  // over.
  const auto all = rdir->entries();
  std::vector<const vault_fs::Entry*> persons;
  for (const auto& p : all)
    if (p.dir && !p.name.starts_with(".") && !p.name.starts_with("_")) persons.push_back(&p);
  // The first callback fills a vector of its own for one person, and the second appends it to out
  // in walk order. As f may run on several threads at once, it must not change shared state; the
  // lambdas passed in by the two vault lists capture nothing.
  vault::for_each_in_order(
      persons.size(),
      [&](std::size_t i) {
        std::vector<T> items;
        const auto& p = *persons[i];
        // Folders are opened by the raw name of an entry, while name is what the filters test and
        // what goes into the listed items.
        auto pdir = rdir->sub(p.raw);
        if (!pdir) return items;
        for (const auto& s : pdir->entries()) {
          if (!s.dir || s.name.starts_with("_")) continue;
          auto sdir = pdir->sub(s.raw);
          if (!sdir) continue;
          for (const auto& e : sdir->entries()) {
            if (!e.dir) continue;
            // The episode and report folder are opened in one step as a relative path, such as
            // "<episode>/Reports", so a missing report folder is simply skipped.
            each_report_file([&](const char* folder) { return sdir->sub(e.raw + "/" + folder); },
                             [&](const vault_fs::Dir& folder, const vault_fs::Entry& file) {
                               if (std::optional<T> item = f(p.name, s.name, e.name, folder, file))
                                 items.push_back(std::move(*item));
                             });
          }
        }
        return items;
      },
      [&](std::size_t, std::vector<T>&& items) { std::move(items.begin(), items.end(), std::back_inserter(out)); });
  return out;
}

// The record owns its strings, so it may outlive the text it was read from.
ReportFrontmatter frontmatter_at(const vault_fs::Dir& dir, const vault_fs::Entry& e) {
  auto text = dir.read_view(e.raw);
  if (!text) return {};
  return detail::report_frontmatter_of_text(*text);
}

// Finds a day for a report without an appointment: first created_at as a local date, then a date
// at the start of the file name. For example, "20240315-visit.md" and "2024-03-15 visit.md" both
// give "2024-03-15".
std::optional<std::string> derived_date(const ReportFrontmatter& fm, std::string_view filename) {
  // A value beyond what time_t can hold would change in the cast, so it is passed over and the
  // file name decides.
  if (fm.created_at && *fm.created_at <= static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) {
    std::tm tm{};
    if (detail::local_time(static_cast<std::time_t>(*fm.created_at), tm)) return detail::format_time(tm, "%Y-%m-%d");
  }
  std::string_view name = filename;
  if (name.ends_with(".md")) name.remove_suffix(3);
  if (name.size() >= 8 && std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(name.substr(0, 4)) + "-" + std::string(name.substr(4, 2)) + "-" + std::string(name.substr(6, 2));
  // Only the length and the two dashes are tested here; the other eight characters are taken as
  // they stand.
  if (name.size() >= 10 && name[4] == '-' && name[7] == '-') {
    // Only whole characters: a cut inside a multi-byte character gives no date.
    if (name.size() > 10 && (static_cast<unsigned char>(name[10]) & 0xC0) == 0x80) return std::nullopt;
    return std::string(name.substr(0, 10));
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<ReportMetaItem>> LocalReportStorage::list_episode_reports_meta(const std::string& patient,
                                                                                  const std::string& specialty,
                                                                                  const std::string& episode) const {
  std::vector<ReportMetaItem> out;
  fs::path dir = episode_dir(patient, specialty, episode);
  // Opens the folders by full path, as one episode needs no walk from the vault root. A folder
  // that cannot be opened adds nothing.
  auto open = [&](const char* folder) { return vault_fs::Dir::open(dir / folder); };
  each_report_file(open, [&](const vault_fs::Dir& folder, const vault_fs::Entry& e) {
    ReportFrontmatter fm = frontmatter_at(folder, e);
    out.push_back(ReportMetaItem{e.name, std::move(fm.type), std::move(fm.author_specialty),
                                 std::move(fm.author_name), std::move(fm.attachment), fm.status, std::move(fm.error),
                                 std::move(fm.hours_limitation), std::move(fm.work_resumption),
                                 std::move(fm.limitations), std::move(fm.work_capacity_parsed_at)});
  });
  // Puts the files of both folders into one order. Names are unique here because each_report_file
  // drops repeats.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.filename < b.filename; });
  return out;
}

Result<std::vector<InProgressReportItem>> LocalReportStorage::list_in_progress_reports() const {
  auto out = collect_vault<InProgressReportItem>(
      root_, [](const std::string& patient, const std::string& specialty, const std::string& episode,
                const vault_fs::Dir& folder, const vault_fs::Entry& e) -> std::optional<InProgressReportItem> {
    ReportFrontmatter fm = frontmatter_at(folder, e);
    // The presence of a status is what puts a report in this list, so failed reports and those
    // ready for review are listed along with the ones being generated.
    if (!fm.status) return std::nullopt;
    InProgressReportItem item;
    item.patient = patient;
    item.specialty = specialty;
    item.episode = episode;
    item.filename = e.name;
    item.status = *fm.status;
    item.error = std::move(fm.error);
    item.title = std::move(fm.title);
    item.report_type = std::move(fm.type);
    item.appointment_datetime = std::move(fm.appointment_datetime);
    item.created_at = fm.created_at;
    // A retry is offered when a hidden job file lies beside the report. Its name is a dot, the
    // report's stem and ".job.json".
    std::string sidecar = "." + std::string(vault_fs::stem_of(e.raw)) + ".job.json";
    item.can_retry = folder.exists(sidecar);
    return item;
  });
  // Names run in descending order, so among names that begin with a date the latest comes first.
  // Equal names go by patient, and what is still equal keeps the walk order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.filename != b.filename) return a.filename > b.filename;
    return a.patient < b.patient;
  });
  return out;
}

Result<std::vector<AppointmentItem>> LocalReportStorage::list_appointments() const {
  auto out = collect_vault<AppointmentItem>(
      root_, [](const std::string& patient, const std::string& specialty, const std::string& episode,
                const vault_fs::Dir& folder, const vault_fs::Entry& e) -> std::optional<AppointmentItem> {
    ReportFrontmatter fm = frontmatter_at(folder, e);
    // A report with no status passes, and so does one that is ready for review.
    if (fm.status == ReportStatus::Generating || fm.status == ReportStatus::Failed) return std::nullopt;
    std::optional<std::string> appointment;
    // A blank value counts as missing, so a consultation with such a value can still get a derived
    // date below.
    if (fm.appointment_datetime) {
      auto t = text::trim(*fm.appointment_datetime);
      if (!t.empty()) appointment = std::string(t);
    }
    // The values are matched to the members by position, so this line depends on the order of the
    // fields in AppointmentItem. The two empty ones are the date and the report type, both set
    // further down.
    AppointmentItem item{patient, specialty, episode, e.name, {}, false, std::move(fm.title), {}};
    if (appointment) {
      item.datetime = std::move(*appointment);
      item.has_time = true;
    } else if (fm.type == "consultation") {
      // Only consultations get a date worked out for them, and has_time stays false because such a
      // date has no time of day.
      auto date = derived_date(fm, e.name);
      if (!date) return std::nullopt;
      item.datetime = std::move(*date);
    } else {
      return std::nullopt;
    }
    // Moved last, since the test for a consultation above still needs the type.
    item.report_type = std::move(fm.type);
    return item;
  });
  // Dates are compared as text, which is also time order for values in ISO form. A bare
  // "2024-03-15" comes before "2024-03-15T09:00", as a prefix sorts first.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.datetime < b.datetime; });
  return out;
}

// ---- JSON forms (their keys: the records' traits) --------------------------

nlohmann::ordered_json to_ordered_json(const ReportMetaItem& v) { return fm::encode_json(v); }
nlohmann::ordered_json to_ordered_json(const InProgressReportItem& v) { return fm::encode_json(v); }
nlohmann::ordered_json to_ordered_json(const AppointmentItem& v) { return fm::encode_json(v); }
nlohmann::ordered_json to_ordered_json(const DossierContextItem& v) { return fm::encode_json(v); }

// nlohmann::json sorts its keys by name, so the field order of the traits is lost in this form;
// callers that need it use to_ordered_json.
void to_json(nlohmann::json& j, const ReportMetaItem& v) { j = nlohmann::json(to_ordered_json(v)); }
void to_json(nlohmann::json& j, const InProgressReportItem& v) { j = nlohmann::json(to_ordered_json(v)); }
void to_json(nlohmann::json& j, const AppointmentItem& v) { j = nlohmann::json(to_ordered_json(v)); }
void to_json(nlohmann::json& j, const DossierContextItem& v) { j = nlohmann::json(to_ordered_json(v)); }
void to_json(nlohmann::ordered_json& j, const DossierContextItem& v) { j = to_ordered_json(v); }

}  // namespace orvane::modules::reports
