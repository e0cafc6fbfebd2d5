#pragma once
// The health record of one episode (`tracking.json` in the episode folder):
// its records and exact written form, the checks of its fields, and the
// commands that read and change it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::tracking {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct TrackingEntry {
  std::string id;
  std::string date;
  std::optional<std::string> time;
  std::string kind;
  std::string title;
  std::string detail;
  std::optional<std::string> report_path;
  std::vector<std::string> attachments;
  ordered_json data;  // null when none; object keys in byte order
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  bool operator==(const TrackingEntry&) const = default;
};

struct Medication {
  std::string id;
  std::string name;
  std::string dose;
  std::string purpose;
  std::string note;
  bool operator==(const Medication&) const = default;
};

struct TrackingFile {
  std::vector<TrackingEntry> entries;
  std::vector<Medication> medications;
  std::optional<std::string> medications_confirmed_at;
  bool operator==(const TrackingFile&) const = default;
};

// Every key written, none as null, in the records' order.
ordered_json entry_json(const TrackingEntry& e);
ordered_json medication_json(const Medication& m);
ordered_json tracking_file_json(const TrackingFile& f);
void to_json(ordered_json& j, const TrackingEntry& e);
void to_json(ordered_json& j, const Medication& m);
void to_json(ordered_json& j, const TrackingFile& f);
void to_json(nlohmann::json& j, const TrackingEntry& e);
void to_json(nlohmann::json& j, const TrackingFile& f);
// The bridge's reading of a medication row (id and name required).
void from_json(const nlohmann::json& j, Medication& m);

// `data` as stored: every object's keys in ascending byte order.
ordered_json sorted_keys(const nlohmann::json& value);

// The file's text: two-space indentation, UTF-8 unescaped, no final newline.
std::string tracking_text(const TrackingFile& f);
// Strict reading of the text: record keys given twice, a missing required key
// or a value of the wrong type refuse the whole text, with its position.
std::expected<TrackingFile, std::string> parse_tracking_text(std::string_view text);

// Parses a JSON text whose root object and the objects of the lists under
// `record_lists` are records: a key repeated in one of them is refused. The
// objects' positions (their closing brace) serve the caller's messages.
struct RecordJson {
  ordered_json value;
  std::string_view text;
  // " at line L column C" of the object that is the `ordinal`-th (0-based) to
  // open in the text.
  std::string at(std::size_t ordinal) const;
};
std::expected<RecordJson, std::string> parse_record_json(std::string_view text,
                                                         std::initializer_list<std::string_view> record_lists);
// Objects in a JSON value, itself included.
std::size_t count_objects(const ordered_json& v);

// "invalid type: <what the value is>, expected <expected>".
std::string invalid_type(const ordered_json& v, std::string_view expected);

// Reads the fields of one record object; the first failure is kept in
// `error`, ending with the object's position when a document is given.
class RecordFields {
 public:
  RecordFields(const ordered_json& o, const RecordJson* doc, std::size_t ordinal)
      : o_(o), doc_(doc), ordinal_(ordinal) {}

  std::string where() const { return doc_ ? doc_->at(ordinal_) : std::string(); }
  const ordered_json* find(std::string_view key) const;

  bool text(std::string_view key, std::string& out, bool required);
  bool optional_text(std::string_view key, std::optional<std::string>& out);  // absent or null: none
  bool u64(std::string_view key, std::uint64_t& out);
  bool u32(std::string_view key, std::uint32_t& out);
  bool texts(std::string_view key, std::vector<std::string>& out);  // absent: empty
  // A required text that must be one of `names`; its index.
  bool choice(std::string_view key, std::initializer_list<std::string_view> names, std::size_t& index);
  bool refuse(std::string message);

  std::string error;

 private:
  bool missing(std::string_view key);
  bool wrong(const ordered_json& v, std::string_view expected);

  const ordered_json& o_;
  const RecordJson* doc_;
  std::size_t ordinal_;
};

Result<fs::path> episode_dir(const fs::path& root, const std::string& person, const std::string& domain,
                             const std::string& episode);
Result<TrackingFile> read_tracking_file(const fs::path& episode_folder);
Status write_tracking_file(const fs::path& episode_folder, const TrackingFile& f);

Status validate_date(std::string_view text);
Result<std::optional<std::string>> validate_time(const std::optional<std::string>& text);
Status validate_kind_and_title(std::string_view kind, std::string_view title);

struct NewEntry {
  std::string date;
  std::optional<std::string> time;
  std::string kind;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> report_path;
  std::optional<nlohmann::json> data;
};
struct EntryUpdate {
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<std::string> title;
  std::optional<std::string> detail;
  std::optional<std::string> report_path;
  std::optional<std::vector<std::string>> attachments;
  std::optional<nlohmann::json> data;
};

// Each a single read-change-write of the episode's file under its lock.
Result<TrackingEntry> add_tracking_entry_impl(const fs::path& episode_folder, const NewEntry& e);
Result<TrackingEntry> update_tracking_entry_impl(const fs::path& episode_folder, const std::string& entry_id,
                                                 const EntryUpdate& u);
Status delete_tracking_entry_impl(const fs::path& episode_folder, const std::string& entry_id);
Result<TrackingFile> set_medication_list_impl(const fs::path& episode_folder, std::vector<Medication> medications,
                                              const std::string& confirmed_at);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::tracking
