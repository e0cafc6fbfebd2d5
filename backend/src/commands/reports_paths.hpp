#pragma once
// The vault root of a command and the check of every name that becomes one
// path segment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "error.hpp"

namespace orvane::commands::reports {

// Refuses an empty value ("<label> cannot be empty") and one holding "..",
// "/", "\", NUL or another control character, or that is exactly "."
// ("<label> contains invalid path characters"). Nothing is trimmed.
Status validate_path_segment(std::string_view value, std::string_view label);

// A non-empty vault path as given (refused when a component is ".."); else
// the `--vault` folder when set, else "<application data folder>/reports".
// Nothing is created or checked on disk.
Result<std::filesystem::path> get_reports_dir(const AppHandle& app, const std::optional<std::string>& vault_path);

// The default vault alone (`--vault`, else the application data folder's
// "reports").
Result<std::filesystem::path> default_vault(const AppHandle& app);

}  // namespace orvane::commands::reports
