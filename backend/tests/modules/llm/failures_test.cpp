// The failure rule every provider shares: transport failures, non-success
// replies, bodies that are cut off or do not decode; and no credential in
// any error text.
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "modules/llm/anthropic.hpp"
#include "modules/llm/groq.hpp"
#include "modules/llm/llm_fixture.hpp"
#include "modules/llm/ollama.hpp"

using namespace orvane;
using namespace orvane::modules::llm;
using namespace orvane::test_support;

namespace {

const std::string kAnthropicKey = "sk-ant-api03-Zx81Qm2Lr7Tq0Wd5Ne3Vb9";
const std::string kGroqKey = "gsk_4fT9mQ2xLr8Wd0Zp7Nc3Vb5Ys1";

struct Target {
  const char* label;
  const char* parse_prefix;
  std::string key;
  // Calls the provider at `base` (the fake, or where nothing listens).
  std::function<Result<std::string>(const std::string& base, net::HttpOptions)> call;
};

std::vector<Target> targets() {
  auto hosted = [](const std::string& base) {
    return std::make_pair(std::make_unique<EnvVar>(anthropic::kBaseEnv, base),
                          std::make_unique<EnvVar>(groq::kBaseEnv, base));
  };
  return {
      {"Anthropic", "Anthropic response: ", kAnthropicKey,
       [hosted](const std::string& base, net::HttpOptions o) {
         auto env = hosted(base);
         return anthropic::AnthropicProvider({kAnthropicKey, "claude-sonnet-4-5", {}, {}, 1, 0.5f, false}, o)
             .generate("s", "u");
       }},
      {"Anthropic OCR", "Anthropic OCR response: ", kAnthropicKey,
       [hosted](const std::string& base, net::HttpOptions o) {
         auto env = hosted(base);
         return anthropic::AnthropicProvider({kAnthropicKey, "claude-sonnet-4-5", {}, {}, 1, 0, false}, o)
             .ocr_document("i", "QQ==", "application/pdf");
       }},
      {"Groq", "Groq response: ", kGroqKey,
       [hosted](const std::string& base, net::HttpOptions o) {
         auto env = hosted(base);
         return groq::GroqProvider(kGroqKey, "m", 1, 0.5f, o).generate("s", "u");
       }},
      {"Ollama", "Ollama response: ", "",
       [](const std::string& base, net::HttpOptions o) {
         return ollama::OllamaProvider(base, "m", 1, 0.5f, o).generate("s", "u");
       }},
  };
}

// Every target against every case's reply; the failure goes to `check`.
template <class Case, std::size_t N, class Check>
void for_each_failure(const Case (&cases)[N], Check check) {
  FakePeer peer;
  for (const auto& t : targets())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.label) + ": " + c.name);
      peer.reply_with(c.reply);
      auto r = t.call(peer.base(), provider_http_options());
      ASSERT_FALSE(r);
      check(t, c, r.error());
    }
}

TEST(ProviderFailures, NonSuccessRepliesBecomeApiErrors) {
  struct Case {
    const char* name;
    CannedReply reply;
    int status;
    const char* message;
  } cases[] = {
      {"401 with a JSON message",
       {.status = 401, .body = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"},
       401, "invalid x-api-key"},
      {"500 with plain text", {.status = 500, .content_type = "text/plain", .body = "upstream exploded\n"}, 500,
       "upstream exploded\n"},
      {"500 whose body is cut off", {.status = 500, .body = R"({"error":{"message":"lost"}})", .cut_after = 4}, 500,
       ""},
      {"502 with JSON but no message", {.status = 502, .body = R"({"error":{"code":7}})"}, 502,
       R"({"error":{"code":7}})"},
      // Not followed: the credential goes to the configured address only.
      {"307 elsewhere", {.status = 307, .body = "moved", .headers = {{"Location", "https://203.0.113.9/v1/messages"}}},
       307, "moved"},
  };
  for_each_failure(cases, [](const Target& t, const auto& c, const OrvaneError& e) {
    ASSERT_EQ(e.kind(), ErrorKind::ApiError) << e.display();
    EXPECT_EQ(e.provider(), t.label);
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(e.text(), c.message);
  });
}

TEST(ProviderFailures, SuccessBodiesThatCannotBeReadOrDecodedAreParseErrors) {
  struct Case {
    const char* name;
    CannedReply reply;
    const char* part;
  } cases[] = {
      {"not JSON", {.content_type = "text/html", .body = "<html>busy</html>"}, "error decoding response body"},
      {"JSON of another shape", {.body = R"({"unexpected":true})"}, "missing field"},
      {"cut off", {.body = R"({"content":[{"type":"text","text":"long answer"}]})", .cut_after = 10},
       "error reading response body"},
  };
  for_each_failure(cases, [](const Target& t, const auto& c, const OrvaneError& e) {
    ASSERT_EQ(e.kind(), ErrorKind::ParseError) << e.display();
    EXPECT_TRUE(e.text().starts_with(t.parse_prefix)) << e.text();
    EXPECT_NE(e.text().find(c.part), std::string::npos) << e.text();
  });
}

// `shape` with its "@" replaced by arrays nested so that the whole reply
// nests `depth` deep.
std::string nested_reply(std::string_view shape, std::size_t depth) {
  std::size_t open = 0;
  const std::size_t at = shape.find('@');
  for (char c : shape.substr(0, at)) {
    if (c == '{' || c == '[') ++open;
    if (c == '}' || c == ']') --open;
  }
  const std::size_t n = depth - open;
  return std::string(shape.substr(0, at)) + std::string(n, '[') + std::string(n, ']') + std::string(shape.substr(at + 1));
}

// A reply nested 100,000 deep, from any provider, with any status, is an
// error of its own kind: the nesting bound is kept right up to its limit.
TEST(ProviderFailures, DeeplyNestedRepliesAreRefusedUpToTheLimit) {
  const std::string anthropic = R"({"content":[{"type":"text","text":"ok","pad":@}]})";
  const std::map<std::string, std::string> shapes = {
      {"Anthropic", anthropic},
      {"Anthropic OCR", anthropic},
      {"Groq", R"({"choices":[{"message":{"content":"ok"},"pad":@}]})"},
      {"Ollama", R"({"message":{"content":"ok"},"pad":@})"},
  };
  FakePeer peer;
  for (const auto& t : targets()) {
    for (std::size_t depth : {std::size_t{128}, std::size_t{129}, std::size_t{100000}}) {
      SCOPED_TRACE(std::string(t.label) + " at " + std::to_string(depth));
      peer.reply_with({.body = nested_reply(shapes.at(t.label), depth)});
      auto r = t.call(peer.base(), provider_http_options());
      if (depth <= 128) {
        EXPECT_EQ(r, "ok");
        continue;
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
      EXPECT_EQ(r.error().text(), std::string(t.parse_prefix) +
                                      "error decoding response body: collections nest deeper than 128 levels");
    }
    SCOPED_TRACE(t.label);
    const std::string whole = "{\"content\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    peer.reply_with({.body = whole});
    auto r = t.call(peer.base(), provider_http_options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
    peer.reply_with({.status = 500, .body = whole});
    r = t.call(peer.base(), provider_http_options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::ApiError);
    EXPECT_EQ(r.error().status(), 500);
  }
  EnvVar base(anthropic::kBaseEnv, peer.base());
  peer.reply_with({.body = nested_reply(R"({"data":[],"has_more":false,"pad":@})", 100000)});
  auto models = anthropic::list_models(kAnthropicKey);
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().text(),
            "Anthropic models response: error decoding response body: collections nest deeper than 128 levels");
}

TEST(ProviderFailures, NoReplyIsANetworkError) {
  FakePeer slow;
  slow.reply_with({.body = "{}", .delay = std::chrono::seconds(30)});
  auto short_wait = provider_http_options();
  short_wait.timeout = std::chrono::milliseconds(200);
  const std::string refused = FakePeer::refused_base();
  for (const auto& t : targets()) {
    SCOPED_TRACE(t.label);
    auto late = t.call(slow.base(), short_wait);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind(), ErrorKind::NetworkError);
    EXPECT_NE(late.error().text().find("timed out"), std::string::npos) << late.error().text();

    auto gone = t.call(refused, provider_http_options());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), ErrorKind::NetworkError);
    if (t.key.empty()) EXPECT_TRUE(gone.error().text().starts_with("Cannot connect to Ollama at ")) << gone.error().text();
  }
}

TEST(ProviderFailures, CredentialsNeverReachAnErrorText) {
  FakePeer peer;
  for (const auto& t : targets()) {
    if (t.key.empty()) continue;
    SCOPED_TRACE(t.label);
    const std::string echoed = R"({"error":{"message":"key )" + t.key + R"( is revoked"},"api_key":")" + t.key + "\"}";
    for (CannedReply reply : {CannedReply{.status = 401, .body = echoed},
                              CannedReply{.status = 403, .content_type = "text/plain", .body = "bad " + t.key},
                              CannedReply{.status = 200, .body = echoed},
                              CannedReply{.status = 200, .content_type = "text/plain", .body = t.key}}) {
      peer.reply_with(reply);
      auto r = t.call(peer.base(), provider_http_options());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display().find(t.key), std::string::npos) << r.error().display();
      EXPECT_EQ(r.error().display().find(t.key.substr(6, 10)), std::string::npos) << r.error().display();
    }
  }
  // A key that is no valid header value is refused before anything is sent, unquoted.
  auto bad = anthropic::AnthropicProvider({"sk-ant-x\r\nX-Evil: 1", "m", {}, {}, 1, 0, false}).generate("s", "u");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::NetworkError);
  EXPECT_EQ(bad.error().text().find("sk-ant-x"), std::string::npos) << bad.error().text();
}

}  // namespace
