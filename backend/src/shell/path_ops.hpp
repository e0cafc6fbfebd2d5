#pragma once
// Path text operations the page uses to build paths before opening them
// (POSIX rules: "/" separates, a leading "/" makes a path absolute).

#include <string>
#include <vector>

namespace orvane::shell::path_ops {

std::string normalize(const std::string& p);  // "." for an empty result
std::string join(const std::vector<std::string>& parts);
std::string dirname(const std::string& p);
std::string basename(const std::string& p, const std::string& ext = "");
std::string extname(const std::string& p);
bool is_absolute(const std::string& p);

}  // namespace orvane::shell::path_ops
