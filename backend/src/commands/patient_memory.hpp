#pragma once
// A person's patient memory: the approved text in `_memory.md` and the one
// pending proposal in `_memory_pending.json`, both inside the person folder.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "modules/frontmatter/codec.hpp"

namespace orvane::bridge {
class CommandTable;
}

namespace orvane::commands::patient_memory {

using OptText = std::optional<std::string>;

inline constexpr std::string_view kMemoryFile = "_memory.md";
inline constexpr std::string_view kPendingFile = "_memory_pending.json";

struct MemoryProposal {
  std::string status;
  std::string source_specialty;
  std::string source_episode;
  std::string source_report;
  std::string report_date;
  std::string company_name;
  std::string proposed;
  OptText error;
  double updated_at = 0;
  OptText module;
  OptText prompt_hash;
  OptText model_profile;
  bool operator==(const MemoryProposal&) const = default;
};

// A stored proposal with the person folder it belongs to.
struct MemoryProposalItem {
  std::string patient;
  MemoryProposal proposal;
  bool operator==(const MemoryProposalItem&) const = default;
};

void to_json(nlohmann::ordered_json& j, const MemoryProposal& p);
void to_json(nlohmann::json& j, const MemoryProposal& p);
void to_json(nlohmann::ordered_json& j, const MemoryProposalItem& item);
void to_json(nlohmann::json& j, const MemoryProposalItem& item);

// The file's text: two-space indent, no line break at the end.
std::string pending_file_text(const MemoryProposal& p);
// The file's text read back; a key given twice is refused. The reader's text.
std::expected<MemoryProposal, std::string> parse_pending_file(std::string_view text);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::patient_memory

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<commands::patient_memory::MemoryProposal> {
  using R = commands::patient_memory::MemoryProposal;
  static constexpr std::string_view name = "MemoryProposal";
  static constexpr auto fields = std::make_tuple(
      field("status", &R::status), field("source_specialty", &R::source_specialty),
      field("source_episode", &R::source_episode), field("source_report", &R::source_report),
      field("report_date", &R::report_date), field("company_name", &R::company_name, FieldMode::Default),
      field("proposed", &R::proposed, FieldMode::Default), field("error", &R::error, FieldMode::Nullable),
      field("updated_at", &R::updated_at, FieldMode::Default), field("module", &R::module),
      field("prompt_hash", &R::prompt_hash), field("model_profile", &R::model_profile));
};
}  // namespace orvane::modules::frontmatter

namespace orvane::bridge {
template <>
struct ArgReader<commands::patient_memory::MemoryProposal> {
  static std::expected<commands::patient_memory::MemoryProposal, std::string> read(const json& v);
};
}  // namespace orvane::bridge
