#pragma once
// Unicode properties and case mapping (ICU).

#include <string>
#include <string_view>

namespace orvane::modules::text {

// Full Unicode lower-casing (one character may become several).
std::string to_lower(std::string_view text);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace orvane::modules::text
