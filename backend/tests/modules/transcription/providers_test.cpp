/*
 * Runs the Groq and Orvane Cloud transcription providers against local fake HTTP peers and checks
 * both what they send and what they make of the answer. A test sets the peer's reply first, then
 * calls transcribe, then reads the requests the peer recorded. Groq finds its peer through an
 * environment variable, while the cloud provider is handed the key and proxy address that
 * registration at a fake account service produced. Uploaded forms are split back into their parts
 * so that names, order and bytes can be compared. Refusals are checked as well, by showing that no
 * new request reached a peer.
 */
#include <gtest/gtest.h>

#include "cloud.hpp"
#include "cloud_fixture.hpp"
#include "modules/transcription/groq.hpp"
#include "modules/transcription/orvane_cloud.hpp"
#include "net/fake_peer.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace mt = modules::transcription;
using mt::groq::GroqWhisperProvider;
using mt::orvane_cloud::OrvaneCloudTranscriptionProvider;
using test_support::CannedReply;
using test_support::EnvVar;
using test_support::FakePeer;
using test_support::TempDir;

// The tests here compare only the top-level text of this reply; how segments are read is not
// checked with it.
constexpr const char* kOk = R"({"text":"hallo","segments":[{"start":0,"end":1,"text":"hallo"}]})";

// The headers are the raw lines without the blank line that ends them, and the body is the exact
// bytes after it.
struct Part {
  std::string headers;
  std::string body;
};

// The parts of a multipart body, in order, split at the request's boundary.
std::vector<Part> parts_of(const test_support::RecordedRequest& req) {
  // The boundary must be unquoted and the last parameter, because everything after the 9
  // characters of "boundary=" is taken as its value.
  std::string ct = req.header("Content-Type").value_or("");
  std::string boundary = "--" + ct.substr(ct.find("boundary=") + 9);
  std::vector<Part> out;
  std::size_t at = req.body.find(boundary);
  while (at != std::string::npos) {
    std::size_t start = at + boundary.size();
    // The closing delimiter is the boundary followed by two more dashes, and no part comes after
    // it.
    if (req.body.compare(start, 2, "--") == 0) break;
    start += 2;  // CRLF
    // The line break before a delimiter belongs to the delimiter. Searching for both together
    // keeps those two bytes out of the part's body, which would otherwise fail the byte
    // comparison.
    std::size_t next = req.body.find("\r\n" + boundary, start);
    std::string part = req.body.substr(start, next - start);
    std::size_t split = part.find("\r\n\r\n");
    out.push_back({part.substr(0, split), part.substr(split + 4)});
    // Skipping the two line-break bytes puts the position back on a boundary, as the loop expects.
    // Without a further delimiter the part has taken the rest of the body and the loop ends.
    at = next == std::string::npos ? next : next + 2;
  }
  return out;
}

std::string name_of(const Part& p) {
  // The first match counts, so name must stand before filename in the header: filename=" also
  // contains name=" and would give the file's name instead.
  std::string rest = p.headers.substr(p.headers.find("name=\"") + 6);
  return rest.substr(0, rest.find('"'));
}

class Providers : public ::testing::Test {
 protected:
  // Declaration order matters: the peer must exist before its address goes into the environment
  // variable, and the temporary folder before the path built from it.
  FakePeer peer;
  EnvVar groq_base{"ORVANE_GROQ_API_BASE", peer.base()};
  TempDir tmp;
  fs::path audio = tmp / "take 1.wav";
  void SetUp() override {
    // Every byte value, so the upload is checked byte for byte.
    std::string bytes;
    // 512 steps run through 0 to 255 twice. The file therefore starts with a NUL byte, which would
    // cut the upload to nothing if it were ever handled as a C string.
    for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<char>(i & 0xFF));
    test_support::write_file(audio, bytes);
  }
  // The upload as a multipart form of the parts named, the file first.
  void expect_form(const test_support::RecordedRequest& req, const std::vector<std::string>& want) {
    auto parts = parts_of(req);
    std::vector<std::string> names;
    for (const auto& p : parts) names.push_back(name_of(p));
    // A mismatch leaves only this helper, before the parts are indexed below; the calling test
    // carries on.
    ASSERT_EQ(names, want);
    EXPECT_NE(parts[0].headers.find("filename=\"take 1.wav\""), std::string::npos) << parts[0].headers;
    EXPECT_NE(parts[0].headers.find("Content-Type: application/octet-stream"), std::string::npos);
    EXPECT_EQ(parts[0].body, test_support::read_file(audio));
    // The list of names passed in must therefore end with response_format.
    EXPECT_EQ(parts.back().body, "verbose_json");
  }
};

// The cloud's provider against the proxy of an installation registered at a
// fake account service: the key and the recording go to that proxy only.
// These run with a keychain of their own (platform/run_secret_service_tests.sh).
class SecretServiceCloudTranscription : public Providers {
 protected:
  // The stored entries are cleared before the fake account service starts and the installation
  // registers, so the key read at the end comes from this registration. Reading it unwraps two
  // layers, and both must hold a value.
  void SetUp() override {
    ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
    Providers::SetUp();
    test_support::secret_tool_clear(cloud::storage::service_name());
    account.emplace();
    auto me = cloud::ensure_registered();
    ASSERT_TRUE(me) << me.error().display();
    key = cloud::cached_litellm_key().value().value();
  }
  test_support::FakePeer& proxy() { return account->proxy; }
  // Sharing its name with the namespace does no harm: before "::" the language looks up only
  // namespaces and types, so cloud:: still means the namespace inside the tests.
  OrvaneCloudTranscriptionProvider cloud(std::string base = "") {
    if (base.empty()) base = proxy().base();
    return {key, "transcribing_diarization", base, base + "/v1/audio/transcriptions"};
  }

  // Optional so that SetUp decides when the service starts, which is after the keychain check and
  // the clearing, not when the fixture is constructed.
  std::optional<test_support::FakeAccount> account;
  std::string key;
};

TEST_F(Providers, GroqUploadsTheFileAsAMultipartForm) {
  peer.reply_with({.body = kOk});
  auto t = GroqWhisperProvider("gsk_key", "whisper-large-v3-turbo").transcribe(audio);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  EXPECT_EQ(t->text, "hallo");
  ASSERT_EQ(peer.requests().size(), 1u);
  const auto req = peer.requests()[0];
  // The address in the environment variable is only host and port, so the provider adds this whole
  // path itself.
  EXPECT_EQ(req.target, "/openai/v1/audio/transcriptions");
  EXPECT_EQ(req.header("Authorization"), "Bearer gsk_key");
  expect_form(req, {"file", "model", "response_format"});
  EXPECT_EQ(parts_of(req)[1].body, "whisper-large-v3-turbo");
}

TEST_F(SecretServiceCloudTranscription, UploadsTheFileAsAMultipartForm) {
  proxy().reply_with({.body = kOk});
  auto t = cloud().transcribe(audio);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  EXPECT_EQ(t->text, "hallo");
  ASSERT_EQ(proxy().requests().size(), 1u);
  const auto req = proxy().requests()[0];
  EXPECT_EQ(req.target, "/v1/audio/transcriptions");
  EXPECT_EQ(req.header("Authorization"), "Bearer " + key);
  expect_form(req, {"file", "model", "language", "response_format"});
  // The test passes no language, so this value is the provider's own. Index 2 is the language part
  // because the order was compared just above.
  EXPECT_EQ(parts_of(req)[2].body, "nl");
}

// Only the registered proxy's address gets the key and the recording; any
// other is refused before anything is sent.
TEST_F(SecretServiceCloudTranscription, OnlyTheRegisteredProxyGetsTheKeyAndTheRecording) {
  proxy().reply_with({.body = kOk});
  FakePeer elsewhere;
  // This peer would answer successfully, so a recording sent to the wrong place would show up as a
  // transcript and a recorded request, not as a failed connection.
  elsewhere.reply_with({.body = kOk});
  const std::string port = proxy().base().substr(std::string("http://127.0.0.1:").size());
  // The registered address counts with or without /v1. The localhost case names the same port but
  // is refused, so leading to the same server is not enough; a different scheme is refused too.
  struct Case {
    std::string base;
    bool sent;
  } cases[] = {
      {proxy().base(), true},
      {proxy().base() + "/v1", true},
      {elsewhere.base(), false},
      {"http://localhost:" + port, false},
      {"https://proxy.example.com", false},
      {"ftp://127.0.0.1:" + port, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // The proxy keeps its requests across the cases, so each case is measured against the count
    // before it.
    const auto before = proxy().requests().size();
    auto t = OrvaneCloudTranscriptionProvider(key, "m", c.base, cloud::transcriptions_url(c.base)).transcribe(audio);
    if (c.sent) {
      ASSERT_TRUE(t.has_value()) << t.error().display();
      ASSERT_EQ(proxy().requests().size(), before + 1);
      EXPECT_EQ(proxy().requests().back().header("Authorization"), "Bearer " + key);
      continue;
    }
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().display(), "Configuration error: The Orvane Cloud endpoint is not the address of the registered proxy");
    EXPECT_EQ(proxy().requests().size(), before);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(Providers, AFailedGroqReplyBecomesAnApiError) {
  peer.reply_with({.status = 401, .body = R"({"error":{"message":"Invalid API Key"}})"});
  auto r = GroqWhisperProvider("gsk_key", "m").transcribe(audio);
  ASSERT_FALSE(r);
  // The message is taken out of the JSON error object and, unlike the cloud's, carries no request
  // address.
  EXPECT_EQ(r.error(), OrvaneError::api("Groq", 401, "Invalid API Key"));
}

TEST_F(SecretServiceCloudTranscription, FailedRepliesBecomeApiErrorsWithTheAddressAndNoSecrets) {
  const std::string at = " (POST " + proxy().base() + "/v1/audio/transcriptions)";
  // A JSON reply gives its detail as the message; the HTML reply is used as it stands. That second
  // body contains the real key, so the comparison also proves that it is replaced.
  struct Case {
    CannedReply reply;
    std::uint16_t status;
    std::string message;
  } cases[] = {
      {{.status = 402, .body = R"({"detail":"Out of credit"})"}, 402, "Out of credit" + at},
      {{.status = 500, .content_type = "text/html", .body = "<html>boom " + key + "</html>"}, 500,
       "<html>boom [REDACTED]</html>" + at},
  };
  for (auto& c : cases) {
    proxy().reply_with(c.reply);
    auto r = cloud().transcribe(audio);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OrvaneError::api("Orvane Cloud", c.status, c.message));
  }
}

TEST_F(Providers, CredentialsAndEndpointsAreCheckedBeforeAnythingIsSent) {
  // With a keychain session the expected refusals could differ, so the test runs only where there
  // is none.
  if (test_support::in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  test_support::NoSessionBus no_bus;
  // The calls are stored and run in the loop below, while the bus is still hidden. Blank counts as
  // missing for the key and for the cloud's endpoint, and both give the same message. A line break
  // in the key is refused because it could start another header line.
  struct Case {
    std::function<Result<mt::Transcript>()> call;
    std::string display;
  } cases[] = {
      {[&] { return GroqWhisperProvider("  ", "m").transcribe(audio); }, "API key is missing for Groq"},
      {[&] { return OrvaneCloudTranscriptionProvider("k", "m", " ", "x").transcribe(audio); },
       "API key is missing for Orvane Cloud"},
      {[&] { return GroqWhisperProvider("key\r\nX-Evil: 1", "m").transcribe(audio); },
       "Validation error: The API key contains control characters"},
      // No installation is registered here: no address is the proxy's.
      {[&] {
         return OrvaneCloudTranscriptionProvider("k", "m", peer.base(), peer.base() + "/v1/audio/transcriptions")
             .transcribe(audio);
       },
       "Configuration error: The Orvane Cloud endpoint is not the address of the registered proxy"},
      {[&] { return GroqWhisperProvider("k", "m").transcribe(tmp / "missing.wav"); },
       "File not found: Audio file not found at: " + (tmp / "missing.wav").string()},
      {[&] { return GroqWhisperProvider("k", "m").transcribe(tmp.path()); }, "Failed to read file: Failed to read file: Is a directory (os error 21)"},
  };
  for (auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.display);
  }
  // One check serves both providers, since the cloud case with a usable address points at this
  // peer too.
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(SecretServiceCloudTranscription, ADeeplyNestedTranscriptIsRefused) {
  // The text field is present and the brackets balance, so depth is the only reason to refuse the
  // reply. With status 500 the same depth gives an ApiError: the failed status decides the kind,
  // not the unreadable body.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  proxy().reply_with({.body = R"({"text":"hallo","pad":)" + deep + "}"});
  auto t = cloud().transcribe(audio);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().display(), "Failed to parse response: Failed to parse JSON: collections nest deeper than 128 levels");
  proxy().reply_with({.status = 500, .body = R"({"error":{"message":"down"},"pad":)" + deep + "}"});
  t = cloud().transcribe(audio);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), ErrorKind::ApiError);
}

TEST_F(SecretServiceCloudTranscription, UserInfoNeverReachesAnErrorText) {
  proxy().reply_with({.status = 503, .body = "down"});
  std::string base = proxy().base();
  std::string with_user = "http://alice:secret@" + base.substr(7);
  auto r = OrvaneCloudTranscriptionProvider(key, "m", with_user, with_user + "/v1/audio/transcriptions").transcribe(audio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "down (POST " + base + "/v1/audio/transcriptions)");
  EXPECT_EQ(r.error().display().find("secret"), std::string::npos);
}

TEST_F(Providers, ASlowReplyRunsIntoTheTimeOutAsANetworkError) {
  peer.reply_with({.body = kOk, .delay = std::chrono::milliseconds(1500)});
  net::HttpOptions quick = mt::groq::default_http_options();
  // The reply is valid and comes after 1500 ms, so only this 300 ms limit can make the call fail.
  quick.timeout = std::chrono::milliseconds(300);
  auto r = GroqWhisperProvider("k", "m", quick).transcribe(audio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError);
}

TEST_F(SecretServiceCloudTranscription, TheSharedClientWaitsForASlowReply) {
  // The delay is five times the limit of the Groq time-out test. Passing shows that the default
  // limit lies above 1500 ms, not how far above.
  proxy().reply_with({.body = kOk, .delay = std::chrono::milliseconds(1500)});
  auto slow_ok = cloud().transcribe(audio);
  EXPECT_TRUE(slow_ok.has_value()) << "the shared client waits minutes";
}

// A transcript nested 100,000 deep is a ParseError; one within the bound is read.
TEST_F(Providers, ADeeplyNestedTranscriptIsRefusedUpToTheLimit) {
  // The enclosing object is the first level, so depth 128 means 127 arrays inside it. The depth
  // must be at least 1, as the subtraction is unsigned.
  auto reply = [](std::size_t depth) {  // the padding starts at the second level
    return R"({"text":"hallo","pad":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // 128 is the last depth accepted and 129 the first refused.
  for (std::size_t depth : {std::size_t{128}, std::size_t{129}, std::size_t{100000}}) {
    SCOPED_TRACE(depth);
    peer.reply_with({.body = reply(depth)});
    auto t = GroqWhisperProvider("gsk_key", "m").transcribe(audio);
    if (depth <= 128) {
      ASSERT_TRUE(t.has_value()) << t.error().display();
      EXPECT_EQ(t->text, "hallo");
      continue;
    }
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().display(), "Failed to parse response: Failed to parse JSON: collections nest deeper than 128 levels");
  }
  peer.reply_with({.status = 500, .body = reply(100000)});
  auto failed = GroqWhisperProvider("gsk_key", "m").transcribe(audio);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::ApiError);
}

TEST_F(Providers, ANonUtf8FileNameIsUploadedAsAudioWav) {
  peer.reply_with({.body = kOk});
  // The byte 0xFF never occurs in valid UTF-8. The escape ends at the dot, which is not a hex
  // digit.
  fs::path odd = tmp / "opname\xff.wav";
  fs::copy_file(audio, odd);
  ASSERT_TRUE(GroqWhisperProvider("k", "m").transcribe(odd).has_value());
  auto parts = parts_of(peer.requests().back());
  EXPECT_NE(parts[0].headers.find("filename=\"audio.wav\""), std::string::npos) << parts[0].headers;
}

// Readiness looks only at what was passed in: the last provider is ready with an empty upload
// address and a base no installation registered, which transcribe would refuse.
TEST(ProviderReadiness, NeedsAKeyAndForTheCloudAnEndpoint) {
  EXPECT_FALSE(GroqWhisperProvider(" ", "m").is_ready());
  EXPECT_TRUE(GroqWhisperProvider("k", "m").is_ready());
  EXPECT_FALSE(OrvaneCloudTranscriptionProvider("k", "m", "", "").is_ready());
  EXPECT_TRUE(OrvaneCloudTranscriptionProvider("k", "m", "https://p", "").is_ready());
}

}  // namespace
}  // namespace orvane
