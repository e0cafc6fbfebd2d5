/*
 * Calls save_recording_to_vault directly, not through a command table, and checks both the
 * returned path and the files left on disk. The fixture splits the work in two: one helper writes
 * a source file into the temp folder, the other submits it under a fixed patient, episode and
 * specialty. Takes saved through it therefore land in one Recordings folder and compete for names
 * there. The cases cover naming, numbering, moving against copying, and refusals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/transcription.hpp"
#include "modules/transcription/audio_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace ct = commands::transcription;
using test_support::AudioTest;
using test_support::read_file;
using test_support::write_file;

class SaveRecording : public AudioTest {
 protected:
  fs::path vault = tmp / "vault";
  // On disk the order is patient, specialty, episode, while the request built in save lists the
  // episode before the specialty.
  fs::path recordings = vault / "Jan (1980-01-01)" / "Occupational Medicine" / "2025-03 Intake" / "Recordings";

  // The path depends only on the extension, so two m4a takes share one source file. Saving several
  // in a row works because each save moves the file away before the next one is written.
  fs::path temp_take(const std::string& ext = "m4a", std::string_view bytes = "audio") {
    fs::path p = temp_folder() / ("orvane_recording_take." + ext);
    write_file(p, bytes);
    return p;
  }
  Result<std::string> save(const fs::path& src, std::optional<std::string> target,
                           std::optional<std::string> transcript = std::nullopt) {
    return ct::save_recording_to_vault(app, {src.string(), "Jan (1980-01-01)", "2025-03 Intake",
                                             "Occupational Medicine", vault.string(), target, transcript});
  }
};

TEST_F(SaveRecording, MovesATemporaryTakeInWithItsTranscript) {
  fs::path src = temp_take();
  // The transcript is handed over with outer spaces and a line end, and is stored trimmed beside
  // the audio under the same stem.
  auto r = save(src, "202503140930 Consultation", "  Het gesprek.\n");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, (recordings / "202503140930 Consultation.m4a").string());
  EXPECT_EQ(read_file(*r), "audio");
  EXPECT_EQ(read_file(recordings / "202503140930 Consultation.txt"), "Het gesprek.");
  EXPECT_FALSE(fs::exists(src)) << "our temporary recording moved";
}

TEST_F(SaveRecording, NamesFromTargetsAndTheClock) {
  // The target's last extension gives way to the source's: "Report 2.final" from an m4a becomes
  // "Report 2.m4a". A leading dot starts no extension, so ".hidden" stays whole. A blank or absent
  // target takes a name from the clock, and a source without an extension is stored as webm.
  struct Case {
    std::optional<std::string> target;
    std::string src_ext;
    // The last pattern allows " (2)" because the case before it also takes a clock name: within
    // the same second the stem is already held, even though that file is an m4a.
    std::string want_regex;
  } cases[] = {
      {"Report 2.final", "m4a", "Report 2\\.m4a"},
      {".hidden", "m4a", "\\.hidden\\.m4a"},
      {"   ", "m4a", "[0-9]{8}_[0-9]{6}_recording\\.m4a"},
      {std::nullopt, "", "[0-9]{8}_[0-9]{6}_recording( \\(2\\))?\\.webm"},
  };
  for (const auto& c : cases) {
    fs::path src = temp_folder() / ("orvane_recording_x" + (c.src_ext.empty() ? "" : "." + c.src_ext));
    write_file(src, "a");
    auto r = save(src, c.target);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_THAT(fs::path(*r).filename().string(), testing::MatchesRegex(c.want_regex));
  }
}

TEST_F(SaveRecording, ASecondTakeUnderTheSameNameGetsANumberInsteadOfReplacingTheFirst) {
  ASSERT_TRUE(save(temp_take("m4a", "first"), "202503140930 Consultation", "een"));
  auto second = save(temp_take("m4a", "second"), "202503140930 Consultation", "twee");
  auto third = save(temp_take("m4a", "third"), "202503140930 Consultation");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(fs::path(*second).filename(), "202503140930 Consultation (2).m4a");
  EXPECT_EQ(fs::path(*third).filename(), "202503140930 Consultation (3).m4a");
  EXPECT_EQ(read_file(recordings / "202503140930 Consultation.m4a"), "first");
  EXPECT_EQ(read_file(recordings / "202503140930 Consultation.txt"), "een");
  EXPECT_EQ(read_file(recordings / "202503140930 Consultation (2).txt"), "twee");
  EXPECT_FALSE(fs::exists(recordings / "202503140930 Consultation (3).txt")) << "no transcript given";
}

TEST_F(SaveRecording, ATakeInAnotherFormatHoldsItsNameSoTranscriptsStayWithTheirTakes) {
  // No m4a has this name yet, but the stem is taken by the webm. If only full names were compared,
  // both takes would claim the same .txt.
  ASSERT_TRUE(save(temp_take("webm", "microphone"), "202503140930 Consultation"));
  auto meeting = save(temp_take("m4a", "meeting"), "202503140930 Consultation", "het gesprek");
  ASSERT_TRUE(meeting) << meeting.error().display();
  EXPECT_EQ(fs::path(*meeting).filename(), "202503140930 Consultation (2).m4a");
  EXPECT_EQ(read_file(recordings / "202503140930 Consultation (2).txt"), "het gesprek");
  EXPECT_FALSE(fs::exists(recordings / "202503140930 Consultation.txt")) << "the first take had no transcript";
  EXPECT_FALSE(fs::exists(recordings / "202503140930 Consultation.m4a"));
}

TEST_F(SaveRecording, AUsersFileOrAVaultRecordingIsCopiedAndLeft) {
  fs::path dropped = tmp / "dictaat.mp3";
  write_file(dropped, "user's");
  auto r = save(dropped, "Dictaat");
  ASSERT_TRUE(r);
  EXPECT_TRUE(fs::exists(dropped));
  // The stored recording saved again under its own name: nothing happens.
  auto again = save(*r, "Dictaat.mp3", "tekst");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *r);
  EXPECT_EQ(read_file(*r), "user's");
  EXPECT_FALSE(fs::exists(recordings / "Dictaat (2).mp3"));
  // Under another name it is copied, and the vault's copy stays.
  auto copy = save(*r, "Kopie");
  ASSERT_TRUE(copy);
  EXPECT_TRUE(fs::exists(*r));
}

TEST_F(SaveRecording, RefusesBadNamesAndMissingSourcesBeforeCreatingAnything) {
  fs::path src = temp_take();
  struct Case {
    ct::SaveRecording req;
    std::string display;
  } cases[] = {
      {{src.string(), "../x", "E", "S", vault.string(), {}, {}}, "Validation error: Patient name contains invalid path characters"},
      {{src.string(), "P", "", "S", vault.string(), {}, {}}, "Validation error: Episode name cannot be empty"},
      {{src.string(), "P", "E", "a/b", vault.string(), {}, {}}, "Validation error: Specialty contains invalid path characters"},
      {{src.string(), "P", "E", "S", (tmp / "a" / ".." / "v").string(), {}, {}},
       "Validation error: Vault path must not contain '..' components"},
      {{(tmp / "gone.webm").string(), "P", "E", "S", vault.string(), {}, {}},
       "File not found: Recording not found: " + (tmp / "gone.webm").string()},
      {{src.string(), "P", "E", "S", vault.string(), std::string("a/b"), {}},
       "Validation error: Filename contains invalid path characters"},
  };
  // Called without the fixture's helper, which would fix the patient, episode and specialty that
  // vary here.
  for (const auto& c : cases) {
    auto r = ct::save_recording_to_vault(app, c.req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.display);
  }
  // The target "a/b" would have produced this folder if its slash had been followed as a path.
  EXPECT_FALSE(fs::exists(vault / "P" / "S" / "E" / "Recordings" / "a")) << "nothing copied";
  // A successful save would have moved this take, so its presence shows that no refusal touched
  // the source.
  EXPECT_TRUE(fs::exists(src));
}

}  // namespace
}  // namespace orvane
