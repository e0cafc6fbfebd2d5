#pragma once
// Pieces shared by the store's source files.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/records.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault_fs.hpp"
#include "modules/text/time.hpp"

namespace orvane::modules::reports {
namespace vault_fs = vault::vault_fs;
using vault::PathLock;
}  // namespace orvane::modules::reports

namespace orvane::modules::reports::detail {

namespace fs = std::filesystem;

inline constexpr const char* kReportDirs[] = {"Reports", "reports"};
inline constexpr std::string_view kBadFileName = "Filename contains invalid path characters";

// "---\n" + serialised mapping + "---\n\n" + body; the serialiser's own
// opening fence, if any, stands in for ours.
std::string compose_serialised(std::string_view yaml, std::string_view body);

// The record from a report's whole text (all fields absent on any failure).
ReportFrontmatter report_frontmatter_of_text(std::string_view text);

using text::format_time;
using text::local_time;

}  // namespace orvane::modules::reports::detail
