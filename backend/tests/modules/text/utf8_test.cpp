/*
 * Checks UTF-8 handling on raw bytes: validation, replacement of ill-formed input, stepping
 * through code points and trimming of Unicode white space. Ill-formed bytes are ordinary input
 * here, not an error.
 */
#include "modules/text/utf8.hpp"

#include <gtest/gtest.h>

namespace text = orvane::modules::text;

// The ill-formed sequences in this table cost one U+FFFD per byte, so the three bytes of the
// surrogate become three replacements.
TEST(Utf8, ValidationAndReplacement) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string replaced;
  } cases[] = {
      {"plain ascii", true, "plain ascii"},
      {"Zoë – 東京 🙂", true, "Zoë – 東京 🙂"},
      {std::string(40, 'a') + "\xC3", false, std::string(40, 'a') + "\xEF\xBF\xBD"},  // after the ASCII fast path
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::valid_utf8(c.bytes), c.valid) << c.replaced;
    EXPECT_EQ(text::replace_invalid_utf8(c.bytes), c.replaced);
  }
  // The layout is é in bytes 0 and 1, the stray byte at 2 and the emoji in bytes 3 to 6. Each call
  // moves i past what it read, so the second call leaves it at 3 and the emoji is still decoded
  // whole.
  std::string s = "é\xFF\xF0\x9F\x99\x82";
  std::size_t i = 0;
  EXPECT_EQ(text::next_code_point(s, i), U'é');
  EXPECT_EQ(text::next_code_point(s, i), U'\uFFFD');
  EXPECT_EQ(i, 3u);  // an ill-formed byte is passed over alone
  EXPECT_EQ(text::next_code_point(s, i), U'\U0001F642');
  EXPECT_EQ(i, s.size());
}

// An ill-formed byte is not white space, so trimming stops at it and keeps it as it stands.
TEST(Utf8, TrimsTheWhiteSpaceSet) {
  struct Case {
    std::string in, both, start;
  } cases[] = {
      {"  a b  ", "a b", "a b  "},
      {"\t\n\v\f\r x \r\n", "x", "x \r\n"},
      {"\xC2\xA0\xE2\x80\x83x\xE3\x80\x80", "x", "x\xE3\x80\x80"},  // NBSP, EM SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // ZWSP is no White_Space
      {"x\xC2\x85", "x", "x\xC2\x85"},
      {" \xFF ", "\xFF", "\xFF "},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::trim(c.in), c.both) << c.in;
    EXPECT_EQ(text::trim_start(c.in), c.start) << c.in;
  }
}
