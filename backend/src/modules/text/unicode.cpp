/*
 * Lower-cases and classifies text through the lazily loaded ICU functions. to_lower converts UTF-8
 * to UTF-16, maps it and converts back with utf8_of, while the two predicates query properties of
 * a single code point. An ICU error yields empty text.
 */
#include "modules/text/unicode.hpp"

#include <vector>

#include "modules/text/icu.hpp"

namespace orvane::modules::text {

namespace {

// UTF-16 of the text; bytes that are no UTF-8 become U+FFFD.
std::vector<UChar> utf16_of(std::string_view text) {
  // The byte count is a sufficient guess: no UTF-8 sequence yields more UTF-16 units than it has
  // bytes.
  auto out = uchars_of(text.size(), [&](UChar* dest, int32_t capacity, UErrorCode* err) {
    int32_t n = 0;
    lazy_icu::u_strFromUTF8WithSub(dest, capacity, &n, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                                   nullptr, err);
    return n;
  });
  return out ? std::move(*out) : std::vector<UChar>();
}

}  // namespace

std::string utf8_of(const UChar* text, std::size_t length) {
  // A UTF-16 unit needs at most 3 bytes, and a surrogate pair 4 for its two units; one more leaves
  // room for the terminator.
  std::string out(length * 3 + 1, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  lazy_icu::u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text, static_cast<int32_t>(length),
                               0xFFFD, nullptr, &err);
  out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string to_lower(std::string_view text) {
  std::vector<UChar> in = utf16_of(text);
  // Lowering may lengthen the text: three U+0130 become six units, overflow the buffer of four,
  // and uchars_of calls again with seven.
  auto lower = uchars_of(in.size(), [&](UChar* dest, int32_t capacity, UErrorCode* err) {
    return lazy_icu::u_strToLower(dest, capacity, in.data(), static_cast<int32_t>(in.size()), "", err);
  });
  return lower ? utf8_of(lower->data(), lower->size()) : std::string();
}

bool is_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (lazy_icu::u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  switch (lazy_icu::u_charType(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

bool is_hidden_or_line_break(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  // Of category So, yet as blank as a space that is none.
  if (cp == 0x2800) return true;
  // Neither test covers the other: U+3164 is default-ignorable but a letter, U+0600 a format
  // character but not ignorable.
  if (lazy_icu::u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  switch (lazy_icu::u_charType(cp)) {
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return false;
  }
}

}  // namespace orvane::modules::text
