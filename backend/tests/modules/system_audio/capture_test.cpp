/*
 * Checks sound capture in three settings: the WAV writer and the gap arithmetic on their own, the
 * start and stop commands with no sound server to reach, and real recordings against a test
 * daemon. A start fills the capture slot in the test's SystemAudioState and a stop empties it, so
 * each test that records pairs the two on the same state. The file is read only after the stop or
 * the writer's finalize, because the sizes in its header have to be in place by then.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

#include "commands/system_audio.hpp"
#include "modules/system_audio/capture.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/audio_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace sa = modules::system_audio;
namespace csa = commands::system_audio;
using test_support::AudioTest;
using test_support::EnvVar;
using test_support::read_file;

// Each byte passes through unsigned char so that values from 0x80 up are not sign-extended, and
// the top byte is widened before its shift so that it cannot run into the sign bit of an int.
// Bytes 44 AC 00 00 give 0xAC44, which is 44100. The caller makes sure that at + 3 lies inside the
// string.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
// Reads from a fixed 44-byte header onward. The index counts single samples, not frames: in a
// stereo file i = 4 is bytes 52 and 53, the left sample of the third frame.
std::int16_t sample_at(const std::string& wav, std::size_t i) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(wav[44 + 2 * i]) |
                                   static_cast<unsigned char>(wav[45 + 2 * i]) << 8);
}

class CaptureWriter : public AudioTest {};

TEST_F(CaptureWriter, ConvertsSamplesAndTracksThePeak) {
  // Floats are scaled by 32767, clamped and cut toward zero: 0.5 gives 16383.5 and so 16383, and
  // -0.00002 gives about -0.66 and so 0. The peak is taken before the clamp, which is why 1.5
  // stays 1.5. NaN is written as 0 and leaves the peak alone.
  struct FloatCase {
    float in;
    std::int16_t out;
    float peak;
  } floats[] = {{1.5f, 32767, 1.5f}, {-1.0f, -32767, 1.0f}, {0.5f, 16383, 0.5f}, {-0.00002f, 0, 0.00002f},
                {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f}};
  for (const auto& c : floats) {
    fs::path p = tmp / "f.wav";
    // The writer refuses a path that already exists, so the file of the previous round has to go
    // first.
    fs::remove(p);
    sa::SharedWriter w;
    w.writer.emplace(*sa::WavWriter::create(p, 1, 48000));
    w.write_f32(std::vector<float>{c.in});
    ASSERT_TRUE(w.writer->finalize());
    EXPECT_EQ(sample_at(read_file(p), 0), c.out) << c.in;
    EXPECT_FLOAT_EQ(w.peak, c.peak) << c.in;
    EXPECT_EQ(w.samples, 1u);
  }
  fs::path p = tmp / "i.wav";
  sa::SharedWriter w;
  w.writer.emplace(*sa::WavWriter::create(p, 2, 44100));
  w.write_i16(std::vector<std::int16_t>{0, 0, 0, 0});
  EXPECT_EQ(w.peak, 0.0f) << "silence";
  // The lowest 16-bit value counts as full scale and is stored unchanged, unlike -1.0f above,
  // which becomes -32767. The sample count runs over both channels: three stereo frames make 6.
  w.write_i16(std::vector<std::int16_t>{-32768, 100});
  EXPECT_FLOAT_EQ(w.peak, 1.0f);
  EXPECT_EQ(w.samples, 6u);
  ASSERT_TRUE(w.writer->finalize());
  std::string wav = read_file(p);
  // Six samples of two bytes make 12 bytes of data. The size at byte 4 leaves out the first 8
  // bytes of the file, hence 36 + 12; byte 22 holds the channels, byte 24 the rate and byte 40 the
  // data size.
  ASSERT_EQ(wav.size(), 44u + 12);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(wav, 4), 36u + 12);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_EQ(static_cast<unsigned char>(wav[22]), 2u);
  EXPECT_EQ(le32(wav, 40), 12u);
  EXPECT_EQ(sample_at(wav, 4), -32768);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Never over something already there.
  EXPECT_FALSE(sa::WavWriter::create(p, 1, 8000).has_value());
}

TEST(CaptureClock, SilenceFillsWhatFellBehindTheClockBeyondTheSlack) {
  // The gap is due - written - arriving, and it is filled whole once it exceeds the slack: 200000
  // - 150000 - 4410 = 45590. A gap of exactly 11025 still counts as on time. In the first row due
  // is smaller than arriving, so the unsigned subtraction must not be allowed to wrap.
  struct Case {
    std::uint64_t due, written, arriving, slack, missing;
  } cases[] = {
      {0, 0, 4410, 11025, 0},             // ahead of the clock
      {4410, 0, 4410, 11025, 0},          // on time
      {15435, 0, 4410, 11025, 0},         // behind by the slack exactly
      {66150, 0, 4410, 11025, 61740},     // the first samples 1.5 s late
      {200000, 150000, 4410, 11025, 45590},  // a gap later on
      {200000, 195000, 4410, 11025, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sa::frames_missing(c.due, c.written, c.arriving, c.slack), c.missing) << c.due << " " << c.written;
}

class NoSoundServer : public AudioTest {
 protected:
  // Base class members are built first, so tmp already exists when this path is put together.
  // Nothing listens on that socket.
  EnvVar server{"PULSE_SERVER", "unix:" + (tmp / "no-such-socket").string()};
  SystemAudioState state;
};

TEST_F(NoSoundServer, SupportSaysWhyAndCaptureFailsWithAnEmptySlot) {
  auto support = csa::system_audio_support();
  EXPECT_EQ(support.dump(),
            R"({"supported":false,"reason":"Meeting recording needs a PulseAudio-compatible sound server (none reachable)."})");
  auto start = csa::start_system_audio_capture(state);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().kind(), ErrorKind::TranscriptionError);
  // A start that fails must leave the slot empty; otherwise the stop below would find a capture
  // that never ran instead of giving the validation error.
  EXPECT_FALSE(state.capture.has_value());
  auto stop = csa::stop_system_audio_capture(state);
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().display(), "Validation error: No system-audio capture is running.");
}

// These run under tests/system_audio/run_sound_server_test.sh, which starts a
// PulseAudio daemon with two null sinks ("test" s16le stereo 44.1 kHz, the
// default, and "testf" float32le mono 48 kHz).
class SoundServer : public AudioTest {
 protected:
  SystemAudioState state;
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so without the variable no sink is
    // changed and no capture is tried.
    if (!std::getenv("ORVANE_SOUND_SERVER_TEST")) GTEST_SKIP() << "needs the test sound server";
  }
  // A failed assertion returns from this helper only; the calling test goes on with its failure
  // recorded. The message tells a program that could not be run from one that ran and exited with
  // an error.
  static void pactl(const std::vector<std::string>& args) {
    auto r = platform::run_program("/usr/bin/pactl", args);
    ASSERT_TRUE(r && r->code == 0) << (r ? r->err : r.error());
  }
  // Captures while `paplay` plays `tone` (or nothing); the stop's answer.
  nlohmann::ordered_json capture(const std::optional<fs::path>& tone) {
    // ASSERT macros need a function returning void, so failures are recorded with EXPECT and a
    // null JSON value is returned, which callers test with is_null().
    auto started = csa::start_system_audio_capture(state);
    EXPECT_TRUE(started) << started.error().display();
    if (!started) return {};
    if (tone) {
      // This waits for paplay to exit, so the stop below comes after the tone has been handed
      // over.
      auto played = platform::run_program("/usr/bin/paplay", {tone->string()});
      EXPECT_TRUE(played && played->code == 0) << (played ? played->err : played.error());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    auto stopped = csa::stop_system_audio_capture(state);
    EXPECT_TRUE(stopped) << stopped.error().display();
    if (!stopped) return {};
    // Both answers must describe the same capture, since a caller may keep either one.
    EXPECT_EQ((*stopped)["path"], (*started)["path"]);
    EXPECT_EQ((*stopped)["startedAtEpochMs"], (*started)["startedAtEpochMs"]);
    return *stopped;
  }
};

TEST_F(SoundServer, SupportAnswersFromAQuickConnection) {
  EXPECT_EQ(csa::system_audio_support().dump(), R"({"supported":true,"reason":null})");
}

TEST_F(SoundServer, RecordsWhatTheDefaultOutputPlaysInItsFormat) {
  fs::path tone = tmp / "tone.wav";
  test_support::tone(tone, 1.0, 44100);  // lavfi sine: amplitude 1/8
  struct Case {
    const char* sink;
    unsigned channels, rate;
  } cases[] = {{"test", 2, 44100}, {"testf", 1, 48000}};
  for (const auto& c : cases) {
    // The capture follows whichever sink is the default, so the switch has to come before the
    // start.
    pactl({"set-default-sink", c.sink});
    auto stopped = capture(tone);
    ASSERT_FALSE(stopped.is_null()) << c.sink;
    EXPECT_NEAR(stopped["peak"].get<double>(), 0.125, 0.01) << c.sink;
    fs::path wav = stopped["path"].get<std::string>();
    EXPECT_EQ(wav.parent_path(), temp_folder());
    EXPECT_TRUE(wav.filename().string().starts_with("orvane_recording_"));
    EXPECT_TRUE(wav.filename().string().ends_with("_system.wav"));
    std::string bytes = read_file(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[22]), c.channels) << c.sink;
    EXPECT_EQ(le32(bytes, 24), c.rate) << c.sink;
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << "sizes filled in";
    // The report must name 16-bit PCM for both sinks, so the float samples of the second one are
    // converted on the way into the file.
    auto report = modules::transcription::chunker::run_probe(app, wav);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("pcm_s16le"), std::string::npos) << *report;
  }
  // The default sink belongs to the daemon and outlives this test; the placement test further down
  // counts on stereo at 44.1 kHz.
  pactl({"set-default-sink", "test"});
}

TEST_F(SoundServer, ASoundSitsInTheRecordingWhereItWasPlayed) {
  // A tone played after a pause, on the default sink (s16le stereo 44.1 kHz).
  fs::path tone = tmp / "tone.wav";
  test_support::tone(tone, 0.5, 44100);
  auto started = csa::start_system_audio_capture(state);
  ASSERT_TRUE(started) << started.error().display();
  const auto start = (*started)["startedAtEpochMs"].get<std::int64_t>();
  // If this pause were missing from the file, the tone would sit near its beginning and the lower
  // bound below would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Both readings are epoch milliseconds like startedAtEpochMs, so subtracting start turns them
  // into positions in the recording.
  const auto play = static_cast<std::int64_t>(sa::now_epoch_ms());
  auto played = platform::run_program("/usr/bin/paplay", {tone.string()});
  const auto heard = static_cast<std::int64_t>(sa::now_epoch_ms());
  ASSERT_TRUE(played && played->code == 0) << (played ? played->err : played.error());
  auto stopped = csa::stop_system_audio_capture(state);
  ASSERT_TRUE(stopped) << stopped.error().display();
  std::string wav = read_file((*stopped)["path"].get<std::string>());
  // Where the tone (amplitude 1/8) begins and ends in the file, in ms.
  const std::size_t count = (wav.size() - 44) / 2;
  std::optional<std::size_t> first, last;
  // An amplitude of 1/8 is about 4096 in 16-bit samples, so a threshold of 2000 is reached in
  // every cycle of the tone but not by silence. The first and last hits bracket the tone.
  for (std::size_t i = 0; i < count; ++i)
    if (std::abs(sample_at(wav, i)) > 2000) {
      if (!first) first = i;
      last = i;
    }
  ASSERT_TRUE(first) << "the tone is in the recording";
  // Halving the index turns interleaved stereo samples into frames: sample 132300 is frame 66150,
  // which is 1500 ms at 44100 frames a second.
  auto at_ms = [](std::size_t i) { return static_cast<std::int64_t>(i / 2 * 1000 / 44100); };
  // Not before it was played, and over before paplay had played it out.
  EXPECT_GE(at_ms(*first), play - start - 50) << "played at " << play - start << " ms, over at " << heard - start;
  // The end has a wider margin than the beginning, 400 ms against 50.
  EXPECT_LE(at_ms(*last), heard - start + 400) << "played at " << play - start << " ms, over at " << heard - start;
}

TEST_F(SoundServer, SilenceHasAPeakOfZero) {
  auto stopped = capture(std::nullopt);
  ASSERT_FALSE(stopped.is_null());
  // The comparison is exact because silent samples are zeros, with no noise to allow for.
  EXPECT_EQ(stopped["peak"].get<double>(), 0.0);
}

TEST_F(SoundServer, OneCaptureAtATime) {
  auto first = csa::start_system_audio_capture(state);
  ASSERT_TRUE(first) << first.error().display();
  auto second = csa::start_system_audio_capture(state);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "Validation error: A system-audio capture is already running.");
  // The refused second start must not have disturbed the first capture, which still stops
  // normally.
  ASSERT_TRUE(csa::stop_system_audio_capture(state));
  EXPECT_FALSE(state.capture.has_value());
  // A third name here would mean that the refused start had created a file before it was turned
  // away.
  EXPECT_EQ(names_in(temp_folder()).size(), 2u) << "the lock and the one capture";
}

}  // namespace
}  // namespace orvane
