/*
 * Runs two functions that turn free text into a hyphenated name over tables of inputs and exact
 * expected outputs. slugify ends in ASCII of at most 80 characters and answers "untitled" when
 * nothing usable is left, while note_slug keeps letters of other scripts and may answer an empty
 * string.
 */
#include "modules/slug.hpp"

#include <gtest/gtest.h>

using orvane::modules::slug::note_slug;
using orvane::modules::slug::slugify;

// With 79 letters, a space and "b" the whole slug would be 81 characters; a cut at 80 would end in
// the hyphen, so 79 letters are expected.
TEST(Slugify, Table) {
  struct Case {
    std::string input;
    std::string slug;
  } cases[] = {
      {"Hello, World!", "hello-world"},
      {"Café Noir", "cafe-noir"},
      {"Straße 12", "strasse-12"},
      {"Œuvre complète", "oeuvre-complete"},
      {"Ærø", "aero"},
      {"_notes_", "notes"},
      {"a - b", "a-b"},
      {"x€y", "x-y"},
      {"Þórr", "orr"},
      {"", "untitled"},
      {"!!!", "untitled"},
      {"---", "untitled"},
      {"ŁŁ", "untitled"},
      {"ABC", "abc"},
      {"Ç", "c"},
      {"ç", "c"},
      {"ÀÁÂÃÄÅ àáâãäå", "aaaaaa-aaaaaa"},
      {"ÈÉÊË ÌÍÎÏ ÑÒÓÔÕÖØ ÙÚÛÜÝ", "eeee-iiii-noooooo-uuuuy"},
      {"ý ÿ ñ ø", "y-y-n-o"},
      {"Ð×Þð÷þŸ", "untitled"},
      {"a\xD0\x96" "b", "a-b"},  // Cyrillic letter
      {"٣ digits", "digits"},    // Arabic-Indic digit is a separator
      {"tab\tand\nnewline", "tab-and-newline"},
      {"Acme B.V. (NL)", "acme-b-v-nl"},
      {std::string(85, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + " b", std::string(79, 'a')},
      {std::string(80, 'a') + "-", std::string(80, 'a')},
      {"\xff\xfe broken", "broken"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.input), c.slug) << testing::PrintToString(c.input);
}

// "x½y" stays in one piece because ½ counts as a number here.
TEST(NoteSlug, LowerCasedLettersAndDigitsJoinedByHyphens) {
  struct Case {
    const char* title;
    const char* slug;
  } cases[] = {
      {"Knee pain", "knee-pain"},
      {"Follow-up: Knee (left)", "follow-up-knee-left"},
      {"Ärztin Café", "ärztin-café"},
      {"--a--b--", "a-b"},
      {"!!!", ""},
      {"ΣΟΦΙΑ 3", "σοφια-3"},
      {"x½y", "x½y"},
      {"tab\tand\nline", "tab-and-line"},
  };
  for (const auto& c : cases) EXPECT_EQ(note_slug(c.title), c.slug) << c.title;
}
