#include "modules/text/unicode.hpp"

#include <vector>

#include "modules/text/icu.hpp"

namespace orvane::modules::text {

namespace {

// UTF-16 of the text; bytes that are no UTF-8 become U+FFFD.
std::vector<UChar> utf16_of(std::string_view text) {
  std::vector<UChar> out(text.size() + 1);
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    lazy_icu::u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                                   static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
    return out;
  }
}

}  // namespace

std::string utf8_of(const UChar* text, std::size_t length) {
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
  std::vector<UChar> lower(in.size() + 1);
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = lazy_icu::u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), in.data(),
                                       static_cast<int32_t>(in.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      lower.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    return U_SUCCESS(err) ? utf8_of(lower.data(), static_cast<std::size_t>(n)) : std::string();
  }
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

}  // namespace orvane::modules::text
