/*
 * Decodes, trims, lower-cases and classifies Unicode text through ICU. Decoding and trimming share
 * `next`, which reports ill-formed bytes as a negative value.
 */
#include "modules/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvane::modules::unicode {

namespace {

// Code point at byte offset i (advanced past it); negative when ill-formed.
UChar32 next(std::string_view s, std::size_t& i) {
  UChar32 c;
  auto len = static_cast<int32_t>(s.size());
  auto pos = static_cast<int32_t>(i);
  // Moves on by at least one byte even when ill-formed, so loops end; `i` must be below the size
  // on entry.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, len, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = next(text, i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    UChar32 c = next(text, i);
    // Ill-formed bytes count as text and are kept, hence the cut at `at`, not `i`.
    if (c < 0 || !u_isUWhiteSpace(c)) return text.substr(at);
  }
  return {};
}

std::string to_lower(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the system language: "I" always becomes "i".
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

}  // namespace orvane::modules::unicode
