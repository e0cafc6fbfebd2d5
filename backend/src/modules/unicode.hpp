#pragma once
// Unicode text rules shared by the commands: White_Space trimming, full
// lower-casing, and UTF-8 validity of names read from the file system.

#include <string>
#include <string_view>

namespace orvane::modules::unicode {

bool is_valid_utf8(std::string_view text);

// The code point at byte offset `i`, advancing `i` past it; U+FFFD for an
// ill-formed sequence.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Ill-formed sequences replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Trims characters of the Unicode White_Space set at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// Full Unicode lower-casing (one character may become several).
std::string to_lower(std::string_view text);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace orvane::modules::unicode
