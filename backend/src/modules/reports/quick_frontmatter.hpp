#pragma once
// A quick reader of report front matter for the lists and the dossier, which
// read every report of a vault. It takes only the simple form the store itself
// writes (one "key: value" line per key, plain or simply quoted scalars) and
// says "not simple" for anything else, which then goes to the full reader.
// Where it answers, it answers exactly as the full reader would.

#include <optional>
#include <string_view>

#include "modules/reports/records.hpp"

namespace orvane::modules::reports {

std::optional<ReportFrontmatter> quick_report_frontmatter(std::string_view yaml);

// The same simple form read as a whole mapping (person records, case files).
std::optional<frontmatter::Node> quick_yaml_mapping(std::string_view yaml);

}  // namespace orvane::modules::reports
