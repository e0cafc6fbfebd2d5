#include "modules/cloud/redact.hpp"

#include <sodium.h>

#include <array>
#include <unordered_map>
#include <vector>

namespace orvane::modules::cloud {

namespace {

constexpr std::string_view kMask = "[REDACTED]";
// Shorter runs would mask ordinary words that a key happens to hold.
constexpr std::size_t kMinRun = 8;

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
        out.append(text.substr(i, 5)).append(kMask);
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

std::string base64(std::string_view bytes, int variant) {
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string percent_encoded(std::string_view key, bool lower) {
  const char* hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// The texts a key may stand in: itself and its encodings. Base64 of a longer
// text holding the key ("Bearer <key>", "user:<key>") spells the key's inner
// part in one of three ways, by where it starts among the 3-byte groups; the
// first and last few characters of each differ and are left to the run rule.
std::vector<std::string> forms_of(std::string_view key) {
  std::vector<std::string> forms{std::string(key), percent_encoded(key, false), percent_encoded(key, true)};
  for (std::size_t shift = 0; shift < 3; ++shift) {
    const std::string padded = std::string(shift, '\0') + std::string(key);
    for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_URLSAFE}) {
      std::string b = base64(padded, variant);
      // The characters that also encode the padding bytes are not the key's.
      forms.push_back(b.substr(std::min(b.size(), shift == 0 ? 0 : shift + 1)));
    }
  }
  return forms;
}

// Marks every run of kMinRun or more characters of `text` that also stands in
// one of `forms`.
void mark_runs(std::string_view text, const std::vector<std::string>& forms, std::vector<bool>& masked) {
  // Each kMinRun-character piece of the forms, with where it stands.
  std::unordered_map<std::string_view, std::vector<std::pair<std::size_t, std::size_t>>> pieces;
  for (std::size_t f = 0; f < forms.size(); ++f)
    for (std::size_t at = 0; at + kMinRun <= forms[f].size(); ++at)
      pieces[std::string_view(forms[f]).substr(at, kMinRun)].emplace_back(f, at);
  for (std::size_t i = 0; i + kMinRun <= text.size(); ++i) {
    auto hit = pieces.find(text.substr(i, kMinRun));
    if (hit == pieces.end()) continue;
    std::size_t longest = kMinRun;
    for (auto [f, at] : hit->second) {
      std::size_t n = kMinRun;
      while (i + n < text.size() && at + n < forms[f].size() && text[i + n] == forms[f][at + n]) ++n;
      longest = std::max(longest, n);
    }
    for (std::size_t k = i; k < i + longest; ++k) masked[k] = true;
  }
}

std::string mask_key(std::string_view text, std::string_view key) {
  if (key.size() < kMinRun || text.size() < kMinRun) return std::string(text);
  std::vector<bool> masked(text.size(), false);
  mark_runs(text, forms_of(key), masked);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!masked[i]) {
      out.push_back(text[i++]);
      continue;
    }
    out.append(kMask);
    while (i < text.size() && masked[i]) ++i;
  }
  return out;
}

}  // namespace

bool holds_key_shape(std::string_view text) {
  constexpr std::size_t kMinKeyBody = 20;
  for (std::size_t i = 0; i < text.size();) {
    if (!key_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && key_char(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    for (std::string_view prefix : {std::string_view("gsk_"), std::string_view("sk-")})
      if (token.starts_with(prefix) && token.size() >= prefix.size() + kMinKeyBody) return true;
    i = end;
  }
  return false;
}

std::string redact_secrets(std::string_view text, std::string_view key) {
  std::string out = redact_key_tokens(mask_key(text, key));
  for (std::string_view member : std::array<std::string_view, 4>{"litellm_key", "api_key", "apiKey", "authorization"})
    out = redact_json_value(std::move(out), member);
  return out;
}

}  // namespace orvane::modules::cloud
