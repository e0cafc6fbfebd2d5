#include "commands/todos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "bridge/dispatcher.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/records.hpp"
#include "modules/text/ascii.hpp"
#include "modules/text/time.hpp"
#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/ordered_walk.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"

namespace orvane::commands::todos {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
using modules::text::to_lower;
using modules::text::trim;

// "line" holds the whole checkbox line and "text" only the readable part. A client has to send
// "line" back to complete an item, since mark_lines_done compares that form. A missing date
// becomes null.
void to_json(nlohmann::ordered_json& j, const OpenTodoItem& item) {
  j = nlohmann::ordered_json{{"patientFolder", item.patient_folder},
                             {"patientName", item.patient_name},
                             {"line", item.line},
                             {"text", item.text},
                             {"date", item.date ? nlohmann::ordered_json(*item.date) : nullptr},
                             {"isReferral", item.is_referral}};
}
void to_json(nlohmann::json& j, const OpenTodoItem& item) { j = nlohmann::json(nlohmann::ordered_json(item)); }

void from_json(const nlohmann::json& j, BulkCompleteTarget& t) { modules::reports::from_json(j, t); }

namespace {

// There is no trailing space, so "- [ ]" alone and "- [ ]text" also count as open items when
// counting, scanning and completing. extract_unchecked_items asks for the space as well.
constexpr std::string_view kOpen = "- [ ]";

// Lines as the file holds them: split at LF, one CR dropped per line, no
// further line after a final LF.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // "a\r\nb\n" yields "a" and "b", "a\n\n" yields "a" and an empty line, and empty text yields
  // nothing. The views point into the text.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// The result borrows from the text, which must outlive it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_line(text, [&](std::string_view l) { out.push_back(l); });
  return out;
}

// Works out the end from where trim's result lies inside the input: for "  ab  " the result starts
// at 2 and has length 2, so the first 4 characters stay and the leading spaces survive.
std::string_view trim_end(std::string_view s) {
  std::string_view t = trim(s);
  if (t.empty()) return {};
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

// Each line gets an LF. Since split_lines dropped the CRs, a split and join turns CRLF into LF and
// ends non-empty text with a newline.
std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (auto l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// The text is a view into the line it came from and is valid only as long as that line.
struct Heading {
  int level = 0;
  std::string_view text;
};

// A trimmed line that opens with "#".
std::optional<Heading> heading_of(std::string_view trimmed) {
  // No space is needed after the hashes: "#tag" is level 1 with text "tag". A line of hashes
  // alone, such as "###", is level 3 with empty text.
  if (!trimmed.starts_with('#')) return std::nullopt;
  std::size_t n = trimmed.find_first_not_of('#');
  if (n == std::string_view::npos) n = trimmed.size();
  return Heading{static_cast<int>(n), trim(trimmed.substr(n))};
}

// The section kind after a heading, by the level rule of `Other` headings.
SectionKind next_kind(SectionKind current, const Heading& h) {
  SectionKind k = classify_heading(h.text);
  if (k != SectionKind::Other) return k;
  return h.level >= 4 ? current : SectionKind::Todo;
}

// Checks only the shape, four digits, two and two with dashes at index 4 and 7. "2024-05-01 -
// scan" passes and so does "2024-99-99"; whatever follows the tenth character is ignored.
bool is_date_prefix(std::string_view s) {
  if (s.size() < 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

using modules::text::ascii_iequals;

bool is_heading_line(std::string_view line) { return trim(line).starts_with('#'); }

// Inserts `item` before the first heading after `section`, or at the end.
std::string insert_in_section(std::vector<std::string_view> lines, std::size_t section, std::string_view item) {
  // Headings of any level end the search, and blank lines do not. With a section heading, one
  // item, a blank line and the next heading at indexes 0 to 3, the new item goes in at 3, below
  // the blank line.
  std::size_t at = section + 1;
  while (at < lines.size() && !is_heading_line(lines[at])) ++at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), item);
  return join_lines(lines);
}

std::string fresh_file(std::string_view name, std::string_view section, std::string_view line) {
  return "# Todos - " + std::string(name) + "\n\n" + std::string(section) + "\n" + std::string(line) + "\n";
}

// Trailing whitespace is cut first, so exactly one blank line separates the old text from the new
// heading.
std::string appended_section(std::string_view text, std::string_view section, std::string_view line) {
  return std::string(trim_end(text)) + "\n\n" + std::string(section) + "\n" + std::string(line) + "\n";
}

}  // namespace

// Cuts at the first space followed by an opening bracket: "A B (C)" gives "A B". A folder without
// one is returned whole.
std::string patient_display_name(std::string_view folder) {
  auto p = folder.find(" (");
  return std::string(p == std::string_view::npos ? folder : folder.substr(0, p));
}

SectionKind classify_heading(std::string_view heading_text) {
  // Most headings are ASCII, which needs no full case mapping.
  bool ascii = std::all_of(heading_text.begin(), heading_text.end(), [](char c) { return (c & 0x80) == 0; });
  std::string lower(heading_text);
  if (ascii) for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  else lower = to_lower(heading_text);
  if (lower.find("referral") != std::string::npos) return SectionKind::Referral;
  if (lower.find("todo") != std::string::npos || lower.find("taken") != std::string::npos) return SectionKind::Todo;
  return SectionKind::Other;
}

std::uint32_t count_section(std::string_view text, SectionKind wanted) {
  std::uint32_t n = 0;
  SectionKind kind = SectionKind::Todo;
  for_each_line(text, [&](std::string_view raw) {
    auto line = trim(raw);
    if (auto h = heading_of(line)) kind = next_kind(kind, *h);
    else if (line.starts_with(kOpen) && kind == wanted) ++n;
  });
  return n;
}

std::vector<std::string> extract_unchecked_items(std::string_view report) {
  std::vector<std::string> out;
  bool inside = false;
  for_each_line(report, [&](std::string_view raw) {
    auto line = trim(raw);
    if (auto h = heading_of(line)) {
      inside = classify_heading(h->text) == SectionKind::Todo;
    } else if (inside && line.starts_with("- [ ] ")) {
      auto item = trim(line.substr(6));
      if (!item.empty()) out.emplace_back(item);
    }
  });
  return out;
}

namespace {

// Adds to the list without clearing it. Folder, name, line and text are copied into each item, so
// the source text may go away afterwards.
void append_open_items(std::vector<OpenTodoItem>& out, std::string_view text, std::string_view folder,
                       std::string_view name) {
  SectionKind kind = SectionKind::Todo;
  std::optional<std::string> date;
  for_each_line(text, [&](std::string_view raw) {
    auto line = trim(raw);
    if (auto h = heading_of(line)) {
      kind = next_kind(kind, *h);
      // A dated heading of any level sets the date for the items below it. Headings of level 1 or
      // 2 without a date clear it, deeper ones keep it: after "### 2024-05-01 - scan", "#### Note"
      // keeps the date and "## Quick notes" drops it.
      if (is_date_prefix(h->text)) date = std::string(h->text.substr(0, 10));
      else if (h->level <= 2) date.reset();
      return;
    }
    if (!line.starts_with(kOpen)) return;
    auto item = trim(line.substr(kOpen.size()));
    // Removes the source note that the append functions add: "- [ ] Call *(from: a)*" gives the
    // text "Call". The line field keeps the note, because completion must match the whole line.
    if (auto cut = item.find("*(from:"); cut != std::string_view::npos) item = trim(item.substr(0, cut));
    out.push_back({std::string(folder), std::string(name), std::string(line), std::string(item), date,
                   kind == SectionKind::Referral});
  });
}

}  // namespace

std::vector<OpenTodoItem> parse_open_items(std::string_view text, std::string_view folder, std::string_view name) {
  std::vector<OpenTodoItem> out;
  append_open_items(out, text, folder, name);
  return out;
}

// Blank text becomes a new file, an existing section gets the item at its end, and any other text
// gets a new section at the bottom. The heading must equal "quick notes" apart from ASCII case, at
// any level.
std::string insert_quick_todo(std::string_view text, std::string_view line, std::string_view name) {
  if (trim(text).empty()) return fresh_file(name, "## Quick notes", line);
  auto lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto h = heading_of(trim(lines[i]));
    if (h && ascii_iequals(h->text, "quick notes")) return insert_in_section(std::move(lines), i, line);
  }
  return appended_section(text, "## Quick notes", line);
}

// Tries in turn a new file, the first heading that contains "referral", the place below the title,
// and finally a new section at the end.
std::string insert_referral_into_todo(std::string_view text, std::string_view line, std::string_view name) {
  if (trim(text).empty()) return fresh_file(name, "## Referrals", line);
  auto lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto h = heading_of(trim(lines[i]));
    if (h && to_lower(h->text).find("referral") != std::string::npos)
      return insert_in_section(std::move(lines), i, line);
  }
  for (std::size_t t = 0; t < lines.size(); ++t) {
    if (!modules::text::trim_start(lines[t]).starts_with("# ")) continue;
    if (to_lower(lines[t]).find("todos") == std::string::npos) continue;
    auto at = lines.begin() + static_cast<std::ptrdiff_t>(t + 1);
    // An existing blank line ends up below the new item and separates it from what follows.
    // Without one, a blank line is put between the title and the new heading.
    bool blank_follows = t + 1 < lines.size() && trim(lines[t + 1]).empty();
    if (blank_follows) lines.insert(at, {"## Referrals", line});
    else lines.insert(at, {"", "## Referrals", line});
    return join_lines(lines);
  }
  return appended_section(text, "## Referrals", line);
}

// The suffix is removed as often as it occurs: "scan.md.md" gives "scan".
std::string report_name(std::string_view filename) {
  while (filename.ends_with(".md")) filename.remove_suffix(3);
  return std::string(filename);
}

std::string append_report_block(const std::optional<std::string>& existing, std::string_view name,
                                std::string_view date, std::string_view report, std::string_view source,
                                const std::vector<std::string>& items) {
  // This form is what append_open_items reads back: a level 3 heading that begins with the date
  // gives each item below it that date, and the "*(from:" note is cut from the displayed text.
  std::string block = "### " + std::string(date) + " - " + std::string(report) + "\n";
  for (const auto& item : items) block += "- [ ] " + item + " *(from: " + std::string(source) + ")*\n";
  if (!existing) return "# Todos - " + std::string(name) + "\n\n" + block + "\n";
  return std::string(trim_end(*existing)) + "\n" + block + "\n";
}

// Targets maps a trimmed line to how many copies of it to tick. With a count of 1 and two
// identical lines, only the first is changed. The map is taken by value because the counts are
// used up. No match returns nothing, so the caller can skip the write.
std::optional<Completed> mark_lines_done(std::string_view text, std::map<std::string, std::uint32_t> targets) {
  auto lines = split_lines(text);
  std::vector<std::string> rewritten;  // keeps the changed lines alive for the views
  // One slot per line is enough, so the vector never reallocates. Growing would move the strings,
  // and short ones hold their characters inside the object, which would leave earlier views
  // dangling.
  rewritten.reserve(lines.size());
  std::uint32_t changed = 0;
  for (auto& raw : lines) {
    auto line = trim(raw);
    if (!line.starts_with(kOpen)) continue;
    auto it = targets.find(std::string(line));
    if (it == targets.end() || it->second == 0) continue;
    --it->second;
    // Copies the untrimmed line, so indentation stays: "  - [ ] a" becomes "  - [x] a". The first
    // match is the checkbox itself, as the trimmed line starts with it.
    std::string done(raw);
    done.replace(done.find(kOpen), kOpen.size(), "- [x]");
    rewritten.push_back(std::move(done));
    raw = rewritten.back();
    ++changed;
  }
  if (changed == 0) return std::nullopt;
  return Completed{join_lines(lines), changed};
}

// ---- commands ----

namespace {

namespace fs = std::filesystem;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;
using modules::vault::PathLock;
using OptText = std::optional<std::string>;

constexpr std::string_view kTodoFile = "todo.md";

Result<fs::path> todo_path(const AppHandle& app, const std::string& patient, const OptText& vault_path) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  return ORVANE_TRY(vault::resolve(app, vault_path, at)) / kTodoFile;
}

// The text, or none when the file does not exist.
Result<std::optional<std::string>> read_if_exists(const fs::path& file) {
  auto text = vault_fs::read_text(file);
  if (text) return std::optional<std::string>(std::move(*text));
  // Only a file that is really absent counts as none. Any other read failure must stay an error,
  // or the insert commands would take the file for empty and write a new one over it.
  if (text.error().kind() == ErrorKind::FileNotFound || !vault_fs::exists(file)) return std::optional<std::string>();
  return fail(text.error());
}

// Creates the folder when needed. Callers hold the PathLock for the file already, as this function
// takes none.
Status write_todo(const fs::path& file, std::string_view text) {
  ORVANE_TRY(vault_fs::ensure_directory(file.parent_path()));
  return modules::frontmatter::write_file_atomic(file, text);
}

Status extract_todos_to_file(const AppHandle& app, const std::string& patient, const std::string& episode,
                             const std::string& specialty, const std::string& filename, const std::string& content,
                             const OptText& vault_path) {
  auto file = ORVANE_TRY(todo_path(app, patient, vault_path));
  auto items = extract_unchecked_items(content);
  // A report without open items is a success that neither creates nor touches the file.
  if (items.empty()) return {};
  std::string source = specialty + " / " + episode + " / " + filename;
  // Held over both read and write, so that no other holder of the lock changes the file in
  // between.
  PathLock lock(file);
  auto existing = ORVANE_TRY(read_if_exists(file));
  return write_todo(file, append_report_block(existing, patient_display_name(patient), modules::text::local_date_text(),
                                              report_name(filename), source, items));
}

using Insert = std::string (*)(std::string_view, std::string_view, std::string_view);

// Shared by both append commands; the insert function passed in decides which section receives the
// line.
Status insert_item(const AppHandle& app, const std::string& patient, const std::string& text, const OptText& source,
                   const OptText& vault_path, Insert insert) {
  auto file = ORVANE_TRY(todo_path(app, patient, vault_path));
  auto item = trim(text);
  // Blank text succeeds without writing anything.
  if (item.empty()) return {};
  std::string line = "- [ ] " + std::string(item);
  if (source)
    if (auto s = trim(*source); !s.empty()) line += " *(from: " + std::string(s) + ")*";
  PathLock lock(file);
  auto existing = ORVANE_TRY(read_if_exists(file));
  // A missing file is passed on as empty text, for which both insert functions build a new file
  // with title and section.
  return write_todo(file, insert(existing.value_or(""), line, patient_display_name(patient)));
}

Result<std::uint32_t> count_in(const AppHandle& app, const std::string& patient, const OptText& vault_path,
                               SectionKind kind) {
  auto at = ORVANE_TRY(vault::PersonAddress::from_args(patient));
  return count_open(ORVANE_TRY(vault::get_reports_dir(app, vault_path)), at, kind);
}

Result<nlohmann::ordered_json> read_todo_file(const AppHandle& app, const std::string& patient,
                                             const OptText& vault_path) {
  auto file = ORVANE_TRY(todo_path(app, patient, vault_path));
  auto text = ORVANE_TRY(read_if_exists(file));
  // Null means there is no file, while an empty file gives an empty string.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// The content replaces the file as a whole, with no merging; the lock only keeps the write from
// falling inside another command's read and write.
Status save_todo_file(const AppHandle& app, const std::string& patient, const std::string& content,
                      const OptText& vault_path) {
  auto file = ORVANE_TRY(todo_path(app, patient, vault_path));
  PathLock lock(file);
  return write_todo(file, content);
}

}  // namespace

Result<std::uint32_t> count_open(const std::filesystem::path& root, const vault::PersonAddress& person,
                                 SectionKind kind) {
  auto text = ORVANE_TRY(read_if_exists(person.dir(root) / kTodoFile));
  return text ? count_section(*text, kind) : 0u;
}

Result<std::vector<OpenTodoItem>> scan_all_open_todos(const std::filesystem::path& root) {
  std::vector<OpenTodoItem> out;
  auto dir = vault_fs::Dir::open(root);
  // A root that cannot be opened gives an empty list, not an error.
  if (!dir) return out;
  auto entries = dir->entries();
  // These point into entries, which must stay alive and unchanged until the walk is done.
  std::vector<const vault_fs::Entry*> folders;
  for (const auto& e : entries)
    if (e.dir && !e.name.starts_with('.') && !e.name.starts_with('_')) folders.push_back(&e);
  out.reserve(folders.size() * 4);  // a few open items per person, one growth at most
  modules::vault::for_each_in_order(
      folders.size(),
      [&](std::size_t i) {
        std::vector<OpenTodoItem> items;
        const auto& e = *folders[i];
        // Opened below the vault's folder: a person folder that is a link
        // counts only where it lands inside the vault.
        if (auto text = dir->read_view(e.raw + "/" + std::string(kTodoFile)))
          append_open_items(items, *text, e.name, patient_display_name(e.name));
        return items;
      },
      [&](std::size_t, std::vector<OpenTodoItem>&& items) {
        std::move(items.begin(), items.end(), std::back_inserter(out));
      });
  return out;
}

namespace {

// Checks each folder name before touching a file, so one bad name stops the request with nothing
// changed. After that files are handled one by one: an error returns at once, and folders already
// written stay written.
Result<std::uint32_t> bulk_complete_todos(const AppHandle& app, const std::vector<BulkCompleteTarget>& items,
                                          const OptText& vault_path) {
  std::vector<vault::PersonAddress> folders;
  for (const auto& t : items)
    folders.push_back(ORVANE_TRY(vault::PersonAddress::from_args({t.patient_folder, "Patient folder name"})));
  auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
  std::map<std::string, std::map<std::string, std::uint32_t>> by_folder;
  // Repeated targets add up: the same line sent twice for a folder gives a count of 2 and ticks
  // two copies. Grouping also means each file is locked, read and written at most once.
  for (std::size_t i = 0; i < items.size(); ++i) ++by_folder[folders[i].person()][items[i].line];
  std::uint32_t total = 0;
  for (auto& [folder, targets] : by_folder) {
    fs::path file = root / folder / kTodoFile;
    // Released at the end of each round, so only one file is locked at a time.
    PathLock lock(file);
    auto text = ORVANE_TRY(read_if_exists(file));
    if (!text) continue;
    auto done = mark_lines_done(*text, std::move(targets));
    // Lines that no longer match are passed over silently, so the returned total can be lower than
    // the number of targets.
    if (!done) continue;
    ORVANE_TRY(write_todo(file, done->text));
    total += done->changed;
  }
  return total;
}

}  // namespace

// Argument descriptors match the handler parameters by position. Several neighbours are plain
// strings, so a wrong order would compile and mix up values.
void register_commands(bridge::CommandTable& t) {
  t.async("extract_todos_to_file", extract_todos_to_file, app_handle, Arg<std::string>{"patientName"},
          Arg<std::string>{"episodeName"}, Arg<std::string>{"specialty"}, Arg<std::string>{"reportFilename"},
          Arg<std::string>{"content"}, bridge::vault_path);
  // This command and the next differ only in the insert function they hand to insert_item.
  t.async(
      "append_todo_to_file",
      [](const AppHandle& app, const std::string& patient, const std::string& text, const OptText& source,
         const OptText& vault_path) { return insert_item(app, patient, text, source, vault_path, insert_quick_todo); },
      app_handle, Arg<std::string>{"patientName"}, Arg<std::string>{"text"}, Opt<std::string>{"source"},
      bridge::vault_path);
  t.async(
      "append_referral_to_todo",
      [](const AppHandle& app, const std::string& patient, const std::string& bullet, const OptText& source,
         const OptText& vault_path) {
        return insert_item(app, patient, bullet, source, vault_path, insert_referral_into_todo);
      },
      app_handle, Arg<std::string>{"patientName"}, Arg<std::string>{"bullet"}, Opt<std::string>{"source"},
      bridge::vault_path);
  t.async(
      "count_open_todos",
      [](const AppHandle& app, const std::string& patient, const OptText& vault_path) {
        return count_in(app, patient, vault_path, SectionKind::Todo);
      },
      app_handle, Arg<std::string>{"patientName"}, bridge::vault_path);
  t.async(
      "count_open_referrals",
      [](const AppHandle& app, const std::string& patient, const OptText& vault_path) {
        return count_in(app, patient, vault_path, SectionKind::Referral);
      },
      app_handle, Arg<std::string>{"patientName"}, bridge::vault_path);
  t.async("read_todo_file", read_todo_file, app_handle, Arg<std::string>{"patientName"}, bridge::vault_path);
  t.async("save_todo_file", save_todo_file, app_handle, Arg<std::string>{"patientName"}, Arg<std::string>{"content"},
          bridge::vault_path);
  t.async(
      "scan_all_open_todos",
      [](const AppHandle& app, const OptText& vault_path) -> Result<std::vector<OpenTodoItem>> {
        auto root = ORVANE_TRY(vault::get_reports_dir(app, vault_path));
        return scan_all_open_todos(root);
      },
      app_handle, bridge::vault_path);
  t.async("bulk_complete_todos", bulk_complete_todos, app_handle, Arg<std::vector<BulkCompleteTarget>>{"items"},
          bridge::vault_path);
}

}  // namespace orvane::commands::todos
