#pragma once
// What the page may call of the shell's own facilities ("plugin:<facility>|<op>").

#include <string>
#include <string_view>

namespace orvane::bridge {

struct Caller {
  std::string window_label;  // "main" for the app's window (and the served page)
  bool app_origin = false;   // the document comes from the app's own assets
  bool served = false;       // a browser's page over `orvane serve`, not the window
};

// Allow-list lookup: granted only to windows matching "main" showing the app's own content;
// a served page is refused what would end the server under it.
bool facility_allowed(std::string_view op, const Caller& caller);

// The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_allowed(std::string_view url);

std::string acl_refusal(std::string_view op);

}  // namespace orvane::bridge
