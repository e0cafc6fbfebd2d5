#include "shell/navigation.hpp"

#include "bridge/permissions.hpp"

namespace orvane::shell {

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(kAppOrigin) && (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

Navigation decide_navigation(const NavigationRequest& r) {
  if (is_app_uri(r.uri)) return r.new_window ? Navigation::Cancel : Navigation::Allow;
  // Other buttons and Alt/Meta clicks are left to the page; nothing opens.
  if (r.mouse_button > 1 || r.alt_or_meta) return Navigation::Cancel;
  return bridge::opener_url_allowed(r.uri) ? Navigation::HandOff : Navigation::Cancel;
}

}  // namespace orvane::shell
