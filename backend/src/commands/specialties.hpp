#pragma once
// The vault's specialty list, specialty and consultation folders, uploads and
// consultation notes.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bridge/args.hpp"
#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/text/time.hpp"
#include "modules/vault/grants.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::specialties {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

inline constexpr std::string_view kFallbackSpecialty = modules::vault::kDefaultSpecialty;

struct SpecialtyDefinition {
  std::string name;
  std::string icon;
  bool has_episodes = false;
  bool always_create = false;
  std::optional<std::string> system_prompt;
  bool is_primary = false;
  std::map<std::string, ordered_json> extra;  // keys the entry does not define, kept as read
};

struct SpecialtiesList {
  std::vector<SpecialtyDefinition> specialties;
  std::map<std::string, ordered_json> extra;
};

// Reading rules of one entry and of the whole list; the error is the reader's text.
std::expected<SpecialtyDefinition, std::string> read_specialty(const ordered_json& j);
std::expected<SpecialtiesList, std::string> read_specialties_list(const ordered_json& j);
// Parses the text of `specialties.json`; a known key given twice is refused.
std::expected<SpecialtiesList, std::string> parse_specialties_list(std::string_view text);

ordered_json specialty_json(const SpecialtyDefinition& s);
ordered_json specialties_list_json(const SpecialtiesList& list);
// The written form: two-space indent, no final line break. ParseError on failure.
Result<std::string> write_specialties_text(const SpecialtiesList& list);

SpecialtiesList get_default_specialties();
// Marks the primary entry of a list read from the file (see get_primary_specialty).
void mark_primary(std::vector<SpecialtyDefinition>& entries);
// The specialty of a command given none. Reads `_meta/specialties.json` of the
// resolved vault root anew at each call and never fails.
std::string get_primary_specialty(const fs::path& vault_root);

fs::path specialties_file(const fs::path& vault_root);
// The vault's entries as read from the file (unmarked), or the defaults when
// the file cannot be queried. A broken file is an error, never the defaults.
Result<std::vector<SpecialtyDefinition>> vault_specialties(const fs::path& vault_root);

// The folder of an existing person and specialty folder.
Result<fs::path> resolve_specialty_dir(const AppHandle& app, const modules::vault::SpecialtyAddress& at,
                                       const std::optional<std::string>& vault_path);
// A consultation folder of an episode, its names checked ("Consultation").
Result<modules::vault::FileAddress> consultation_of(const std::string& patient, const std::string& specialty,
                                                    const std::string& episode, const std::string& consultation);

// Copies the source, the file held since it was checked, into the folder as
// "<date>_<name>", or with a counter when taken; the target is created
// exclusively. Returns the stored name.
Result<std::string> store_uploaded_file(const fs::path& target_dir, const modules::vault::CheckedPath& source,
                                        std::string_view fallback_name);

// Consultation notes.
struct ConsultationNote {
  std::string title;
  std::string content;
  std::string created;
  std::string updated;
};
void to_json(nlohmann::json& j, const ConsultationNote& n);
void to_json(nlohmann::ordered_json& j, const ConsultationNote& n);

// Line reader of one front-matter key.
std::optional<std::string> parse_note_frontmatter_field(std::string_view text, std::string_view key);
// The header fields as the YAML reader gives them; the line reader only when
// the YAML does not parse.
std::optional<std::string> read_note_field(std::string_view text, std::string_view key);
std::string strip_note_frontmatter(std::string_view text);

Result<std::string> save_consultation_note(const AppHandle& app, const std::string& patient,
                                           const std::string& specialty, const std::string& episode,
                                           const std::string& consultation, const std::string& filename,
                                           const std::string& title, const std::string& content,
                                           const std::optional<std::string>& vault_path);
Result<ConsultationNote> read_consultation_note(const AppHandle& app, const std::string& patient,
                                                const std::string& specialty, const std::string& episode,
                                                const std::string& consultation, const std::string& filename,
                                                const std::optional<std::string>& vault_path);

using modules::text::local_date_text;

void register_commands(bridge::CommandTable& table);

namespace detail {
// Registration of the folder, upload and note commands (their own files).
void register_folder_commands(bridge::CommandTable& table);
void register_note_commands(bridge::CommandTable& table);
}  // namespace detail

}  // namespace orvane::commands::specialties

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<commands::specialties::ConsultationNote> {
  using N = commands::specialties::ConsultationNote;
  static constexpr std::string_view name = "ConsultationNote";
  static constexpr auto fields = std::make_tuple(field("title", &N::title), field("content", &N::content),
                                                 field("created", &N::created), field("updated", &N::updated));
};
}  // namespace orvane::modules::frontmatter

namespace orvane::bridge {
template <>
struct ArgReader<commands::specialties::SpecialtyDefinition> {
  static std::expected<commands::specialties::SpecialtyDefinition, std::string> read(const json& v) {
    return commands::specialties::read_specialty(nlohmann::ordered_json(v));
  }
};
}  // namespace orvane::bridge
