#pragma once
// Times as text, in local time.

#include <ctime>
#include <string>

namespace orvane::modules::text {

// Local broken-down time of a Unix time; false when it cannot be represented.
bool local_time(std::time_t t, std::tm& out);

// strftime into a string (empty when the result does not fit 64 bytes).
std::string format_time(const std::tm& tm, const char* pattern);

// Today's date, "YYYY-MM-DD", in local time.
std::string local_date_text();

}  // namespace orvane::modules::text
