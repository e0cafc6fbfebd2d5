#pragma once
// ICU's C functions, opened on first use: the command line starts without
// mapping ICU and its data, and only the commands that case-fold or convert
// a charset load it. Call them as text::lazy_icu::u_strToLower(...).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "platform/lazy_library.hpp"

namespace orvane::modules::text::lazy_icu {

inline constexpr const char* kLibIcuUc = "libicuuc.so." U_ICU_VERSION_SHORT;

ORVANE_LAZY_FN_RENAMED(kLibIcuUc, u_strFromUTF8WithSub)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, u_strToUTF8WithSub)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, u_strToLower)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, u_hasBinaryProperty)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, u_charType)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, ucnv_open)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, ucnv_close)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, ucnv_setToUCallBack)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, ucnv_toUChars)
ORVANE_LAZY_FN_RENAMED(kLibIcuUc, ucnv_cbToUWriteUChars)

}  // namespace orvane::modules::text::lazy_icu

namespace orvane::modules::text {

// UTF-8 of ICU's UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf8_of(const UChar* text, std::size_t length);

// The UTF-16 text an ICU call writes: `write(dest, capacity, err)` gives the
// length the text needs, and is called again with room for that when `guess`
// was short. None when ICU reports an error.
template <class Write>
std::optional<std::vector<UChar>> uchars_of(std::size_t guess, Write write) {
  std::vector<UChar> out(guess + 1);
  for (;;) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = write(out.data(), static_cast<int32_t>(out.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    if (U_FAILURE(err)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}

}  // namespace orvane::modules::text
