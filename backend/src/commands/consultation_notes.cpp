// Consultation notes: Markdown files with a small header in a consultation folder.

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "bridge/dispatcher.hpp"
#include "commands/specialties.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/text/unicode.hpp"
#include "modules/slug.hpp"
#include "modules/text/time.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::commands::specialties {

namespace text = modules::text;
// Turns a note's text, title and two timestamps into one Markdown file and back. Saving resolves
// the consultation folder, takes the given filename or claims a free one built from local time and
// title slug, then writes header and body together. Reading resolves the same address, gets each
// header field through the YAML parser with a line scanner as fallback, and returns the body
// without its header. The two paths share no state in memory, so the keys written must stay the
// ones the reader asks for.
struct NoteFrontmatter {
  std::string title;
  std::string created;
  std::string updated;
};
}  // namespace orvane::commands::specialties

namespace orvane::modules::frontmatter {
// A template can only be specialised in a namespace that encloses it, hence the break in the
// commands namespace. The three key strings here are looked up again, spelled out, in
// read_consultation_note; change both together.
template <>
struct RecordTraits<commands::specialties::NoteFrontmatter> {
  using N = commands::specialties::NoteFrontmatter;
  static constexpr std::string_view name = "NoteFrontmatter";
  static constexpr auto fields =
      std::make_tuple(field("title", &N::title), field("created", &N::created), field("updated", &N::updated));
};
}  // namespace orvane::modules::frontmatter

namespace orvane::commands::specialties {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;

namespace frontmatter = modules::frontmatter;
using bridge::app_handle;
using bridge::Arg;
using bridge::Opt;

void to_json(nlohmann::ordered_json& j, const ConsultationNote& n) {
  j = frontmatter::encode_json(n);
}
// Goes through the ordered overload so both JSON types carry the same fields. A plain json object
// sorts its keys by default, so the declared order survives only in the ordered one.
void to_json(nlohmann::json& j, const ConsultationNote& n) { j = nlohmann::json(nlohmann::ordered_json(n)); }

namespace {

// One clock reading, passed around so that a note's filename and its header stamps come from the
// same instant. The nanoseconds sit apart because std::tm has no field below a second.
struct LocalNow {
  std::tm tm{};
  long nanos = 0;
};

LocalNow local_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now;
  text::local_time(ts.tv_sec, now.tm);
  now.nanos = ts.tv_nsec;
  return now;
}

// RFC 3339 in local time: offset as +HH:MM, the fraction in 3, 6 or 9 digits
// (the fewest that show it whole), none when zero.
std::string rfc3339(const LocalNow& now) {
  std::string out = text::format_time(now.tm, "%Y-%m-%dT%H:%M:%S");
  if (now.nanos != 0) {
    char frac[32];
    // The coarsest test comes first, since a multiple of a million is also a multiple of a
    // thousand. 120000000 gives ".120", 120500000 gives ".120500" and 120500001 gives
    // ".120500001".
    if (now.nanos % 1000000 == 0) std::snprintf(frac, sizeof frac, ".%03ld", now.nanos / 1000000);
    else if (now.nanos % 1000 == 0) std::snprintf(frac, sizeof frac, ".%06ld", now.nanos / 1000);
    else std::snprintf(frac, sizeof frac, ".%09ld", now.nanos);
    out += frac;
  }
  long offset = now.tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken before this, because division and remainder of a negative offset would both
  // be negative. An offset of -12600 seconds becomes '-' and 12600, which prints as "-03:30".
  if (offset < 0) offset = -offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  return out + zone;
}

// Reserves a new note's name by creating it exclusively; the note is then
// written over it atomically.
Result<std::string> claim_new_note_name(const fs::path& dir, const LocalNow& now, const std::string& slug) {
  const std::string base = text::format_time(now.tm, "%Y-%m-%d_%H%M") + "_" + slug;
  const std::string seconds = text::format_time(now.tm, "%S");
  // Tries names until one is free. For slug "intake" at 14:07:09 on 5 March 2024 they are
  // "2024-03-05_1407_intake.md", then "2024-03-05_1407_intake-09.md", then
  // "2024-03-05_1407_intake-09-2.md", and so on. Only an error other than EEXIST ends the loop
  // without a name.
  for (int n = 0;; ++n) {
    std::string name = n == 0   ? base + ".md"
                       : n == 1 ? base + "-" + seconds + ".md"
                                : base + "-" + seconds + "-" + std::to_string(n) + ".md";
    fs::path p = dir / name;
    if (vault_fs::entry_exists(p)) continue;
    platform::UniqueFd fd = vault_fs::create_new_file(p);
    if (fd.get() < 0) {
      // The check above is just a shortcut; the exclusive create decides. EEXIST means another
      // writer took the name in between, so the next one is tried.
      if (errno == EEXIST) continue;
      return fail(OrvaneError::from_errno(errno));
    }
    return name;
  }
}

}  // namespace

// Line scanner for headers the YAML parser can't give a scalar from. The first matching line wins,
// and as lines are trimmed first, an indented key matches too.
std::optional<std::string> parse_note_frontmatter_field(std::string_view text, std::string_view key) {
  auto split = frontmatter::split_fences(text);
  if (!split) return std::nullopt;
  std::string_view yaml = split->yaml;
  while (!yaml.empty()) {
    auto nl = yaml.find('\n');
    std::string_view line = yaml.substr(0, nl);
    // The npos case needs its own branch: npos + 1 wraps to 0, so the last line would be scanned
    // again without end.
    yaml = nl == std::string_view::npos ? std::string_view{} : yaml.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    // The colon must follow the key directly, so "created" doesn't match a line starting
    // "created_by:".
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") continue;
    std::string_view value = text::trim(line.substr(key.size() + 1));
    // The size test keeps a lone quote character from counting as both ends. Only the outer pair
    // is removed; escapes inside stay as written.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> read_note_field(std::string_view text, std::string_view key) {
  auto split = frontmatter::split_fences(text);
  if (!split) return std::nullopt;
  auto node = frontmatter::parse_yaml(split->yaml);
  // The scanner steps in only when the header doesn't parse as a mapping, or below when the value
  // isn't a scalar. A parsed mapping without the key gives no value and is not scanned.
  if (!node || !node->is_mapping()) return parse_note_frontmatter_field(text, key);
  const frontmatter::Node* value = node->find(key);
  if (!value) return std::nullopt;
  if (value->is_scalar()) return value->scalar();
  return parse_note_frontmatter_field(text, key);
}

// Text without fences comes back whole. Otherwise the whitespace that starts the body is dropped,
// including indentation on its first line.
std::string strip_note_frontmatter(std::string_view text) {
  auto split = frontmatter::split_fences(text);
  if (!split) return std::string(text);
  return std::string(text::trim_start(split->body));
}

Result<std::string> save_consultation_note(const AppHandle& app, const std::string& patient,
                                           const std::string& specialty, const std::string& episode,
                                           const std::string& consultation, const std::string& filename,
                                           const std::string& title, const std::string& content,
                                           const std::optional<std::string>& vault_path) {
  auto at = ORVANE_TRY(consultation_of(patient, specialty, episode, consultation));
  auto dir = ORVANE_TRY(vault::resolve(app, vault_path, at));
  ORVANE_TRY(vault_fs::ensure_directory(dir));
  const LocalNow now = local_now();
  const std::string stamp = rfc3339(now);
  std::string name;
  std::string created = stamp;
  bool claimed = false;
  // A given filename saves under that name and keeps the "created" value of the note already
  // there. If that note can't be read or lacks the field, the current stamp stands. An empty
  // filename asks for a new name.
  if (!filename.empty()) {
    name = ORVANE_TRY(at.file({filename, vault::label::filename})).name();
    if (auto old = vault_fs::read_text(dir / name))
      if (auto kept = read_note_field(*old, "created")) created = std::move(*kept);
  } else {
    std::string slug = modules::slug::note_slug(title);
    name = ORVANE_TRY(claim_new_note_name(dir, now, slug.empty() ? "note" : slug));
    claimed = true;
  }
  fs::path path = dir / name;
  auto written = frontmatter::write_frontmatter(path, NoteFrontmatter{title, created, stamp}, content);
  if (!written) {
    // Only a file reserved by this call is removed, so a failed write leaves no empty note behind.
    // A note the caller named may have existed before and must stay.
    if (claimed) (void)vault_fs::remove_file(path);
    return fail(written.error());
  }
  return name;
}

Result<ConsultationNote> read_consultation_note(const AppHandle& app, const std::string& patient,
                                                const std::string& specialty, const std::string& episode,
                                                const std::string& consultation, const std::string& filename,
                                                const std::optional<std::string>& vault_path) {
  auto at = ORVANE_TRY(ORVANE_TRY(consultation_of(patient, specialty, episode, consultation))
                           .file({filename, vault::label::filename}));
  fs::path path = ORVANE_TRY(vault::resolve(app, vault_path, at));
  if (!vault_fs::exists(path)) return fail(OrvaneError::file_not_found("Note '" + filename + "' not found"));
  auto text = ORVANE_TRY(vault_fs::read_text(path));
  ConsultationNote note;
  // A missing header field becomes an empty string, so a file without a header still loads, with
  // its full text as content.
  note.title = read_note_field(text, "title").value_or("");
  note.created = read_note_field(text, "created").value_or("");
  note.updated = read_note_field(text, "updated").value_or("");
  note.content = strip_note_frontmatter(text);
  return note;
}

namespace detail {

void register_note_commands(bridge::CommandTable& table) {
  using Text = Arg<std::string>;
  const auto vault = bridge::vault_path;
  // Answered at once on the calling thread.
  table.sync("save_consultation_note", save_consultation_note, app_handle, Text{"patient"}, Text{"specialty"},
             Text{"episode"}, Text{"consultation"}, Text{"filename"}, Text{"title"}, Text{"content"}, vault);
  table.sync("read_consultation_note", read_consultation_note, app_handle, Text{"patient"}, Text{"specialty"},
             Text{"episode"}, Text{"consultation"}, Text{"filename"}, vault);
}

}  // namespace detail

}  // namespace orvane::commands::specialties
