#include "modules/slug.hpp"

#include <cstdint>

namespace orvane::modules::slug {

namespace {

constexpr std::size_t kMaxBytes = 80;

// Spelled-out forms of the Latin-1 letters U+00C0–U+00FF; null where a
// character is a separator.
constexpr const char* kLatin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",        // C0–CF
    nullptr, "N", "O", "O", "O", "O", "O", nullptr, "O", "U", "U", "U", "U", "Y", nullptr, "ss",  // D0–DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",        // E0–EF
    nullptr, "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", nullptr, "y",   // F0–FF
};

// Decodes one UTF-8 character at i; invalid bytes count as one character.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1 || i + len > s.size()) {
    ++i;
    return c < 0x80 ? c : 0xFFFD;
  }
  std::uint32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

std::string slugify(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_separator = false;
  auto take = [&](char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
      after_separator = false;
    } else if (!out.empty() && !after_separator) {
      out += '-';
      after_separator = true;
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp = next_code_point(text, i);
    const char* fold = nullptr;
    if (cp >= 0xC0 && cp <= 0xFF) fold = kLatin1[cp - 0xC0];
    else if (cp == 0x152) fold = "OE";
    else if (cp == 0x153) fold = "oe";
    if (fold) {
      for (const char* f = fold; *f; ++f) take(*f);
    } else {
      take(cp < 0x80 ? static_cast<char>(cp) : ' ');
    }
  }
  if (out.ends_with('-')) out.pop_back();
  if (out.size() > kMaxBytes) {
    out.resize(kMaxBytes);
    if (out.ends_with('-')) out.pop_back();
  }
  return out.empty() ? "untitled" : out;
}

}  // namespace orvane::modules::slug
