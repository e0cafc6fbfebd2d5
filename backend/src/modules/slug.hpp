#pragma once
// Portable file-name stems of record names.

#include <string>
#include <string_view>

namespace orvane::modules::slug {

// Lower-case ASCII letters, digits and single "-", at most 80 bytes, common
// accented Latin letters spelled out; "untitled" when nothing survives.
std::string slugify(std::string_view text);

// The slug of a note title: Unicode lower case, letters and digits of any
// script kept, other runs become one "-" between kept runs; may be empty.
std::string note_slug(std::string_view title);

}  // namespace orvane::modules::slug
