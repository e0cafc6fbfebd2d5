#pragma once
// What the window does with a navigation: the page stays on the app's own
// origin; links to the web, mail and phone go to the default application.

#include <string_view>

namespace orvane::shell {

inline constexpr std::string_view kAppScheme = "orvane";
inline constexpr std::string_view kAppOrigin = "orvane://localhost";
inline constexpr std::string_view kIndexUri = "orvane://localhost/index.html";

// A document or frame served from the app's own assets.
bool is_app_uri(std::string_view uri);

enum class Navigation { Allow, Cancel, HandOff };

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;   // a "_blank" target, or a Ctrl/Shift click the engine turns into one
  unsigned mouse_button = 0; // 0: not a mouse click
  bool alt_or_meta = false;
};

Navigation decide_navigation(const NavigationRequest& r);

}  // namespace orvane::shell
