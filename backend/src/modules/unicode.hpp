#pragma once
// Unicode rules of the note slug and of leading white space, beside the
// store's UTF-8 and trimming helpers (modules::vault::vault_fs).

#include <string>
#include <string_view>

namespace orvane::modules::unicode {

// The code point at byte offset `i`, advancing `i` past it; U+FFFD for an
// ill-formed sequence.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Removes characters of the Unicode White_Space set at the start.
std::string_view trim_start(std::string_view text);

// Full Unicode lower-casing (one character may become several).
std::string to_lower(std::string_view text);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace orvane::modules::unicode
