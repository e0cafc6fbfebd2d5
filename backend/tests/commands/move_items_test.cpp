// Moves inside a person folder through the dispatcher: reports with their
// linked recordings, recordings, consultations and episodes.
#include <gtest/gtest.h>

#include "report_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Builds the arguments for moving a report out of one fixed place, patient P, "Occupational
// Medicine", episode E, so that each test names just what differs.
class Moves : public ReportCommandsTest {
 protected:
  // This is computed while the fixture is constructed, before SetUp runs, so root must already
  // have its value by then.
  fs::path p = root / "P";
  json move(const std::string& file, const std::string& to_episode, const std::string& to_specialty = "Lab") {
    return {{"patient", "P"},      {"fromSpecialty", "Occupational Medicine"}, {"fromEpisode", "E"},
            {"toSpecialty", to_specialty}, {"toEpisode", to_episode}, {"filename", file}};
  }
};

TEST_F(Moves, ReportTakesItsQuotedRecordingAndNamesItsNewPlace) {
  fs::path src = p / "Occupational Medicine/E";
  // The source folder is spelled "reports" in lower case and must still be found, while the
  // destination uses "Reports". Of the two recording lines the first one counts.
  spit(src / "reports/r.md", "---\r\nspecialty: Occupational Medicine\r\nepisode: E\r\nrecording: \"rec 1.webm\"\r\n"
                             "recording: other.webm\r\n---\r\nBody\r\n");
  spit(src / "Recordings/rec 1.webm", "audio");
  spit(src / "Recordings/rec 1.txt", "transcript");
  // The episode name holds a "#" and a ": ", which YAML would read as a comment and a mapping, so
  // the rewritten line has to quote it.
  json to = ok("move_report", move("r.md", "Hip #2: left"));
  fs::path dst = p / "Lab/Hip #2: left";
  EXPECT_EQ(to, (dst / "Reports/r.md").string());
  // The front matter comes out with plain newlines and a blank line after it, while the body keeps
  // its own line endings.
  EXPECT_EQ(slurp(dst / "Reports/r.md"),
            "---\nspecialty: Lab\nepisode: \"Hip #2: left\"\nrecording: \"rec 1.webm\"\nrecording: other.webm\n"
            "---\n\nBody\r\n");
  EXPECT_EQ(slurp(dst / "Recordings/rec 1.webm"), "audio");
  // The transcript is not named in the report, so it stays with the old episode.
  EXPECT_TRUE(fs::exists(src / "Recordings/rec 1.txt"));
  EXPECT_FALSE(fs::exists(src / "reports/r.md"));
  // The episode reads back its own name from the rewritten line.
  auto meta = ok("get_dossier_context", {{"patient", "P"}, {"specialty", "Lab"}, {"episode", "Hip #2: left"}});
  ASSERT_EQ(meta.size(), 1u);

  // Into the same episode: the linked recording's name is taken first.
  spit(dst / "Reports/s.md", report("recording: 'rec 1.webm'\n"));
  // Source and destination are now the same episode. The recording check comes before the check
  // for equal paths, so the clash over the recording is what gets reported.
  json same = move("s.md", "Hip #2: left");
  same["fromSpecialty"] = "Lab";
  same["fromEpisode"] = "Hip #2: left";
  EXPECT_TRUE(is_error(call("move_report", same), "ValidationError",
                       "A linked recording with the same name already exists at the destination: " +
                           (dst / "Recordings/rec 1.webm").string()));
  // The first recording line is empty and the second is not used in its place. With no linked
  // recording to check, the equal paths are reported.
  spit(dst / "Reports/t.md", report("recording:\nrecording: rec 1.webm\n"));
  same["filename"] = "t.md";
  EXPECT_TRUE(is_error(call("move_report", same), "ValidationError", "Source and destination are the same"));
}

// Each request breaks one rule: a taken name, a missing source, an empty or invalid name, or a
// move to the same specialty. The report must be unchanged after the whole series.
TEST_F(Moves, RefusalsComeBeforeAnyChange) {
  fs::path src = p / "Occupational Medicine/E";
  spit(src / "Reports/r.md", report("episode: E\n"));
  spit(p / "Lab/X/Reports/r.md", "taken");
  expect_refusals({
      {"move_report", move("r.md", "X"), "ValidationError",
       "An item with the same name already exists at the destination: " + (p / "Lab/X/Reports/r.md").string()},
      {"move_report", move("gone.md", "X"), "FileNotFound",
       "Source not found: " + (src / "Reports/gone.md").string()},
      {"move_report", move("r.md", ""), "ValidationError", "Destination episode cannot be empty"},
      {"move_report", json{{"patient", "P"}, {"fromSpecialty", "a/b"}, {"fromEpisode", "E"}, {"toSpecialty", "L"},
                           {"toEpisode", "X"}, {"filename", "r.md"}},
       "ValidationError", "Source specialty contains invalid path characters"},
      {"move_episode", json{{"patient", "P"}, {"toSpecialty", "Occupational Medicine"}, {"episode", "E"}},
       "ValidationError", "Source and destination specialty are the same"},
      {"move_consultation", json{{"patient", "P"}, {"fromSpecialty", "Occupational Medicine"}, {"fromEpisode", "E"},
                                 {"toSpecialty", "Lab"}, {"toEpisode", "X"}, {"consultation", ".."}},
       "ValidationError", "Consultation contains invalid path characters"},
      {"move_recording", json{{"patient", "P"}, {"fromSpecialty", "Occupational Medicine"}, {"fromEpisode", "E"},
                              {"toSpecialty", "Lab"}, {"toEpisode", "X"}, {"filename", "none.webm"}},
       "FileNotFound", "Source not found: " + (src / "Recordings/none.webm").string()},
  });
  EXPECT_EQ(slurp(src / "Reports/r.md"), report("episode: E\n"));
}

// The consultation and the recording leave the episode first, and then the rest of the episode
// moves. The first two replies are full paths, whereas move_episode answers with a path that
// starts at the patient folder.
TEST_F(Moves, EpisodesConsultationsAndRecordings) {
  fs::path src = p / "Occupational Medicine/E";
  spit(src / "Reports/r.md", report("specialty: Occupational Medicine\nepisode: E\n"));
  spit(src / "Consultation_2025-01-01/note.md", "n");
  spit(src / "Recordings/a.webm", "a");
  EXPECT_EQ(ok("move_consultation", {{"patient", "P"}, {"fromSpecialty", "Occupational Medicine"}, {"fromEpisode", "E"},
                                     {"toSpecialty", "Lab"}, {"toEpisode", "F"}, {"consultation", "Consultation_2025-01-01"}}),
            (p / "Lab/F/Consultation_2025-01-01").string());
  EXPECT_EQ(ok("move_recording", {{"patient", "P"}, {"fromSpecialty", "Occupational Medicine"}, {"fromEpisode", "E"},
                                  {"toSpecialty", "Lab"}, {"toEpisode", "F"}, {"filename", "a.webm"}}),
            (p / "Lab/F/Recordings/a.webm").string());
  // Without a source specialty the primary one is the source.
  EXPECT_EQ(ok("move_episode", {{"patient", "P"}, {"toSpecialty", "Psychology"}, {"episode", "E"}}),
            "P/Psychology/E");
  // Moving an episode rewrites the specialty inside its reports; the episode line stays because
  // the name did not change.
  EXPECT_EQ(slurp(p / "Psychology/E/Reports/r.md"), report("specialty: Psychology\nepisode: E\n"));
}

// A rewrite or a recording rename that fails puts the item back with its bytes.
TEST_F(Moves, AFailedStepPutsTheItemBack) {
  fs::path src = p / "Occupational Medicine/E";
  // Windows line endings make a restored original distinguishable from a rewritten copy, whose
  // front matter would have plain newlines.
  std::string text = "---\r\nspecialty: Occupational Medicine\r\nepisode: E\r\nrecording: a.webm\r\n---\r\n\r\nA\r\n";
  spit(src / "Reports/r.md", text);
  spit(src / "Reports/s.md", report("specialty: Occupational Medicine\n"));
  spit(src / "Recordings/a.webm", "a");
  // The destination folder has to exist before it can be frozen.
  fs::create_directories(p / "Lab/F/Recordings");
  {
    // While this folder is frozen the recording cannot be moved into it, though the report can
    // still reach its own folder. The inner block ends the freeze before the next step.
    Frozen recordings(p / "Lab/F/Recordings");
    if (!recordings.held()) GTEST_SKIP() << "the immutable flag cannot be set here";
    auto r = call("move_report", move("r.md", "F"));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value["type"], "RenameError");
    EXPECT_TRUE(r.value["message"].get<std::string>().starts_with("Failed to move linked recording ")) << r.value;
  }
  // The report must be back with its old bytes, not with the front matter written for the new
  // place.
  EXPECT_EQ(slurp(src / "Reports/r.md"), text);
  EXPECT_FALSE(fs::exists(p / "Lab/F/Reports/r.md"));
  EXPECT_TRUE(fs::exists(src / "Recordings/a.webm"));
  {
    // Freezing one report inside the episode makes its rewrite fail, so the move as a whole has to
    // be undone.
    Frozen report(src / "Reports/s.md");
    auto r = call("move_episode", {{"patient", "P"}, {"fromSpecialty", "Occupational Medicine"},
                                   {"toSpecialty", "Lab"}, {"episode", "E"}});
    ASSERT_FALSE(r.ok);
  }
  // The other report must also have its old text, whether or not it was rewritten before the
  // failure.
  EXPECT_EQ(slurp(src / "Reports/r.md"), text);
  EXPECT_FALSE(fs::exists(p / "Lab/E"));
}

}  // namespace
