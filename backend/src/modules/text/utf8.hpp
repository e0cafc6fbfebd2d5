#pragma once
// UTF-8 text: decoding, validation, and the Unicode White_Space set.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::modules::text {

// Length of the well-formed UTF-8 sequence at s[i], 0 when ill-formed
// (overlong forms and surrogates included).
std::size_t utf8_length_at(std::string_view s, std::size_t i);

bool valid_utf8(std::string_view s);

// The code point at byte offset `i`, advancing `i` past it; U+FFFD for an
// ill-formed byte, which is passed over alone.
char32_t next_code_point(std::string_view s, std::size_t& i);

// The text with every ill-formed byte replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view s);

// The Unicode White_Space set.
bool is_white_space(char32_t c);
// Bytes of the White_Space character at s[i], 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t i);

// White_Space removed at both ends, or at the start only.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);

// A text in double quotes, with quotes, backslashes, control characters and
// bytes that are not UTF-8 escaped: how log lines show names and paths.
std::string log_quoted(std::string_view s);

}  // namespace orvane::modules::text
