// The cloud proxy provider: its three request forms and document parts, its
// answers and failures against a fake proxy, and where the key may go.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cloud.hpp"
#include "cloud_fixture.hpp"
#include "commands/llm.hpp"
#include "commands/transcription.hpp"
#include "modules/llm/orvane_cloud.hpp"
#include "modules/transcription/audio_fixture.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::modules::llm;
using namespace orvane::modules::llm::orvane_cloud;
using namespace orvane::test_support;

namespace {

// The failure test plants this key in an error body and expects it masked whole, while another
// text starting with sk- keeps its first five characters.
const std::string kKey = "sk-proxy-install-key-42";

// The temperature is the float 0.7f, which widens to the double 0.699999988079071, so the expected
// bodies carry that number.
OrvaneCloudConfig config(std::string url = "https://proxy.example.com/chat/completions") {
  return {.url = std::move(url), .api_key = kKey, .model = "claude-sonnet-4-6", .max_tokens = 100, .temperature = 0.7f};
}

const std::string kPlainMessages =
    R"("messages":[{"content":"sys","role":"system"},{"content":"usr","role":"user"}])";

// A prompt id together with variables selects the hosted form: the id takes the place of the
// model, the one message is ".", and temperature is left out. With prompt_model set as well, that
// model is sent, the id goes into prompt_id even when empty, and messages and thinking are
// dropped. An id without variables, or variables without an id, falls back to the plain form.
TEST(OrvaneCloudProvider, RequestForms) {
  // The keys are out of order at all three levels, z before a, y before b and d before c, so the
  // expected bodies show that nested variables are sorted too.
  auto vars = nlohmann::json::parse(R"({"z":1,"a":{"y":"2","b":[{"d":1,"c":2}]}})");
  struct Case {
    const char* name;
    std::function<void(OrvaneCloudConfig&)> set;
    std::string body;
  } cases[] = {
      {"plain, temperature widened", [](auto&) {},
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-sonnet-4-6","temperature":0.699999988079071})"},
      {"hosted prompt by id",
       [&](auto& c) { c.prompt_id = "pr_1", c.prompt_variables = vars; },
       R"({"max_tokens":100,"messages":[{"content":".","role":"user"}],"model":"pr_1",)"
       R"("prompt_variables":{"a":{"b":[{"c":2,"d":1}],"y":"2"},"z":1}})"},
      {"hosted prompt with its model",
       [&](auto& c) { c.prompt_id = "", c.prompt_model = "m2", c.prompt_variables = vars, c.thinking = "adaptive"; },
       R"({"max_tokens":100,"model":"m2","prompt_id":"","prompt_variables":{"a":{"b":[{"c":2,"d":1}],"y":"2"},"z":1}})"},
      {"id without variables", [](auto& c) { c.prompt_id = "pr_1", c.prompt_model = "m2"; },
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-sonnet-4-6","temperature":0.699999988079071})"},
      {"model without id", [&](auto& c) { c.prompt_model = "m2", c.prompt_variables = vars; },
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-sonnet-4-6","temperature":0.699999988079071})"},
      {"thinking in other letter case", [](auto& c) { c.thinking = "Adaptive", c.effort = "high"; },
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-sonnet-4-6","temperature":0.699999988079071})"},
      {"adaptive", [](auto& c) { c.model = "claude-opus-4-6", c.thinking = "adaptive", c.effort = "high"; },
       R"({"max_tokens":100,)" + kPlainMessages +
           R"(,"model":"claude-opus-4-6","output_config":{"effort":"high"},"temperature":1,"thinking":{"type":"adaptive"}})"},
      {"adaptive, fixed sampling, longer id",
       [](auto& c) { c.model = "claude-opus-4-7-20260101", c.thinking = "adaptive"; },
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-opus-4-7-20260101","thinking":{"type":"adaptive"}})"},
      {"fixed sampling without thinking", [](auto& c) { c.model = "claude-fable-5", c.effort = "low"; },
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-fable-5"})"},
      {"short id never matches a prefix", [](auto& c) { c.model = "claude-opus", c.temperature = 0.5f; },
       R"({"max_tokens":100,)" + kPlainMessages + R"(,"model":"claude-opus","temperature":0.5})"},
      {"not finite, zero tokens, extended context",
       [](auto& c) { c.temperature = std::numeric_limits<float>::infinity(), c.max_tokens = 0, c.extended_context = true; },
       R"({"max_tokens":0,)" + kPlainMessages + R"(,"model":"claude-sonnet-4-6","temperature":null})"},
  };
  // Adaptive thinking needs the exact lower-case word. For claude-opus-4-6 it sends temperature 1,
  // and the effort goes into output_config; an effort without thinking is not sent. The
  // claude-opus-4-7 and claude-fable-5 cases carry no temperature, while claude-opus keeps its
  // 0.5, being shorter than the ids it resembles. An infinite temperature becomes null, since JSON
  // has no such number.
  for (const auto& c : cases) {
    auto cfg = config();
    c.set(cfg);
    EXPECT_EQ(OrvaneCloudProvider(cfg).generate_body("sys", "usr"), c.body) << c.name;
  }
}

// The document goes before the instruction text. image/jpeg is sent as image_url, while the PDF
// and the upper-case IMAGE/PNG are sent as file, so the check for images minds letter case. The
// data URL repeats the media type as given.
TEST(OrvaneCloudProvider, DocumentPartComesFirst) {
  struct Case {
    const char* media_type;
    std::string part;
  } cases[] = {
      {"image/jpeg", R"({"image_url":{"url":"data:image/jpeg;base64,QUJD"},"type":"image_url"})"},
      {"application/pdf", R"({"file":{"file_data":"data:application/pdf;base64,QUJD"},"type":"file"})"},
      {"IMAGE/PNG", R"({"file":{"file_data":"data:IMAGE/PNG;base64,QUJD"},"type":"file"})"},
  };
  auto cfg = config();
  // These settings would change a report request, yet the expected body has no thinking, no prompt
  // fields and no temperature: a document body takes the model and max_tokens and ignores the
  // rest.
  cfg.thinking = "adaptive", cfg.prompt_id = "p", cfg.prompt_variables = nlohmann::json::object();
  for (const auto& c : cases)
    EXPECT_EQ(OrvaneCloudProvider(cfg).ocr_body("Read it", "QUJD", c.media_type),
              R"({"max_tokens":100,"messages":[{"content":[)" + c.part +
                  R"(,{"text":"Read it","type":"text"}],"role":"user"}],"model":"claude-sonnet-4-6"})")
        << c.media_type;
}

// A fake proxy reached over loopback HTTP, which the account override permits.
struct Proxy {
  NoSessionBus no_bus;  // no registered proxy: no key, and no keychain to wait for
  FakePeer peer;
  EnvVar overridden{cloud::kBaseEnv, FakePeer::refused_base()};
  std::string url() const { return peer.base() + "/chat/completions"; }
};

// Each reply is read twice, as a report and as a document. A report puts reasoning_content,
// untrimmed, in a thinking block before the answer, and reasoning alone is enough to count as one.
// Document reading drops the reasoning and so finds that same reply empty.
TEST(OrvaneCloudProvider, Answers) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  struct Case {
    const char* name;
    const char* body;
    Result<std::string> generate, ocr;
  } cases[] = {
      {"content", R"({"choices":[{"message":{"content":"  hi  "}}]})", "  hi  ", "  hi  "},
      {"reasoning first", R"({"choices":[{"message":{"content":"A","reasoning_content":" r "}}]})",
       "<thinking>\n r \n</thinking>\n\nA", "A"},
      {"empty reasoning", R"({"choices":[{"message":{"content":"A","reasoning_content":""}}]})", "A", "A"},
      {"reasoning alone", R"({"choices":[{"message":{"content":null,"reasoning_content":"r"}}]})",
       "<thinking>\nr\n</thinking>\n\n", fail(OrvaneError::parse("Empty OCR response from Orvane Cloud"))},
      {"white space", R"({"choices":[{"message":{"content":" \n\u3000"}},{"message":{"content":"x"}}]})",
       fail(OrvaneError::parse("Empty response from Orvane Cloud")),
       fail(OrvaneError::parse("Empty OCR response from Orvane Cloud"))},
      {"no choices", R"({"choices":[]})", fail(OrvaneError::parse("Empty response from Orvane Cloud")),
       fail(OrvaneError::parse("Empty OCR response from Orvane Cloud"))},
      {"no content key", R"({"choices":[{"message":{}}]})", fail(OrvaneError::parse("Empty response from Orvane Cloud")),
       fail(OrvaneError::parse("Empty OCR response from Orvane Cloud"))},
  };
  Proxy p;
  // Content keeps its outer spaces, but content made of white space alone, here including the wide
  // space U+3000, counts as empty. The second choice holding x does not rescue it, so the first
  // choice decides.
  for (const auto& c : cases) {
    p.peer.reply_with({.body = c.body});
    OrvaneCloudProvider provider(config(p.url()));
    EXPECT_EQ(provider.generate("s", "u"), c.generate) << c.name;
    EXPECT_EQ(provider.ocr_document("i", "QQ==", "image/png"), c.ocr) << c.name;
  }
  auto req = p.peer.requests().back();
  EXPECT_EQ(req.target, "/chat/completions");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
}

TEST(OrvaneCloudProvider, Failures) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  Proxy p;
  OrvaneCloudProvider provider(config(p.url()));
  // Runs both calls against one canned reply and hands check the result, the label of API errors
  // and the prefix of parse errors. The expected errors of the two calls differ in just those
  // texts, so each check is written once.
  auto both = [&](CannedReply reply, auto check) {
    p.peer.reply_with(std::move(reply));
    check(provider.generate("s", "u"), "OrvaneCloud", "Orvane Cloud response parse error: ");
    check(provider.ocr_document("i", "QQ==", "application/pdf"), "OrvaneCloud OCR",
          "Orvane Cloud OCR response parse error: ");
  };
  both({.status = 402, .body = R"({"error":{"message":"Budget has been exceeded"}})"},
       [](const Result<std::string>& r, const char* label, const char*) {
         EXPECT_EQ(r.error(), OrvaneError::api(label, 402, "Budget has been exceeded"));
       });
  // A body that is not JSON becomes the message itself. Masking cuts sk-abcdefghijklm down to
  // sk-ab plus the marker and replaces the configured key entirely.
  both({.status = 500, .content_type = "text/plain", .body = "boom sk-abcdefghijklm key " + kKey},
       [](const Result<std::string>& r, const char* label, const char*) {
         EXPECT_EQ(r.error(), OrvaneError::api(label, 500, "boom sk-ab[REDACTED] key [REDACTED]"));
       });
  // An object without choices is a parse error that quotes the body, unlike the empty choices
  // array in Answers, which gives the fixed empty-response message.
  both({.body = "{}"}, [](const Result<std::string>& r, const char*, const char* prefix) {
    ASSERT_EQ(r.error().kind(), ErrorKind::ParseError);
    EXPECT_TRUE(r.error().text().starts_with(prefix)) << r.error().text();
    EXPECT_TRUE(r.error().text().ends_with(". Body: {}")) << r.error().text();
  });

  // The preview: whole up to 300 bytes, else 300 characters and an ellipsis,
  // with keys masked before the cut.
  const std::string at_300 = "x" + std::string(299, 'y');
  // This is 303 bytes. Cutting after 300 characters keeps the 298 y's and both two-byte letters
  // and drops the z; a count in bytes would already stop after the first of those letters.
  const std::string over = std::string(298, 'y') + "\xc3\xa9\xc3\xa9z";  // 301 characters
  // Over 300 bytes as sent, under once masked.
  const std::string keyed = std::string(270, 'y') + R"( "api_key":"hidden-)" + std::string(33, 'v') + "\"";
  // The keyed body is 270 + 19 + 33 + 1 = 323 bytes as sent. Masking shortens it to 294, so the
  // preview is whole and has no ellipsis; a cut made before masking would have added one.
  struct Case {
    std::string body, tail;
  } previews[] = {
      {at_300, ". Body: " + at_300},
      {at_300 + "z", ". Body: " + at_300 + "\u2026"},
      {over, ". Body: " + std::string(298, 'y') + "\xc3\xa9\xc3\xa9\u2026"},
      {keyed, ". Body: " + std::string(270, 'y') + R"( "api_key": "[REDACTED]")"},
  };
  for (const auto& c : previews)
    both({.body = c.body}, [&](const Result<std::string>& r, const char*, const char*) {
      EXPECT_TRUE(r.error().text().ends_with(c.tail)) << r.error().text();
    });
}

TEST(OrvaneCloudProvider, DeeplyNestedRepliesAreRefusedUpToTheLimit) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  Proxy p;
  OrvaneCloudProvider provider(config(p.url()));
  // The padding starts at the fourth level: object, choices, choice.
  auto reply = [](std::size_t depth) {
    // The three outer levels are part of the text, so depth 128 needs 125 brackets of padding. A
    // depth below 3 would wrap around, since the type is unsigned.
    const std::size_t n = depth - 3;
    return R"({"choices":[{"message":{"content":"ok"},"pad":)" + std::string(n, '[') + std::string(n, ']') + "}]}";
  };
  // 128 is the last depth accepted and 129 the first refused. At 100000, a reader that recursed
  // without a bound would risk running out of stack.
  for (std::size_t depth : {std::size_t{128}, std::size_t{129}, std::size_t{100000}}) {
    SCOPED_TRACE(depth);
    p.peer.reply_with({.body = reply(depth)});
    auto text = provider.generate("s", "u");
    auto ocr = provider.ocr_document("i", "QQ==", "image/png");
    if (depth <= 128) {
      EXPECT_EQ(text, "ok");
      EXPECT_EQ(ocr, "ok");
      continue;
    }
    // The search starts at "response parse error" because the words before it differ between the
    // two calls.
    for (const auto* r : {&text, &ocr}) {
      ASSERT_FALSE(*r);
      EXPECT_EQ(r->error().kind(), ErrorKind::ParseError);
      EXPECT_NE(r->error().text().find("response parse error: error decoding response body: collections nest deeper "
                                       "than 128 levels. Body: "),
                std::string::npos)
          << r->error().text().substr(0, 200);
    }
  }
}

TEST(OrvaneCloudProvider, TheClientsTimeOutAndThePlainHttpRuleHold) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  Proxy p;
  // The reply comes after 3000 ms, well past the client's 200 ms. Had the provider waited for it,
  // the empty choices would give a parse error, so NetworkError shows that the passed client's
  // limit holds.
  p.peer.reply_with({.body = R"({"choices":[]})", .delay = std::chrono::milliseconds(3000)});
  net::HttpClient quick({.timeout = std::chrono::milliseconds(200), .follow_redirects = false});
  auto r = OrvaneCloudProvider(config(p.url()), quick).generate("s", "u");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError);

  // Plain HTTP serves the loopback proxy in the tests above; the same scheme to a host that is not
  // loopback must fail.
  auto plain = OrvaneCloudProvider(config("http://proxy.example.com/chat/completions")).generate("s", "u");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind(), ErrorKind::NetworkError);
}

class SecretServiceProxyKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
    // Cleared before each test, so that one test's registration does not reach the next through
    // the keyring.
    secret_tool_clear(cloud::storage::service_name());
  }
};

TEST_F(SecretServiceProxyKey, OnlyTheRegisteredProxysOriginGetsTheKey) {
  FakeAccount account;
  // Registration has to come first: the two value() calls below expect both a successful result
  // and a key that is present.
  auto me = cloud::ensure_registered();
  ASSERT_TRUE(me) << me.error().display();
  const std::string key = cloud::cached_litellm_key().value().value();
  account.proxy.reply_with({.body = R"({"choices":[{"message":{"content":"from proxy"}}]})"});
  FakePeer elsewhere;
  elsewhere.reply_with({.status = 401, .body = "{}"});

  auto cfg = config(cloud::chat_completions_url(account.proxy.base() + "/"));
  cfg.api_key = key;
  EXPECT_EQ(OrvaneCloudProvider(cfg).generate("s", "u"), "from proxy");
  EXPECT_EQ(OrvaneCloudProvider(cfg).ocr_document("i", "QQ==", "image/png"), "from proxy");
  for (const auto& req : account.proxy.requests()) EXPECT_EQ(req.header("Authorization"), "Bearer " + key);

  for (const std::string& other : {elsewhere.base() + "/chat/completions",
                                   "http://localhost:" + account.proxy.base().substr(17) + "/chat/completions"}) {
    cfg.url = other;
    EXPECT_FALSE(OrvaneCloudProvider(cfg).generate("s", "u")) << other;
  }
  // The provider does send its request to the other peer, but without the key.
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_FALSE(elsewhere.requests().front().header("Authorization"));
}

// Report writing, document reading and transcription take the proxy's
// address by one rule: the same endpoints reach the proxy with its key, the
// same are refused before anything is sent.
TEST_F(SecretServiceProxyKey, ReportsDocumentsAndRecordingsAcceptTheSameEndpoints) {
  FakeAccount account;
  ASSERT_TRUE(cloud::ensure_registered());
  const std::string key = cloud::cached_litellm_key().value().value();
  // One answer that reads as a chat reply and as a transcript.
  const std::string answer = R"({"choices":[{"message":{"content":"from proxy"}}],"text":"from proxy"})";
  account.proxy.reply_with({.body = answer});
  FakePeer elsewhere;
  elsewhere.reply_with({.body = answer});
  TempDir dir;
  EnvVar tmpdir("TMPDIR", dir.path().string());
  write_file(dir / "scan.png", "\x89PNG\r\n\x1a\n");
  tone(dir / "take.wav", 1.0);
  const std::string port = account.proxy.base().substr(std::string("http://127.0.0.1:").size());
  const std::string kNotTheProxy = "The Orvane Cloud endpoint is not the address of the registered proxy";
  const std::string kNoEndpoint(commands::llm::kCloudNeedsEndpoint);
  // Scheme, host and port must all match the registered proxy: localhost and ftp are refused even
  // with the right port, and so is the other peer, which differs in its port. A trailing /v1/ is
  // accepted. An empty endpoint and an absent one give the same message.
  struct Case {
    std::optional<std::string> endpoint;
    std::string refusal;  // empty: answered by the proxy
  } cases[] = {
      {account.proxy.base(), ""},
      {account.proxy.base() + "/v1/", ""},
      {elsewhere.base() + "/v1", kNotTheProxy},
      {"http://localhost:" + port, kNotTheProxy},
      {"https://proxy.example.com", kNotTheProxy},
      {"ftp://127.0.0.1:" + port, kNotTheProxy},
      {std::string(""), kNoEndpoint},
      {std::nullopt, kNoEndpoint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint.value_or("(none)"));
    const auto sent = account.proxy.requests().size();
    commands::llm::LlmJobPayload p{.provider = "orvane-cloud", .model = "m", .api_key = key, .max_tokens = 10};
    p.system_prompt = "s";
    p.user_prompt = "u";
    p.endpoint = c.endpoint;
    auto report = commands::llm::run_llm(p);
    // The provider name is in mixed case here and in lower case for the other two calls, so letter
    // case must not matter.
    auto text = commands::transcription::ocr_document("Orvane-Cloud", "m", key, c.endpoint, 10,
                                                      (dir / "scan.png").string());
    auto heard = commands::transcription::transcribe_audio(AppHandle(), "orvane-cloud", "m", key,
                                                           (dir / "take.wav").string(), 15, c.endpoint);
    auto transcript = heard ? Result<std::string>(heard->text) : fail(heard.error());
    if (c.refusal.empty()) {
      EXPECT_EQ(report, "from proxy");
      EXPECT_EQ(text, "from proxy");
      EXPECT_EQ(transcript, "from proxy");
      auto reqs = account.proxy.requests();
      // One request for each call, in call order, which is why the last one is the recording. Its
      // path is the same whether or not the endpoint already ended in /v1/.
      ASSERT_EQ(reqs.size(), sent + 3);
      for (std::size_t i = sent; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].header("Authorization"), "Bearer " + key);
      EXPECT_EQ(reqs.back().target, "/v1/audio/transcriptions");
      continue;
    }
    for (const auto* r : {&report, &text, &transcript}) {
      ASSERT_FALSE(*r);
      EXPECT_EQ(r->error().kind(), ErrorKind::ConfigError);
      EXPECT_EQ(r->error().text(), c.refusal);
    }
    EXPECT_EQ(account.proxy.requests().size(), sent);
  }
  // The provider used directly sent the other peer a request without the key; these commands do
  // not contact it at all.
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
