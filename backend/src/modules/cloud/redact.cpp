#include "modules/cloud/redact.hpp"

#include <array>

namespace orvane::modules::cloud {

namespace {

bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string redact_key_tokens(std::string_view text) {
  constexpr std::string_view prefix = "sk-";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with(prefix)) {
      std::size_t end = i;
      while (end < text.size() && key_char(text[end])) ++end;
      if (end - i > 8) {
        out.append(text.substr(i, 5)).append("[REDACTED]");
        i = end;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Values end at the first quote: escapes are not read, so an escaped quote
// cuts the value short and leaves its tail in the text.
std::string redact_json_value(std::string text, std::string_view key) {
  std::string quoted(1, '"');
  quoted.append(key).push_back('"');
  std::size_t from = 0;
  while ((from = text.find(quoted, from)) != std::string::npos) {
    const std::size_t after = from + quoted.size();
    std::size_t open = std::string::npos;
    if (text.compare(after, 2, ":\"") == 0) open = after + 1;
    else if (text.compare(after, 3, ": \"") == 0) open = after + 2;
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) {
      from = after;
      continue;
    }
    constexpr std::string_view masked = ": \"[REDACTED]\"";
    text.replace(after, close + 1 - after, masked);
    from = after + masked.size();
  }
  return text;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
  std::string out = redact_key_tokens(text);
  for (std::string_view key : std::array<std::string_view, 4>{"litellm_key", "api_key", "apiKey", "authorization"})
    out = redact_json_value(std::move(out), key);
  return out;
}

}  // namespace orvane::modules::cloud
