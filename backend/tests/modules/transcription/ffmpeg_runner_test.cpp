/*
 * Exercises the code that runs ffmpeg to probe, split and convert audio. Most tests install a
 * shell script in place of ffmpeg, which fixes its exit code, output and timing; the others use
 * the real program on generated files. The scripts tell a probe from a remux or a cut by the
 * position of its arguments, so a change in the order of a command line has to be matched here.
 * Each fake replaces the one before it and must be installed before the call it is meant for.
 * Several tests also list folders afterwards to see which files were left.
 */
#include <gtest/gtest.h>

#include <optional>

#include "modules/transcription/audio_fixture.hpp"
#include "modules/transcription/chunker.hpp"
#include "modules/transcription/normalize.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace mt = modules::transcription;
using test_support::AudioTest;
using test_support::read_file;
using test_support::write_file;

TEST(HeaderDuration, ReadsTheFirstDurationLine) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 128 kb/s", 83.45},
      {"Duration: 01:00:00.00,", 3600.0},
      {"Duration: N/A, start: 0", std::nullopt},
      {"Duration: n/a", std::nullopt},
      {"Duration: 00:00:01.00, x\n  Duration: 00:00:09.00,", 1.0},
      {"Duration: 1:2:3:4,", std::nullopt},
      {"Duration: 00:01,", std::nullopt},
      {"no duration here", std::nullopt},
      {"Duration:  1 :00:1e1,", 3610.0},      // hours trimmed, exponent allowed
      {"Duration: 00: 01:00.0,", std::nullopt},  // minutes taken as they stand
      {"Duration: 00:00:00.00,", 0.0},
  };
  for (const auto& c : cases) {
    auto got = mt::chunker::parse_header_duration(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
  }
}

// The check is case-sensitive, as "WAV" shows, so a caller has to lower the extension before
// asking.
TEST(KeptFormats, AreTheSixCompressedOrPcmOnes) {
  for (const char* e : {"opus", "flac", "ogg", "oga", "wav", "mp3"}) EXPECT_TRUE(mt::normalize::is_cost_readable(e));
  for (const char* e : {"webm", "m4a", "mp4", "", "WAV"}) EXPECT_FALSE(mt::normalize::is_cost_readable(e)) << e;
}

class FfmpegRunner : public AudioTest {};

// At most three lines of the error output are kept, newest first, so "a" is dropped from the first
// case. Line ends lose their carriage return, a program ended by a signal has no exit code and
// reads None, and empty output leaves the message ending after the colon.
TEST_F(FfmpegRunner, ReportsExitCodesSignalsAndTheNewestLinesFirst) {
  struct Case {
    std::string script;
    std::string want;
  } cases[] = {
      {"printf 'a\\nb\\nc\\nd\\n' >&2; exit 1", "ffmpeg exit Some(1): d | c | b"},
      {"printf 'only\\r\\n' >&2; exit 7", "ffmpeg exit Some(7): only"},
      {"exit 2", "ffmpeg exit Some(2): "},
      {"printf 'bad \\377 byte' >&2; exit 1", "ffmpeg exit Some(1): bad \xEF\xBF\xBD byte"},
      {"printf 'x\\n' >&2; kill -9 $$", "ffmpeg exit None: x"},
  };
  for (const auto& c : cases) {
    fake_ffmpeg(c.script);
    auto r = mt::normalize::run_ffmpeg(app, {"-i", "x"});
    ASSERT_FALSE(r.has_value()) << c.script;
    EXPECT_EQ(r.error(), c.want) << c.script;
  }
  fake_ffmpeg("exit 0");
  EXPECT_TRUE(mt::normalize::run_ffmpeg(app, {}).has_value());
}

TEST_F(FfmpegRunner, PassesArgumentsUnquotedWithStdinOnTheNullDevice) {
  fs::path log = tmp / "args.log";
  // The script logs each argument on a line of its own, so any splitting or expansion by a shell
  // would show up in the log. On the null device read meets the end of input at once and the
  // script exits 0; any line waiting there would make it exit 9.
  fake_ffmpeg("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
              "'; done; if read line; then echo 'stdin had data' >&2; exit 9; fi; exit 0");
  ASSERT_TRUE(mt::normalize::run_ffmpeg(app, {"-i", "a b;$(rm -rf /)", "*", "-y"}).has_value());
  EXPECT_EQ(read_file(log), "-i\na b;$(rm -rf /)\n*\n-y\n");
}

// touch asks for read and write for everybody and leaves the rest to the umask, so owner-only
// permissions show that the child runs with a mask that shuts out group and others.
TEST_F(FfmpegRunner, FilesItWritesArePrivate) {
  fs::path out = tmp / "made";
  fake_ffmpeg("touch '" + out.string() + "'");
  ASSERT_TRUE(mt::normalize::run_ffmpeg(app, {}).has_value());
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FfmpegRunner, AMissingOrNonExecutableProgramIsNamed) {
  app.manage(std::make_shared<mt::normalize::SidecarFolder>(mt::normalize::SidecarFolder{tmp / "nowhere"}));
  auto r = mt::normalize::run_ffmpeg(app, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Couldn't locate bundled ffmpeg: ")) << r.error();
  auto probe = mt::chunker::run_probe(app, "/x.wav");
  ASSERT_FALSE(probe);
  EXPECT_TRUE(probe.error().ends_with(". Try reinstalling Orvane Vault.")) << probe.error();

  // The file exists this time but has lost its execute bit, and that must be reported in the same
  // words as a missing program.
  fs::path p = fake_ffmpeg("exit 0");
  ::chmod(p.c_str(), 0644);
  r = mt::normalize::run_ffmpeg(app, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Couldn't locate bundled ffmpeg: ")) << r.error();
}

TEST_F(FfmpegRunner, ProbeRemuxesAFileWithoutDurationInAPrivateFolder) {
  // First probe: no duration; the remux writes its copy; the second probe of
  // that copy reports one.
  fs::path log = tmp / "calls.log";
  // The remux is called as -i input -c copy -y output, which puts -c in $3 and the output in $6.
  // The script looks for the _fixed.webm name first, so only a probe of the remuxed copy reports
  // 10.5 seconds.
  fake_ffmpeg("echo \"$*\" >> '" + log.string() +
              "'\n"
              "case \"$2\" in *_fixed.webm) echo '  Duration: 00:00:10.50, start' >&2; exit 0;; esac\n"
              "if [ \"$3\" = -c ]; then echo data > \"$6\"; exit 0; fi\n"
              "echo '  Duration: N/A, start: 0' >&2; exit 0");
  fs::path input = tmp / "take.webm";
  write_file(input, "x");
  auto d = mt::chunker::probe_duration(app, input);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_DOUBLE_EQ(*d, 10.5);
  std::string calls = read_file(log);
  // The search text ends in a space because the output path follows; that path lies in a temporary
  // folder and is not known here.
  EXPECT_NE(calls.find("-i " + input.string() + " -c copy -y "), std::string::npos) << calls;
  EXPECT_EQ(calls.find(tmp.path().string() + "/take_fixed"), std::string::npos) << "never beside the input";
  EXPECT_EQ(names_in(temp_folder()), std::vector<std::string>{"instance.lock"}) << "work folder removed";
}

TEST_F(FfmpegRunner, ProbeFailsWhenTheRemuxOrItsCopyFails) {
  fs::path input = tmp / "take.webm";
  write_file(input, "x");
  // A probe prints nothing and exits 0, so no duration is found and the remux is tried. Its
  // failure is reported with its own lines, newest first.
  fake_ffmpeg("if [ \"$3\" = -c ]; then printf 'one\\ntwo\\n' >&2; exit 4; fi; exit 0");
  auto d = mt::chunker::probe_duration(app, input);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "ffmpeg remux failed (exit Some(4)): two | one");

  // Now the remux succeeds, but the copy has no duration either. That ends in an error, not in
  // another remux.
  fake_ffmpeg("if [ \"$3\" = -c ]; then echo x > \"$6\"; fi; echo 'Duration: N/A,' >&2");
  d = mt::chunker::probe_duration(app, input);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "ffmpeg could not determine duration even after remux — file may be corrupt");
  // The work folder must go on the failing paths too, so only the lock is left after both
  // attempts.
  EXPECT_EQ(names_in(temp_folder()), std::vector<std::string>{"instance.lock"});
}

TEST_F(FfmpegRunner, ProbeStopsOnceItsFirstDurationIsWhole) {
  fs::path input = tmp / "take.wav";
  write_file(input, "x");
  // A value cut in two is not taken before the comma after it; once it is
  // whole and the report on the input is complete, the program is ended:
  // what it would print later never comes.
  fake_ffmpeg("printf '  Duration: 00:00:1' >&2; sleep 0.1; printf '0.50, start: 0\\n' >&2; sleep 0.1; "
              "printf '  Stream #0:0: Audio: pcm_s16le\\nStream mapping:\\n' >&2; sleep 30; echo late >&2");
  // The stream line comes after the duration and callers read the codec from it, so stopping at
  // the comma alone would be too early. Taking the value while it was cut in two would give 1
  // second instead of 10.5.
  auto report = mt::chunker::run_probe(app, input);
  ASSERT_TRUE(report) << report.error();
  EXPECT_NE(report->find("Stream #0:0: Audio: pcm_s16le"), std::string::npos) << *report;
  EXPECT_EQ(report->find("late"), std::string::npos) << *report;
  auto d = mt::chunker::probe_duration(app, input);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_DOUBLE_EQ(*d, 10.5);

  // A first "Duration:" without a duration: the report is read to its end.
  fake_ffmpeg("echo '  Duration: N/A, start: 0' >&2; echo '  Duration: 00:00:05.00, start: 0' >&2; echo 'the end' >&2");
  // The later line with a real duration does not end the program either, since only the first one
  // is considered.
  report = mt::chunker::run_probe(app, input);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->ends_with("the end\n")) << *report;
}

TEST_F(FfmpegRunner, ChunksAreCutInOrderAndAFailedCutLeavesNoFinishedChunk) {
  // 30 s in 1 MiB with a limit of 0.3 MiB: four cuts of 8.1 s.
  fs::path input = tmp / "lang.wav";
  // The file is 1 MiB for 30 s, so 0.3 MiB holds 9 s; the 8.1 s cuts are nine tenths of that. Four
  // of them reach 32.4 s, past the end of the input, where three would stop at 24.3.
  write_file(input, std::string(1048576, 'x'));
  // Only a probe begins with -i. A cut has its start in $2, its length in $4 and its output in
  // ${10}, where the braces are needed because $10 would mean $1 followed by a zero.
  const std::string probe = "if [ \"$1\" = -i ]; then echo '  Duration: 00:00:30.00, start: 0' >&2; exit 0; fi\n";
  fs::path work = tmp / "work";
  fs::create_directories(work);
  fake_ffmpeg(probe + "echo \"$2 $4\" > \"${10}\"");
  auto chunks = mt::chunker::AudioChunker::split_by_size(app, input, 0.3, work);
  ASSERT_TRUE(chunks) << chunks.error();
  ASSERT_EQ(chunks->size(), 4u);
  const char* starts[] = {"0.000", "8.100", "16.200", "24.300"};
  // Each fake chunk holds the start and length it was asked for, so its content shows that the
  // numbered files match their places in the input.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*chunks)[i].path, work / ("lang_chunk_" + std::to_string(i + 1) + ".wav"));
    EXPECT_EQ(read_file((*chunks)[i].path), std::string(starts[i]) + " 8.100\n");
    EXPECT_NEAR((*chunks)[i].start, 8.1 * static_cast<double>(i), 1e-9);
  }
  // The second round uses the same names in the same folder, and the folder is listed at the end.
  mt::chunker::AudioChunker::cleanup_chunks(*chunks);

  // Cuts 2 and 4 fail: the first of them in order is the answer, the
  // finished chunks are gone and the failed cuts' output stays as left.
  fake_ffmpeg(probe + "echo part > \"${10}\"; case \"$2\" in 8.100|24.300) echo \"no room at $2\" >&2; exit 3;; esac");
  chunks = mt::chunker::AudioChunker::split_by_size(app, input, 0.3, work);
  ASSERT_FALSE(chunks);
  // Cut 4 fails as well, but the answer names the lowest failed number, whichever cut happens to
  // end first.
  EXPECT_EQ(chunks.error(), "ffmpeg failed to create chunk 2/4: exit status Some(3): no room at 8.100");
  // Chunk 4 in the list shows that its cut was started even though cut 2 fails.
  EXPECT_EQ(names_in(work), (std::vector<std::string>{"lang_chunk_2.wav", "lang_chunk_4.wav"}));
}

TEST_F(FfmpegRunner, RealFfmpegProbesFilesAndAPipedWebm) {
  fs::path wav = tmp / "tone.wav";
  test_support::tone(wav, 3.0);
  auto d = mt::chunker::probe_duration(app, wav);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_NEAR(*d, 3.0, 0.05);

  // Written to a pipe, the WebM header carries no duration ("N/A").
  auto piped = platform::run_program(test_support::real_ffmpeg(),
                                     {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-c:a",
                                      "libopus", "-f", "webm", "pipe:1"});
  ASSERT_TRUE(piped && piped->code == 0);
  fs::path webm = tmp / "piped.webm";
  write_file(webm, piped->out);
  auto report = mt::chunker::run_probe(app, webm);
  ASSERT_TRUE(report);
  // This confirms that the fixture really lacks a duration; with one in the header, the probe
  // below would never reach the remux.
  EXPECT_FALSE(mt::chunker::parse_header_duration(*report).has_value()) << *report;
  d = mt::chunker::probe_duration(app, webm);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_NEAR(*d, 2.0, 0.1);
}

TEST_F(FfmpegRunner, NormalisationKeepsSixFormatsAndConvertsTheRestIntoTheWorkFolder) {
  fs::path work = tmp / "work";
  fs::create_directories(work);
  fs::path mp3 = tmp / "Recording.MP3";
  // The content is not audio, so getting the same path back shows that the extension alone
  // decides, in upper case too.
  write_file(mp3, "not even audio");
  auto kept = mt::normalize::normalize_for_transcription(app, mp3, work);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, mp3);

  fs::path m4a = tmp / "interview.m4a";
  test_support::tone(m4a, 1.0, 44100, {"-c:a", "aac"});
  auto wav = mt::normalize::normalize_for_transcription(app, m4a, work);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_EQ(*wav, work / "interview_norm.wav");
  std::string head = read_file(*wav).substr(0, 44);
  EXPECT_EQ(head.substr(0, 4), "RIFF");
  EXPECT_EQ(static_cast<unsigned char>(head[22]), 1u) << "mono";
  // The rate is a four-byte field, but 16000 fits in its lower two bytes. The source was made at
  // 44.1 kHz, so this also shows that it was resampled.
  EXPECT_EQ(static_cast<unsigned char>(head[24]) | static_cast<unsigned char>(head[25]) << 8, 16000) << "16 kHz";

  fs::path webm = tmp / "take.webm";
  test_support::tone(webm, 1.0, 48000, {"-c:a", "libopus"});
  auto ogg = mt::normalize::normalize_for_transcription(app, webm, work);
  ASSERT_TRUE(ogg) << ogg.error();
  EXPECT_EQ(*ogg, work / "take_norm.ogg");

  // A webm whose stream copy fails is converted instead.
  fs::path broken = tmp / "take2.webm";
  // Ogg cannot carry raw PCM, so copying this stream into an .ogg file fails although the name
  // ends in .webm.
  test_support::tone(broken, 1.0, 16000, {"-c:a", "pcm_s16le", "-f", "matroska"});
  auto fallback = mt::normalize::normalize_for_transcription(app, broken, work);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(*fallback, work / "take2_norm.wav");
  // The failed copy must not leave a partial .ogg beside the converted file.
  EXPECT_FALSE(fs::exists(work / "take2_norm.ogg"));

  fs::path bare = tmp / "noext";
  // Without an extension nothing names the format, so the file takes the conversion path and
  // ffmpeg recognises the audio from its content.
  fs::copy_file(m4a, bare);
  auto conv = mt::normalize::normalize_for_transcription(app, bare, work);
  ASSERT_TRUE(conv) << conv.error();
  EXPECT_EQ(*conv, work / "noext_norm.wav");
  // The listing does not descend into folders, so the results in work are not seen; any hit would
  // be a file written beside its input.
  for (const auto& n : names_in(tmp.path())) EXPECT_EQ(n.find("_norm"), std::string::npos) << n;
}

}  // namespace
}  // namespace orvane
