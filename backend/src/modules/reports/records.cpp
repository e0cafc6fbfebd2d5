/*
 * Turns a status into its written name and YAML text into a report record, both by way of the
 * trait tables in the header.
 */
#include "modules/reports/records.hpp"

#include "modules/frontmatter/node.hpp"

namespace orvane::modules::reports {

std::string_view status_name(ReportStatus s) {
  for (const auto& [value, name] : frontmatter::EnumTraits<ReportStatus>::names)
    if (value == s) return name;
  // A value outside the table gives an empty name.
  return {};
}

ReportFrontmatter parse_report_frontmatter(std::string_view yaml) {
  auto node = frontmatter::parse_yaml(yaml);
  if (!node) return {};
  auto record = frontmatter::decode<ReportFrontmatter>(*node);
  return record ? std::move(*record) : ReportFrontmatter{};
}

}  // namespace orvane::modules::reports
