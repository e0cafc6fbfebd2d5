#pragma once
// Cases of one person: the case files under `<person>/_cases`, the links of
// episodes to a case (the `case_id` of their metadata) and the case context.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/reports/records.hpp"
#include "modules/reports/storage.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::cases {

namespace fs = std::filesystem;
using modules::frontmatter::Node;
using modules::reports::EpisodeMetadata;

struct CaseDefinition {
  std::string id;
  std::string label;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::optional<std::string> notes;
  std::map<std::string, Node> extra;  // keys the record does not define, kept as read
  bool operator==(const CaseDefinition&) const = default;
};

// The shape of the dossier's context items.
using CaseContextItem = modules::reports::DossierContextItem;

void to_json(nlohmann::json& j, const CaseDefinition& c);
void to_json(nlohmann::ordered_json& j, const CaseDefinition& c);

std::uint64_t now_timestamp();

// `<root>/<person>/_cases` of an existing person folder.
Result<fs::path> resolve_cases_dir(const fs::path& root, const modules::vault::PersonAddress& person, bool create);
Result<std::optional<CaseDefinition>> read_case_definition(const fs::path& cases_dir, const std::string& case_id);
Status write_case_definition(const fs::path& cases_dir, const CaseDefinition& c);
void apply_case_update(CaseDefinition& c, const std::optional<std::string>& label,
                       const std::optional<std::string>& notes);
// Clears the case from every episode of the person that names it. Fails when
// a folder cannot be listed, or naming the episodes whose file could not be
// rewritten (the others are unlinked all the same).
Status unlink_all_episodes_for_case(const fs::path& person_dir, const std::string& case_id);

void collect_files_from_dir(const fs::path& dir, const std::string& specialty, const std::string& episode,
                            const std::optional<std::string>& sub_folder, std::vector<CaseContextItem>& items);

void register_commands(bridge::CommandTable& table);

namespace detail {
void register_link_commands(bridge::CommandTable& table);
}

}  // namespace orvane::commands::cases

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<commands::cases::CaseDefinition> {
  using R = commands::cases::CaseDefinition;
  static constexpr std::string_view name = "CaseDefinition";
  static constexpr bool positional = false;
  static constexpr auto extra = &R::extra;
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("label", &R::label), field("createdAt", &R::created_at),
                      field("updatedAt", &R::updated_at), field("notes", &R::notes));
};
}  // namespace orvane::modules::frontmatter
