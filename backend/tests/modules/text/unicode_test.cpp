// Case folding and letters through ICU, which is opened on first use.
#include "modules/text/unicode.hpp"

#include <gtest/gtest.h>

namespace text = orvane::modules::text;

TEST(Unicode, LowerCasesTheWholeTextAsTheRootLocaleDoes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"ÄÖÜ Straße", "äöü straße"},
      {"İstanbul", "i\xCC\x87stanbul"},  // one letter becomes two
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},          // a final sigma at the end of each word
      {"ẞ Ǆ 東京 🙂", "ß ǆ 東京 🙂"},
      {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},  // bytes that are no text become U+FFFD
      {std::string(5000, 'X'), std::string(5000, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(text::to_lower(c.in), c.out) << c.in.substr(0, 40);
}

TEST(Unicode, LettersAndNumbersCountAsAlphanumeric) {
  struct Case {
    char32_t c;
    bool alnum;
  } cases[] = {{U'a', true}, {U'Ω', true}, {U'東', true}, {U'7', true}, {U'Ⅻ', true},
               {U'½', true}, {U' ', false}, {U'-', false}, {U'🙂', false}};
  for (const auto& c : cases) EXPECT_EQ(text::is_alphanumeric(c.c), c.alnum) << static_cast<int>(c.c);
}
