// The OpenAI-compatible chat provider and the local model server provider:
// their record bodies, headers and answers, against a fake peer.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "modules/llm/groq.hpp"
#include "modules/llm/llm_fixture.hpp"
#include "modules/llm/ollama.hpp"

using namespace orvane;
using namespace orvane::modules::llm;
using namespace orvane::test_support;
using groq::GroqProvider;
using ollama::OllamaProvider;

namespace {

TEST(ChatProviders, TemperatureIsTheShortestFormOfTheFloat) {
  // The shortest decimal that reads back as the same float is written, so 0.7f gives 0.7 and not
  // the widened 0.699999988079071. Whole numbers keep .0, small ones use an exponent of two
  // digits, and NaN or infinity becomes null.
  struct Case {
    float t;
    const char* text;
  } cases[] = {
      {0.7f, "0.7"},   {0.4f, "0.4"},         {0.1f, "0.1"},
      {0.0f, "0.0"},   {1.0f, "1.0"},         {2.0f, "2.0"},
      {1.5f, "1.5"},   {0.33333334f, "0.33333334"}, {1e-5f, "1e-05"},
      {-0.25f, "-0.25"}, {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    // The keys follow the order of the record, model first, and are not sorted. The token limit
    // and temperature stand at the top level.
    EXPECT_EQ(GroqProvider("k", "m", 5, c.t).request_body("s", "u"),
              std::string(R"({"model":"m","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],)") +
                  R"("max_tokens":5,"temperature":)" + c.text + "}")
        << c.text;
    // The same two prompts make the same messages, but here the limit is called num_predict and
    // sits with the temperature under options. stream is false because the answer is read as one
    // JSON object. Only the body is built, so the address is not contacted.
    EXPECT_EQ(OllamaProvider("http://x", "m", 5, c.t).request_body("s", "u"),
              std::string(R"({"model":"m","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],)") +
                  R"("stream":false,"options":{"num_predict":5,"temperature":)" + c.text + "}}")
        << c.text;
  }
}

TEST(GroqProvider, PostsTheRecordBodyWithBearerCredential) {
  HostedPeer fake;
  fake.peer.reply_with({.body = R"({"choices":[{"message":{"role":"assistant","content":"hi"}}]})"});
  // The empty system prompt is deliberate: it must still be sent as a system message with empty
  // content.
  auto r = GroqProvider("gsk_live_0123456789", "llama-3.3-70b", 4096, 0.7f).generate("", "Hallo \"x\"");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "hi");
  auto req = fake.last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/openai/v1/chat/completions");
  EXPECT_EQ(req.body,
            R"({"model":"llama-3.3-70b","messages":[{"role":"system","content":""},{"role":"user","content":"Hallo \"x\""}],"max_tokens":4096,"temperature":0.7})");
  // The credential comes before the content type, and the helper returns the names in the order
  // they were sent.
  EXPECT_EQ(names_in_order(req, {"authorization", "content-type"}),
            (std::vector<std::string>{"authorization", "content-type"}));
  EXPECT_EQ(req.header("authorization"), "Bearer gsk_live_0123456789");
  EXPECT_EQ(req.header("content-type"), "application/json");
}

TEST(GroqProvider, Answers) {
  struct Case {
    const char* reply;
    bool ok;
    // Only the first choice counts, and its content is returned untouched. An empty string is a
    // valid answer here, and thinking tags stay in. An empty choices list is reported as an empty
    // response, whereas null or missing content means that the reply could not be decoded.
    const char* result;
  } cases[] = {
      {R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})", true, "first"},
      {R"({"choices":[{"message":{"content":""}}]})", true, ""},
      {R"({"choices":[{"message":{"content":"  <thinking>x</thinking> "}}]})", true, "  <thinking>x</thinking> "},
      {R"({"choices":[]})", false, "Empty response from Groq"},
      {R"({"choices":[{"message":{"content":null}}]})", false, "Groq response: "},
      {R"({"choices":[{"index":0}]})", false, "Groq response: "},
      {R"({"id":"x"})", false, "Groq response: "},
  };
  HostedPeer fake;
  GroqProvider p("k", "m", 1, 0.5f);
  for (const auto& c : cases) {
    // The reply is swapped before each call while the provider stays the same.
    fake.peer.reply_with({.body = c.reply});
    auto r = p.generate("s", "u");
    ASSERT_EQ(r.has_value(), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(*r, c.result);
    } else {
      EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
      EXPECT_TRUE(r.error().text().starts_with(c.result)) << r.error().text();
    }
  }
}

TEST(OllamaProvider, PostsToTheChatEndpointWithoutCredentials) {
  // This provider takes its address as an argument, so a bare peer is enough.
  FakePeer peer;
  peer.reply_with({.body = R"({"model":"llama3","message":{"role":"assistant","content":"hi"},"done":true})"});
  // Trailing slashes on the configured address are cut before the path is added, so three of them
  // still lead to /api/chat.
  for (std::string suffix : {"", "/", "///"}) {
    auto r = OllamaProvider(peer.base() + suffix, "llama3", 2048, 0.7f).generate("", "U");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, "hi");
    auto req = peer.requests().back();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/chat");
    EXPECT_EQ(req.body,
              R"({"model":"llama3","messages":[{"role":"system","content":""},{"role":"user","content":"U"}],"stream":false,"options":{"num_predict":2048,"temperature":0.7}})");
    EXPECT_EQ(req.header("content-type"), "application/json");
    // The lookup yields an empty optional when the header is absent.
    EXPECT_FALSE(req.header("authorization"));
  }
}

TEST(OllamaProvider, AnswersAndHints) {
  // The hint repeats the configured model name twice, so it has to match the llama3 given to the
  // provider below.
  const std::string pull = "Model 'llama3' not found. Pull it first with: ollama pull llama3";
  struct Case {
    CannedReply reply;
    bool ok;
    ErrorKind kind;
    // The status expected in the error, which can differ from the one sent: a 500 whose text says
    // that model "llama3" was not found is reported as 404 with the pull hint. A 500 saying "model
    // is Not Found" does not qualify and keeps its status.
    int status;
    std::string result;  // answer, message, or start of the ParseError text
  } cases[] = {
      {{.body = R"({"message":{"content":""}})"}, true, {}, 0, ""},
      {{.body = R"({"message":{"content":" spaced\n"}})"}, true, {}, 0, " spaced\n"},
      {{.body = R"({"done":true})"}, false, ErrorKind::ParseError, 0, "Ollama response: "},
      {{.body = R"({"message":{"content":null}})"}, false, ErrorKind::ParseError, 0, "Ollama response: "},
      {{.status = 404, .body = ""}, false, ErrorKind::ApiError, 404, pull},
      {{.status = 500, .content_type = "text/plain", .body = "model \"llama3\" not found, try pulling it first"},
       false, ErrorKind::ApiError, 404, pull},
      {{.status = 500, .body = R"({"error":"model is Not Found"})"}, false, ErrorKind::ApiError, 500,
       R"({"error":"model is Not Found"})"},
      {{.status = 500, .body = R"({"error":{"message":"out of memory"}})"}, false, ErrorKind::ApiError, 500,
       "out of memory"},
  };
  FakePeer peer;
  OllamaProvider p(peer.base(), "llama3", 1, 0.5f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    peer.reply_with(c.reply);
    auto r = p.generate("s", "u");
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.result);
      continue;
    }
    EXPECT_EQ(r.error().kind(), c.kind);
    if (c.kind == ErrorKind::ApiError) {
      EXPECT_EQ(r.error().provider(), "Ollama");
      EXPECT_EQ(r.error().status(), c.status);
      // An error object with a message is reduced to that message, as with "out of memory". When
      // error is a plain string, the whole body is kept. A 404 gives the hint even with an empty
      // body.
      EXPECT_EQ(r.error().text(), c.result);
    } else {
      EXPECT_TRUE(r.error().text().starts_with(c.result)) << r.error().text();
    }
  }
}

TEST(OllamaProvider, AServerThatIsNotRunningGetsTheStartHint) {
  // The two slashes show that the message quotes the address exactly as configured, although
  // requests are sent without them.
  const std::string base = FakePeer::refused_base() + "//";
  auto r = OllamaProvider(base, "llama3", 1, 0.5f).generate("s", "u");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError);
  EXPECT_EQ(r.error().text(), "Cannot connect to Ollama at " + base + ". Is the server running? Start it with: ollama serve");
}

TEST(ChatProviders, DocumentsAreRefusedWithoutTraffic) {
  HostedPeer fake;
  // Both are called through the common interface, as a caller holding some provider would do. The
  // second one is given the fake's address, so a request from it would show up there.
  const LlmProviderPtr providers[] = {std::make_unique<GroqProvider>("k", "m", 1, 0.5f),
                                      std::make_unique<OllamaProvider>(fake.peer.base(), "m", 1, 0.5f)};
  for (const auto& p : providers) {
    auto r = p->ocr_document("i", "QQ==", "image/png");
    ASSERT_FALSE(r);
    // The wire form holds just the type and the message, so the wording is part of what a client
    // receives.
    EXPECT_EQ(r.error().wire(), (nlohmann::json{{"type", "ConfigError"},
                                                {"message", "Document OCR needs a Claude model. Switch the active "
                                                            "profile to Anthropic or Orvane Cloud."}}));
  }
  // The refusal has to come before anything is sent. An error raised only after a request would
  // pass the checks above but leave an entry here.
  EXPECT_TRUE(fake.peer.requests().empty());
}

}  // namespace
