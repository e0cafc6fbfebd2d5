/*
 * Turns clock time into local text with localtime_r and strftime; local_date_text chains the other
 * two functions, starting from a zeroed tm.
 */
#include "modules/text/time.hpp"

namespace orvane::modules::text {

bool local_time(std::time_t t, std::tm& out) { return ::localtime_r(&t, &out) != nullptr; }

std::string format_time(const std::tm& tm, const char* pattern) {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string local_date_text() {
  std::tm tm{};
  local_time(std::time(nullptr), tm);
  return format_time(tm, "%Y-%m-%d");
}

}  // namespace orvane::modules::text
