#pragma once
// The vault's time log (`_meta/time_tracking.json`): its records, exact
// written form and the commands that list, add and delete entries.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::time_tracking {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

enum class TimeScope { Private, Company, Person };

struct TimeEntry {
  std::string id;
  std::string date;
  std::uint32_t minutes = 0;
  TimeScope scope = TimeScope::Private;
  std::optional<std::string> company_name;
  std::optional<std::string> person_name;
  std::string note;
  std::uint64_t created_at = 0;
  bool operator==(const TimeEntry&) const = default;
};

std::string_view scope_name(TimeScope s);
ordered_json entry_json(const TimeEntry& e);
void to_json(ordered_json& j, const TimeEntry& e);
void to_json(nlohmann::json& j, const TimeEntry& e);

// {"entries": [...]} with two-space indentation and no final newline.
std::string time_log_text(const std::vector<TimeEntry>& entries);
// Strict reading: record keys given twice, missing required keys and values
// of the wrong type refuse the whole text, with their position.
std::expected<std::vector<TimeEntry>, std::string> parse_time_log(std::string_view text);

fs::path time_log_path(const fs::path& root);
Result<std::vector<TimeEntry>> read_time_entries(const fs::path& root);
Status write_time_entries(const fs::path& root, const std::vector<TimeEntry>& entries);

struct NewTimeEntry {
  std::string date;
  std::uint32_t minutes = 0;
  std::string scope;
  std::optional<std::string> company_name;
  std::optional<std::string> person_name;
  std::optional<std::string> note;
};
// Each a single read-change-write of the log under its lock.
Result<TimeEntry> add_time_entry_impl(const fs::path& root, const NewTimeEntry& n);
Status delete_time_entry_impl(const fs::path& root, const std::string& entry_id);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::time_tracking
