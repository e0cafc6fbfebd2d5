/*
 * Validates, decodes, trims and quotes UTF-8 held in byte strings. utf8_length_at decides what a
 * well-formed sequence is, and the decoder, validator, repair and log quoting all build on it.
 * Malformed input is consumed one byte at a time, so loops always advance.
 */
#include "modules/text/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orvane::modules::text {

// Needs i < s.size(). Gives the sequence's length, 1 to 4, or 0 when it is malformed or cut off.
std::size_t utf8_length_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = s.size() - i;
  // Tests the bound first, so a sequence truncated at the end is refused without reading past it.
  auto cont = [&](std::size_t k) { return k < n && (b(i + k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = b(i + 1);
    // Below 0x90 would be an overlong form of a code point under U+10000; after F4, above 0x8F
    // would exceed U+10FFFF.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    // Runs of ASCII, 32 bytes at a time: the common case of report text.
    if (i + 32 <= n) {
      std::uint64_t w[4];
      std::memcpy(w, s.data() + i, 32);
      // One high bit anywhere in the 32 bytes survives the OR and sends the block to the slower
      // path.
      if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0) {
        i += 32;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t k = utf8_length_at(s, i);
    if (k == 0) return false;
    i += k;
  }
  return true;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  std::size_t len = utf8_length_at(s, i);
  auto c = static_cast<unsigned char>(s[i]);
  if (len == 0) {
    ++i;
    return U'\uFFFD';
  }
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3
  // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

std::string replace_invalid_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t k = utf8_length_at(s, i);
    if (k == 0) {
      // One U+FFFD per bad byte: a cut-off E2 82 becomes two.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, k);
      i += k;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t white_space_at(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return is_white_space(c) ? 1 : 0;
  std::size_t at = i;
  char32_t cp = next_code_point(s, at);
  return at - i > 1 && is_white_space(cp) ? at - i : 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size())
    if (std::size_t k = white_space_at(s, a)) a += k;
    else break;
  return s.substr(a);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  std::size_t e = s.size();
  while (e > 0) {
    // Back to the start of the last character, then test it whole.
    std::size_t i = e - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && e - i < 4) --i;
    // The space must reach exactly to e. For a space followed by a stray 0x80, i lands on the
    // space, but its length 1 is not 2, so both bytes stay.
    if (white_space_at(s.substr(0, e), i) != e - i) break;
    e = i;
  }
  return s.substr(0, e);
}

std::string log_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = utf8_length_at(s, i);
    // Raw bytes are written as \xff, which keeps them distinct from a real U+FFFD in the text.
    if (len == 0) {
      static constexpr char hex[] = "0123456789abcdef";
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      ++i;
      continue;
    }
    std::size_t at = i;
    char32_t c = next_code_point(s, at);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

}  // namespace orvane::modules::text
