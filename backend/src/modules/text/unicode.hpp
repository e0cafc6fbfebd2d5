#pragma once
// Unicode properties and case mapping (ICU).

#include <string>
#include <string_view>

namespace orvane::modules::text {

// Full Unicode lower-casing (one character may become several).
std::string to_lower(std::string_view text);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// What a reader of a name cannot see or that breaks its line: default-ignorable
// code points, format characters (Cf), the line and paragraph separators
// (Zl, Zp) and the braille blank (U+2800, a symbol that draws nothing).
bool is_hidden_or_line_break(char32_t c);

}  // namespace orvane::modules::text
