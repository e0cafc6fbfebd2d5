#pragma once
// JSON text written straight from values: byte for byte what `json_text`
// gives (compact, UTF-8 kept, a string that is not valid UTF-8 with
// replacement characters), for text built without a document first.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::modules::text {

// How many of the 8 bytes at `p` come before the first control character,
// '"', '\\' or non-ASCII byte (8: none). Flags above the first may be false
// (borrows), the first never is.
unsigned json_plain_prefix(const char* p);

void append_json_string(std::string& out, std::string_view s);
void append_json(std::string& out, const nlohmann::json& v);
void append_json(std::string& out, const nlohmann::ordered_json& v);

}  // namespace orvane::modules::text
