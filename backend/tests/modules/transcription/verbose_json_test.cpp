/*
 * Parses verbose JSON transcription bodies given as strings and compares the resulting text and
 * segments, then checks the way back from a transcript to JSON. Bodies that cannot be used must
 * fail with an error that tells broken JSON from a missing text.
 */
#include <gtest/gtest.h>

#include "modules/transcription/verbose_json.hpp"

namespace orvane {
namespace {

namespace mt = modules::transcription;
using mt::TranscriptSegment;

TEST(VerboseJson, ReadsSegmentsSpeakersAndWords) {
  // Segment text is trimmed, but the top-level text and the speaker are kept as they came. A start
  // that is not a number becomes 0 and a text that is not a string becomes empty.
  struct Case {
    const char* name;
    const char* body;
    std::string text;
    // In the joined words, "a" and " b" make one segment of A from 0 to 2. The blank word of B is
    // dropped, so B ends at 3, not 4, and A speaking again opens a new segment.
    std::vector<TranscriptSegment> segments;
  } cases[] = {
      {"text kept untrimmed, no segments", R"({"text":" hallo ","segments":[]})", " hallo ", {}},
      {"segment fields", R"({"text":"t","segments":[{"start":1,"end":2.5,"speaker_id":"A","text":"  hoi "}]})", "t",
       {{1.0, 2.5, "A", "hoi"}}},
      {"blank speaker_id does not fall back", R"({"text":"t","segments":[{"speaker_id":"","speaker":"B","text":"x"}]})",
       "t", {{0, 0, std::nullopt, "x"}}},
      {"speaker when speaker_id is not a string",
       R"({"text":"t","segments":[{"speaker_id":3,"speaker":" B ","start":"9","text":7}]})", "t",
       {{0, 0, " B ", ""}}},
      {"words joined per speaker",
       R"({"text":"t","words":[{"word":"a","start":0,"end":1,"speaker_id":"A"},{"word":" b","start":1,"end":2,"speaker_id":"A"},
          {"word":"c","start":2,"end":3,"speaker_id":"B"},{"word":"  ","start":3,"end":4,"speaker_id":"B"},
          {"word":"d","start":4,"end":5,"speaker_id":"A"}]})",
       "t", {{0, 2, "A", "a b"}, {2, 3, "B", "c"}, {4, 5, "A", "d"}}},
      {"words without speakers give no segments",
       R"({"text":"t","words":[{"word":"a","start":0,"end":1},{"word":"b","start":1,"end":2}]})", "t", {}},
      {"segments win over words",
       R"({"text":"t","segments":[{"text":"s"}],"words":[{"word":"w","speaker_id":"A"}]})", "t", {{0, 0, std::nullopt, "s"}}},
  };
  for (const auto& c : cases) {
    auto t = mt::verbose_json::parse_verbose_json(c.body);
    ASSERT_TRUE(t.has_value()) << c.name << ": " << t.error().display();
    EXPECT_EQ(t->text, c.text) << c.name;
    EXPECT_EQ(t->segments, c.segments) << c.name;
  }
}

TEST(VerboseJson, RefusesBodiesWithoutText) {
  auto bad = mt::verbose_json::parse_verbose_json("<html>");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::ParseError);
  EXPECT_TRUE(bad.error().text().starts_with("Failed to parse JSON: ")) << bad.error().text();
  // These are valid JSON, so the error differs from the one above; a text of the wrong type and a
  // top-level array count as having no text.
  for (const char* body : {R"({"segments":[]})", R"({"text":3})", "[]"}) {
    auto r = mt::verbose_json::parse_verbose_json(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().display(), "Transcription failed: Transcription response did not contain 'text' field.");
  }
}

TEST(VerboseJson, TranscriptJsonHasItsKeysInOrderAndNullSpeakers) {
  mt::Transcript t{"x", {{1.5, 2, std::nullopt, "a"}, {2, 3, "S1", "b"}}};
  // The ordered type keeps the keys as they were inserted; the default JSON type would sort them
  // and put segments before text.
  EXPECT_EQ(nlohmann::ordered_json(t).dump(),
            R"({"text":"x","segments":[{"start":1.5,"end":2.0,"speaker":null,"text":"a"},)"
            R"({"start":2.0,"end":3.0,"speaker":"S1","text":"b"}]})");
}

}  // namespace
}  // namespace orvane
