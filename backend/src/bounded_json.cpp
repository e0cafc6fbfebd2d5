/*
 * Counts open brackets in one pass over the raw text, so nesting is judged before a parser builds
 * anything.
 */
#include "bounded_json.hpp"

namespace orvane::bounded_json {

std::string too_deep_message() {
  return "collections nest deeper than " + std::to_string(kMaxNesting) + " levels";
}

std::optional<std::string> nesting_error(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 128th open bracket passes, the 129th is refused.
      if (++depth > kMaxNesting) return too_deep_message();
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace orvane::bounded_json
