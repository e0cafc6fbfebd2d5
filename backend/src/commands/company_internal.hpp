#pragma once
// What the organisation files and the organisation commands share.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/companies.hpp"
#include "error.hpp"
#include "modules/frontmatter/node.hpp"
#include "modules/vault/path_lock.hpp"

namespace orvane::commands::companies {

// The organisation list of one vault root, held for a whole read-modify-write
// (the person pass of a rename included). Nests within one thread.
class ListLock {
 public:
  explicit ListLock(const std::filesystem::path& root);

 private:
  modules::vault::PathLock lock_;
};

// One line on standard error.
void log_line(const std::string& line);

// In a file each department level takes its mapping and its `children` list,
// below the root mapping and the `departments` list; deeper trees would not
// read back, so they are never written.
inline constexpr std::size_t kMaxDepartmentLevels = (modules::frontmatter::kMaxNesting - 2) / 2;
OrvaneError too_deep(std::string_view company);
// Levels of the deepest department, 0 for none.
std::size_t department_levels(const std::vector<DepartmentNode>& roots);

}  // namespace orvane::commands::companies
