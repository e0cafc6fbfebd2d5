#pragma once
// Text split into lines, for the line-based formats the app reads.

#include <string_view>
#include <vector>

namespace orvane::modules::text {

// Split at line feeds with a trailing CR dropped; a final line feed starts no
// further line. The views point into `t`.
inline std::vector<std::string_view> lines_of(std::string_view t) {
  std::vector<std::string_view> out;
  while (!t.empty()) {
    auto nl = t.find('\n');
    std::string_view line = t.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    t.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace orvane::modules::text
