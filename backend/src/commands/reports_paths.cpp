/*
 * Decides which folder a command works in and which names may become a single part of a path. An
 * absent or empty vault path leads to the configured default, and without one to "reports" under
 * the app's data folder.
 */
#include "commands/reports_paths.hpp"

namespace orvane::commands::reports {

Status validate_path_segment(std::string_view value, std::string_view label) {
  if (value.empty()) return fail(OrvaneError::validation(std::string(label) + " cannot be empty"));
  // "." alone names the parent folder itself: deleting the person "." would
  // delete the vault. Control characters make names no listing shows right.
  bool bad = value == "." || value.find("..") != std::string_view::npos ||
             value.find_first_of("/\\") != std::string_view::npos;
  // Unsigned, so that UTF-8 bytes such as 0xC3 do not turn negative and count as control
  // characters.
  for (unsigned char c : value) bad = bad || c < 0x20 || c == 0x7f;
  if (bad) return fail(OrvaneError::validation(std::string(label) + " contains invalid path characters"));
  return {};
}

Result<std::filesystem::path> default_vault(const AppHandle& app) {
  if (app.state().default_vault) return *app.state().default_vault;
  auto data = app.app_data_dir();
  if (!data) return fail(data.error());
  return *data / "reports";
}

Result<std::filesystem::path> get_reports_dir(const AppHandle& app, const std::optional<std::string>& vault_path) {
  if (!vault_path || vault_path->empty()) return default_vault(app);
  // Compares whole components: "/a/../b" is refused, while "/a/b..c" passes.
  for (const auto& part : std::filesystem::path(*vault_path))
    if (part == "..") return fail(OrvaneError::validation("Vault path must not contain '..' components"));
  return std::filesystem::path(*vault_path);
}

}  // namespace orvane::commands::reports
