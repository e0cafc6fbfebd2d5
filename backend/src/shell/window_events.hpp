#pragma once
// The window's drag-and-drop events as the page receives them: positions in
// physical pixels of the web view, paths of the dropped files.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::shell {

inline constexpr const char* kDragEnter = "drag-enter";  // {paths, position}
inline constexpr const char* kDragOver = "drag-over";    // {position}
inline constexpr const char* kDragDrop = "drag-drop";    // {paths, position}
inline constexpr const char* kDragLeave = "drag-leave";  // null

inline nlohmann::json drop_position(int x, int y) { return {{"x", x}, {"y", y}}; }
inline nlohmann::json drop_payload(const std::vector<std::string>& paths, nlohmann::json position) {
  return {{"paths", paths}, {"position", std::move(position)}};
}

}  // namespace orvane::shell
