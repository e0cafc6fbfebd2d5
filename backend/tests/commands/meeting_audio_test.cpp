/*
 * Checks how a microphone recording and a system-audio recording become one stereo meeting file,
 * and how that file is split back into two mono tracks. The plain tests at the top cover the pure
 * parts: the lead correction, the ffmpeg arguments and the rule for deleting sources. The fixture
 * tests then run the two commands on generated tones, or on a shell script standing in for ffmpeg
 * when a failure has to be staged. A thread through them is that the source recordings go away
 * only after the mix has been measured and found long enough.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "commands/transcription.hpp"
#include "modules/transcription/audio_fixture.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/meeting.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace ct = commands::transcription;
namespace meeting = modules::transcription::meeting;
using test_support::AudioTest;

// A positive lead cuts that much off the start of the system track, so 250 ms becomes a trim from
// 0.250 s, and a negative lead delays the track instead. The limit of 30000 ms is inclusive on
// both sides; past it the lead counts as 0 and the shift is empty.
TEST(MeetingLead, ShiftsTheSystemTrackOrIgnoresAnImplausibleLead) {
  struct Case {
    std::int64_t lead;
    std::string shift;
  } cases[] = {
      {0, ""},
      {250, "atrim=start=0.250,asetpts=PTS-STARTPTS,"},
      {1500, "atrim=start=1.500,asetpts=PTS-STARTPTS,"},
      {-250, "adelay=delays=250:all=1,"},
      {30000, "atrim=start=30.000,asetpts=PTS-STARTPTS,"},
      {-30000, "adelay=delays=30000:all=1,"},
      {30001, ""},
      {-30001, ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) {
    // Stderr is captured per case because the warning is part of the contract: a lead inside the
    // limits must stay silent and one outside must log something.
    testing::internal::CaptureStderr();
    std::int64_t used = meeting::plausible_lead(c.lead);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(meeting::shift_filter(used), c.shift) << c.lead;
    EXPECT_EQ(log.empty(), c.lead >= -30000 && c.lead <= 30000) << c.lead;
  }
  // With no lead the graph has no shift step. The system track is padded with silence without end,
  // so the microphone track decides how long the mix is.
  EXPECT_EQ(meeting::filter_graph(0),
            "[0:a]aresample=48000,aformat=channel_layouts=mono[mic];[1:a]aresample=48000,aformat=channel_layouts=mono,"
            "apad[sys];[mic][sys]join=inputs=2:channel_layout=stereo[out]");
  // The argument counts matter to the fake ffmpeg scripts below, which write to arguments 17, 16
  // and 27 as output paths. Adding or removing an argument means changing those scripts too.
  EXPECT_EQ(meeting::mix_args("m", "s", 0, "o").size(), 17u);
  EXPECT_EQ(meeting::split_args("x", "l", "r").size(), 27u);
}

TEST(MeetingCheck, KeepsTheSourcesUnlessTheMixWasMeasuredLongEnough) {
  struct Case {
    std::optional<double> mic, sys, mix;
    bool remove;
  } cases[] = {
      {10, 10.5, 10.4, true},
      {10, 13, 10.5, false},   // more than 2 s short
      {10, 12, 10, true},      // exactly 2 s short
      {std::nullopt, 10, 10, true},
      {std::nullopt, std::nullopt, std::nullopt, false},  // nothing measured: keep
      {10, 10, std::nullopt, false},
      {std::nullopt, std::nullopt, 10, false},
  };
  // The mix is compared with the longest source that could be measured. For 13 s against 10.5 s
  // the gap is 2.5 s, so the sources stay; for 12 s against 10 s it is exactly 2 s, so they may
  // go.
  for (const auto& c : cases) EXPECT_EQ(meeting::judge_mix(c.mic, c.sys, c.mix).remove_sources, c.remove);
}

class MeetingAudio : public AudioTest {
 protected:
  // Writes a real tone into the temporary folder, since the commands refuse paths outside it.
  fs::path track(const std::string& name, double seconds, int rate) {
    fs::path p = temp_folder() / name;
    test_support::tone(p, seconds, rate);
    return p;
  }
  // Two takes that only fake ffmpeg scripts read.
  std::pair<fs::path, fs::path> placeholder_sources() {
    fs::path mic = temp_folder() / "orvane_recording_mic.webm";
    fs::path sys = temp_folder() / "orvane_recording_sys.wav";
    test_support::write_file(mic, "m");
    test_support::write_file(sys, "s");
    return {mic, sys};
  }
  std::string report(const fs::path& p) { return *modules::transcription::chunker::run_probe(app, p); }
};

// The 500 ms lead trims the 3.5 s system track to 3 s, the length of the microphone track. The mix
// is then about 0.5 s shorter than its longest source, within the 2 s allowed, so both sources are
// deleted.
TEST_F(MeetingAudio, MixesTwoTracksIntoStereoAndSplitsThemAgain) {
  fs::path mic = track("orvane_recording_mic.wav", 3, 48000);
  fs::path sys = track("orvane_recording_sys_system.wav", 3.5, 44100);
  auto mix = ct::mix_meeting_audio(app, mic.string(), sys.string(), 500);
  ASSERT_TRUE(mix) << mix.error().display();
  EXPECT_THAT(fs::path(*mix).filename().string(), testing::MatchesRegex("orvane_recording_[-0-9a-f]{36}_meeting\\.m4a"));
  std::string r = report(*mix);
  EXPECT_NE(r.find("aac"), std::string::npos) << r;
  EXPECT_NE(r.find("48000 Hz, stereo"), std::string::npos) << r;
  EXPECT_FALSE(fs::exists(mic));
  EXPECT_FALSE(fs::exists(sys));

  auto halves = ct::split_meeting_audio(app, *mix);
  ASSERT_TRUE(halves) << halves.error().display();
  EXPECT_EQ(halves->begin().key(), "localPath");
  std::string stem = fs::path(*mix).stem().string();
  // The microphone half is the local side and the system half the remote side; swapping the
  // suffixes would swap the speakers.
  EXPECT_EQ((*halves)["localPath"], (temp_folder() / (stem + "_micsplit.mp3")).string());
  EXPECT_EQ((*halves)["remotePath"], (temp_folder() / (stem + "_syssplit.mp3")).string());
  for (const char* k : {"localPath", "remotePath"}) {
    std::string half = report((*halves)[k].get<std::string>());
    EXPECT_NE(half.find("16000 Hz, mono"), std::string::npos) << half;
  }
  // Splitting keeps its input, unlike mixing.
  EXPECT_TRUE(fs::exists(*mix));
}

// The mix ends with the 1 s microphone track, about 5 s short of the system track. That still
// counts as success: the command returns the mix, but keeps the sources and logs why.
TEST_F(MeetingAudio, AMixMuchShorterThanItsLongestSourceKeepsBoth) {
  fs::path mic = track("orvane_recording_mic.wav", 1, 48000);
  fs::path sys = track("orvane_recording_sys.wav", 6, 48000);
  testing::internal::CaptureStderr();
  auto mix = ct::mix_meeting_audio(app, mic.string(), sys.string(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(mix) << mix.error().display();
  EXPECT_TRUE(fs::exists(mic) && fs::exists(sys));
  EXPECT_NE(log.find("but the longest input was 6.0s — keeping both source recordings"), std::string::npos) << log;
}

TEST_F(MeetingAudio, WhenNothingCanBeMeasuredTheSourcesStay) {
  // The script recognises the mixing call by its fifth argument and fails on the rest, so no
  // duration is known and the sources must survive a successful mix.
  auto [mic, sys] = placeholder_sources();
  // Mixes "successfully"; every probe and remux fails.
  fake_ffmpeg("if [ \"$5\" = -filter_complex ]; then echo mix > \"${17}\"; exit 0; fi; exit 1");
  auto mix = ct::mix_meeting_audio(app, mic.string(), sys.string(), 0);
  ASSERT_TRUE(mix) << mix.error().display();
  EXPECT_TRUE(fs::exists(mic) && fs::exists(sys));
}

TEST_F(MeetingAudio, FailuresLeaveNoOutputAndBothSources) {
  auto [mic, sys] = placeholder_sources();
  // Writing a partial output before failing makes the test prove that the command removes it.
  fake_ffmpeg("echo half > \"${17}\"; echo 'no encoder' >&2; exit 1");
  auto mix = ct::mix_meeting_audio(app, mic.string(), sys.string(), 0);
  ASSERT_FALSE(mix);
  EXPECT_EQ(mix.error().display(), "Transcription failed: Failed to merge meeting audio: ffmpeg exit Some(1): no encoder");
  // Comparing the whole folder listing catches any leftover, whatever its name.
  EXPECT_EQ(names_in(temp_folder()),
            (std::vector<std::string>{"instance.lock", "orvane_recording_mic.webm", "orvane_recording_sys.wav"}));

  fs::path fake_mix = temp_folder() / "orvane_recording_x_meeting.m4a";
  test_support::write_file(fake_mix, "x");
  // Arguments 16 and 27 are the two halves, and both partial files must be gone afterwards.
  fake_ffmpeg("echo half > \"${16}\"; echo half > \"${27}\"; echo 'split failed' >&2; exit 1");
  auto split = ct::split_meeting_audio(app, fake_mix.string());
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().display(), "Transcription failed: Failed to split meeting audio: ffmpeg exit Some(1): split failed");
  EXPECT_FALSE(fs::exists(temp_folder() / "orvane_recording_x_meeting_micsplit.mp3"));
  EXPECT_FALSE(fs::exists(temp_folder() / "orvane_recording_x_meeting_syssplit.mp3"));
}

TEST_F(MeetingAudio, PathsOutsideTheTemporaryFolderAreRefusedBeforeFfmpegRuns) {
  // The fake ffmpeg creates this file when it runs, so its absence at the end shows that both
  // refusals came first.
  fs::path log = tmp / "ran";
  fake_ffmpeg("touch '" + log.string() + "'");
  fs::path outside = tmp / "orvane_recording_mic.webm";
  test_support::write_file(outside, "m");
  fs::path sys = temp_folder() / "orvane_recording_sys.wav";
  test_support::write_file(sys, "s");
  auto mix = ct::mix_meeting_audio(app, outside.string(), sys.string(), 0);
  ASSERT_FALSE(mix);
  EXPECT_EQ(mix.error().text(), "Refused: path is not inside the temp directory");
  // This file is in the right folder but lacks the recording prefix, which is a separate check
  // with its own message.
  fs::path unprefixed = temp_folder() / "meeting.m4a";
  test_support::write_file(unprefixed, "x");
  auto split = ct::split_meeting_audio(app, unprefixed.string());
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().text(), "Refused: not a Orvane recording filename");
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace orvane
