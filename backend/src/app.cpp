/*
 * Picks the application data folder from the override, XDG_DATA_HOME or HOME, in that order,
 * without creating it.
 */
#include "app.hpp"

#include <cstdlib>

#include "orvane_config.hpp"

namespace orvane {

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  if (state_->data_dir_override) return *state_->data_dir_override;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME counts as unset, as the XDG specification asks.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / config::kIdentifier;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail(OrvaneError::app_data("neither XDG_DATA_HOME nor HOME is set"));
  return std::filesystem::path(home) / ".local" / "share" / config::kIdentifier;
}

}  // namespace orvane
