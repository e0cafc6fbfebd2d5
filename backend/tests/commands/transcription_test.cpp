/*
 * Checks how an audio file becomes one transcript: the choice of provider, the refusal of
 * unsuitable paths, the cutting of large files and the merging of the answers. The first tests
 * call the merge and the provider choice directly. The others go through `transcribe_audio` with
 * the Groq address pointed at a local peer, then look at the requests the peer received and at the
 * files left on disk. The peer's answer must be set before the call when a test expects a request
 * to succeed.
 */
#include <gtest/gtest.h>

#include "commands/transcription.hpp"
#include "modules/transcription/audio_fixture.hpp"
#include "modules/transcription/groq.hpp"
#include "modules/transcription/orvane_cloud.hpp"
#include "support/secret_service.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace ct = commands::transcription;
namespace mt = modules::transcription;
using test_support::AudioTest;
using test_support::EnvVar;
using test_support::FakePeer;

// The segment starts at 0.5 within its own chunk, so in a merged transcript a start of 0.5 plus
// the cut time shows which chunk it came from.
constexpr const char* kReply = R"({"text":"stuk","segments":[{"start":0.5,"end":5,"text":"stuk"}]})";

TEST(MergeTranscripts, ShiftsEachChunkByItsCutStart) {
  // The middle part is empty but still uses up its cut start and its separators. The text
  // therefore has four newlines between a and c, and c is shifted by 810, not 405: 1 + 810 = 811
  // and 2 + 810 = 812.
  std::vector<mt::Transcript> parts{{"a", {{0, 400, std::nullopt, "a"}}}, {"", {}}, {"c", {{1, 2, "S", "c"}}}};
  auto merged = ct::merge_transcripts(parts, {0, 405, 810});
  EXPECT_EQ(merged.text, "a\n\n\n\nc");
  ASSERT_EQ(merged.segments.size(), 2u);
  EXPECT_EQ(merged.segments[1], (mt::TranscriptSegment{811, 812, "S", "c"}));
}

TEST(GetTranscriber, ChoosesByLowerCasedIdAndNeedsTheCloudEndpoint) {
  // The cast tells which class was chosen; a mere success would not.
  EXPECT_TRUE(dynamic_cast<mt::groq::GroqWhisperProvider*>(ct::get_transcriber("Groq", "k", "m", std::nullopt)->get()));
  {
    test_support::NoSessionBus no_bus;  // no installation registered: no address is the proxy's
    // An error about the endpoint, not about an unknown provider, shows that the mixed-case id was
    // recognised.
    auto elsewhere = ct::get_transcriber("ORVANE-cloud", "k", "m", "https://elsewhere.example.com");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().display(),
              "Configuration error: The Orvane Cloud endpoint is not the address of the registered proxy");
  }
  auto unknown = ct::get_transcriber("OpenAI", "k", "m", std::nullopt);
  ASSERT_FALSE(unknown);
  // The message keeps the caller's spelling although the lookup ignores case.
  EXPECT_EQ(unknown.error().display(), "Unknown provider: OpenAI");
  // An absent endpoint and an empty one must give the same message.
  for (std::optional<std::string> e : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto r = ct::get_transcriber("orvane-cloud", "k", "m", e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Configuration error: Orvane Cloud requires an endpoint URL. Set it in Settings → API Keys.");
  }
}

class TranscribeAudio : public AudioTest {
 protected:
  FakePeer peer;
  // Must stay below `peer`: members are initialised in order of declaration, and this one needs
  // the peer's address.
  EnvVar groq_base{"ORVANE_GROQ_API_BASE", peer.base()};
  Result<mt::Transcript> run(const fs::path& p, double max_mb, std::string provider = "groq") {
    return ct::transcribe_audio(app, provider, "whisper", "gsk_key", p.string(), max_mb, std::nullopt);
  }
  // Looks for leftovers in both places, the temp folder and the folder of the input. Since it
  // compares complete listings, the input must be alone in its folder, which is why callers make
  // one for it.
  void expect_nothing_left(const fs::path& input) {
    EXPECT_EQ(names_in(temp_folder()), std::vector<std::string>{"instance.lock"});
    EXPECT_EQ(names_in(input.parent_path()), std::vector<std::string>{input.filename().string()});
  }
};

TEST_F(TranscribeAudio, AFileUnderTheLimitGoesInOneRequest) {
  peer.reply_with({.body = kReply});
  fs::path dir = tmp / "in";
  fs::create_directories(dir);
  fs::path wav = dir / "kort.wav";
  test_support::tone(wav, 2.0);
  auto t = run(wav, 15);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  EXPECT_EQ(t->text, "stuk");
  ASSERT_EQ(peer.requests().size(), 1u);
  // The request holds the file's bytes unchanged, so a small WAV is neither converted nor cut.
  EXPECT_NE(peer.requests()[0].body.find(test_support::read_file(wav)), std::string::npos);
  expect_nothing_left(wav);
}

TEST_F(TranscribeAudio, ALargerFileIsCutIntoChunksWhoseTimesStartAtTheirCuts) {
  peer.reply_with({.body = kReply});
  fs::path dir = tmp / "in";
  fs::create_directories(dir);
  fs::path m4a = dir / "lang gesprek.m4a";
  test_support::tone(m4a, 20.0, 44100, {"-c:a", "aac"});
  // Normalised to 16 kHz mono PCM: 640 kB; chunks of 90 % of 0.25 MiB.
  auto t = run(m4a, 0.25);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The expected length of a chunk in seconds: the file's 20 s times the chunk size over the file
  // size. That is 20 × 235929.6 / 640078, about 7.37 s, so the cuts lie at 0, 7.37 and 14.74 and
  // 20 s needs three chunks.
  const double len = 20.0 * 0.25 * 1048576 * 0.9 / (20 * 32000 + 78);
  ASSERT_EQ(t->segments.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t->segments[i].start, 0.5 + len * i, 0.01) << i;
    // The limit applies to the whole request body, form fields included; the 10 % held back in the
    // chunk size leaves room for them.
    EXPECT_LT(reqs[i].body.size(), 0.25 * 1048576) << i;
    // The i-th request carries chunk i + 1, so the chunks arrive in playing order. The name keeps
    // the stem of the user's file.
    EXPECT_NE(reqs[i].body.find("filename=\"lang gesprek_norm_chunk_" + std::to_string(i + 1) + ".wav\""),
              std::string::npos);
  }
  EXPECT_EQ(t->text, "stuk\n\nstuk\n\nstuk");
  expect_nothing_left(m4a);
}

TEST_F(TranscribeAudio, AFailedChunkIsLoggedAndLeavesNoChunks) {
  peer.reply_with({.status = 500, .content_type = "text/plain", .body = "kapot"});
  fs::path wav = tmp / "in.wav";
  test_support::tone(wav, 20.0);
  testing::internal::CaptureStderr();
  auto t = run(wav, 0.25);
  // Fetched before the first assertion, because an ASSERT that returns early would leave stderr
  // captured for later tests.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(t);
  // The caller gets the provider's error as it is; the chunk number 1/3 appears in the log line
  // alone.
  EXPECT_EQ(t.error().display(), "Groq API error (500): kapot");
  EXPECT_NE(err.find("[orvane-vault] transcription chunk 1/3 failed: Groq API error (500): kapot"), std::string::npos)
      << err;
  EXPECT_EQ(names_in(temp_folder()), std::vector<std::string>{"instance.lock"});
}

// Only a file named as it is, and only what ffmpeg reads as audio, is sent:
// no link is followed, and a text file does not pass for audio by its name.
TEST_F(TranscribeAudio, RefusesPathsThatAreNotAbsoluteRegularAudioFiles) {
  test_support::tone(tmp / "real.wav", 1.0);
  // The target is valid audio, so the link itself must be the reason for the refusal.
  fs::create_symlink(tmp / "real.wav", tmp / "link.wav");
  test_support::write_file(tmp / "key", "PRIVATE KEY");
  fs::create_symlink(tmp / "key", tmp / "key.mp3");
  test_support::write_file(tmp / "text.mp3", "just text");
  test_support::write_file(tmp / "text.flac", "just text");
  // The kinds separate three stages: ValidationError for a path of the wrong form or type,
  // FileNotFound for an absent file, TranscriptionError for content that is not audio. The concat:
  // path is syntax that ffmpeg would open as a list of files; here it fails for not being an
  // absolute path.
  struct Case {
    std::string path;
    ErrorKind kind;
  } cases[] = {
      {"relative.wav", ErrorKind::ValidationError},
      {"concat:/a.wav|/b.wav", ErrorKind::ValidationError},
      {tmp.path().string(), ErrorKind::ValidationError},
      {(tmp / "missing.mp3").string(), ErrorKind::FileNotFound},
      {(tmp / "missing.m4a").string(), ErrorKind::FileNotFound},
      {(tmp / "link.wav").string(), ErrorKind::ValidationError},
      {(tmp / "key.mp3").string(), ErrorKind::ValidationError},
      {(tmp / "text.mp3").string(), ErrorKind::TranscriptionError},
      {(tmp / "text.flac").string(), ErrorKind::TranscriptionError},
  };
  for (const auto& c : cases) {
    auto r = ct::transcribe_audio(app, "groq", "m", "k", c.path, 15, std::nullopt);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind(), c.kind) << c.path << ": " << r.error().display();
  }
  EXPECT_TRUE(peer.requests().empty());
}

// Past the limit the probe and the cuts start before the audio check has
// answered; its refusal still comes first, and nothing is sent or left.
TEST_F(TranscribeAudio, AFileTooLargeForOneRequestIsStillRefusedWhenItIsNoAudio) {
  peer.reply_with({.body = kReply});
  // 64 KiB is about six times the 0.01 MiB limit (10485 bytes), so the file takes the path for
  // large input.
  const std::string text(64 * 1024, 'x');
  for (const char* name : {"groot.wav", "groot.mp3", "groot.flac"}) {
    fs::path dir = tmp / "in";
    // Each round starts with an empty folder, since the leftover check expects to find just this
    // round's file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    test_support::write_file(dir / name, text);
    auto r = run(dir / name, 0.01);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), ErrorKind::TranscriptionError) << name;
    EXPECT_TRUE(r.error().text().starts_with("Not an audio file: " + (dir / name).string())) << r.error().text();
    expect_nothing_left(dir / name);
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(TranscribeAudio, FailuresAfterNormalisationCleanUp) {
  fs::path m4a = tmp / "x.m4a";
  test_support::tone(m4a, 1.0, 44100, {"-c:a", "aac"});
  auto unknown = run(m4a, 15, "OpenAI");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "Unknown provider: OpenAI");

  fs::path wav = tmp / "y.wav";
  test_support::tone(wav, 1.0);
  // A limit of zero makes the chunk size, and with it the duration, zero. It must end in an error
  // and not in an endless series of cuts.
  auto zero = run(wav, 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().display(), "Audio chunking failed: Computed chunk duration is non-positive");
  // 0.00001 MiB is about 10.5 bytes, so a chunk gets some 9.4. A thousand of those cover less than
  // 10 kB, far short of one second of this tone.
  auto many = run(wav, 0.00001);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().display(), "Audio chunking failed: The file would need more than 1000 chunks");

  fs::path empty_m4a = tmp / "leeg.m4a";
  test_support::write_file(empty_m4a, "");
  auto bad = run(empty_m4a, 15);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::TranscriptionError);
  // The exit code is left out of the comparison; just the form of the message is fixed.
  EXPECT_TRUE(bad.error().text().starts_with("ffmpeg exit Some(")) << bad.error().text();
  EXPECT_TRUE(peer.requests().empty());
  // One listing at the end covers the four failures above, including the AAC input that was to be
  // normalised.
  EXPECT_EQ(names_in(temp_folder()), std::vector<std::string>{"instance.lock"});
}

}  // namespace
}  // namespace orvane
