#pragma once
// The to-do file of a person (`todo.md` in the person folder): its text rules,
// pure functions over the text, and the commands that read and rewrite it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/vault/vault.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::todos {

enum class SectionKind { Todo, Referral, Other };

struct OpenTodoItem {
  std::string patient_folder;
  std::string patient_name;
  std::string line;  // trimmed; the key by which the item is completed
  std::string text;
  std::optional<std::string> date;
  bool is_referral = false;
  bool operator==(const OpenTodoItem&) const = default;
};

// One item to complete; read from {patientFolder, line} or [folder, line].
struct BulkCompleteTarget {
  std::string patient_folder;
  std::string line;
  bool operator==(const BulkCompleteTarget&) const = default;
};

void to_json(nlohmann::ordered_json& j, const OpenTodoItem& item);
void to_json(nlohmann::json& j, const OpenTodoItem& item);
void from_json(const nlohmann::json& j, BulkCompleteTarget& t);

// The folder name up to the first " (", else the whole name.
std::string patient_display_name(std::string_view folder);
SectionKind classify_heading(std::string_view heading_text);
std::uint32_t count_section(std::string_view text, SectionKind wanted);
// Open "- [ ] " items of a report's to-do sections, texts trimmed, in order.
std::vector<std::string> extract_unchecked_items(std::string_view report);
std::vector<OpenTodoItem> parse_open_items(std::string_view text, std::string_view folder, std::string_view name);
std::string insert_quick_todo(std::string_view text, std::string_view line, std::string_view name);
std::string insert_referral_into_todo(std::string_view text, std::string_view line, std::string_view name);

// The report file name with every trailing ".md" removed.
std::string report_name(std::string_view filename);
// The text after a dated block of `items` is added; `existing` is none when
// the file does not exist. `items` must not be empty.
std::string append_report_block(const std::optional<std::string>& existing, std::string_view name,
                                std::string_view date, std::string_view report, std::string_view source,
                                const std::vector<std::string>& items);

// Marks open lines done, each target at most as often as it is counted; the
// new text, or none when no line changed.
struct Completed {
  std::string text;
  std::uint32_t changed = 0;
};
std::optional<Completed> mark_lines_done(std::string_view text, std::map<std::string, std::uint32_t> targets);

// The open items of one kind in a person's to-do file; 0 without a file.
Result<std::uint32_t> count_open(const std::filesystem::path& root, const modules::vault::PersonAddress& person,
                                 SectionKind kind);

// Open items of every person folder of the vault, folders in listing order;
// a folder that is a link leaving the vault is passed over.
Result<std::vector<OpenTodoItem>> scan_all_open_todos(const std::filesystem::path& root);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::todos

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<commands::todos::BulkCompleteTarget> {
  using R = commands::todos::BulkCompleteTarget;
  static constexpr std::string_view name = "BulkCompleteTarget";
  static constexpr auto fields = std::make_tuple(field("patientFolder", &R::patient_folder), field("line", &R::line));
};
}  // namespace orvane::modules::frontmatter
