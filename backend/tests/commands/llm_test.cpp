// The request record in its stored form, the provider choice of every
// foreground request, and the Anthropic model list, against stand-ins of the
// model services on 127.0.0.1.
#include <gtest/gtest.h>

#include "commands/llm.hpp"
#include "modules/llm/anthropic.hpp"
#include "modules/llm/llm_fixture.hpp"
#include "support/secret_service.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {
namespace {

namespace cl = commands::llm;
using test_support::CannedReply;
using test_support::FakePeer;
using test_support::HostedPeer;

TEST(LlmJobPayload, StoredFormRoundTripsAndRefusesBadValues) {
  cl::LlmJobPayload bare{"groq", "m", "", 4096, 1.0, "S", "U"};
  auto stored = cl::to_stored(bare);
  EXPECT_EQ(json_text(stored),
            R"({"provider":"groq","model":"m","api_key":"","max_tokens":4096,"temperature":1.0,"system_prompt":"S",)"
            R"("user_prompt":"U","thinking":null,"effort":null,"extended_context":null,"endpoint":null,)"
            R"("prompt_id":null,"prompt_variables":null,"prompt_model":null})");
  EXPECT_EQ(cl::payload_from_stored(json::parse(stored.dump())), bare);

  cl::LlmJobPayload full{"orvane-cloud", "m", "k", 1, 0.7, "S", "U", "adaptive", "high", true, "https://e/v1", "p",
                         json{{"a", 1}}, "pm"};
  EXPECT_EQ(cl::payload_from_stored(json::parse(cl::to_stored(full).dump())), full);

  const json base = json::parse(stored.dump());
  struct Case {
    const char* name;
    json patch;
    std::optional<std::string> error;
  } cases[] = {
      {"integer temperature reads as a double", {{"temperature", 1}}, std::nullopt},
      {"extra keys are ignored", {{"serverPromptModel", "x"}, {"other", 1}}, std::nullopt},
      {"absent optional", {{"extended_context", nullptr}}, std::nullopt},
      {"fractional tokens", {{"max_tokens", 4096.0}}, "invalid type: floating point, expected u32 at `max_tokens`"},
      {"negative tokens", {{"max_tokens", -1}}, "invalid type: integer, expected u32 at `max_tokens`"},
      {"too many tokens", {{"max_tokens", 4294967296}}, "invalid type: integer, expected u32 at `max_tokens`"},
      {"a text flag", {{"extended_context", "yes"}}, "invalid type: string, expected a boolean at `extended_context`"},
  };
  for (const auto& c : cases) {
    json j = base;
    j.update(c.patch);
    auto r = cl::payload_from_stored(j);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
      EXPECT_FALSE(r->prompt_model) << c.name;
    }
  }
  json missing = base;
  missing.erase("user_prompt");
  EXPECT_EQ(cl::payload_from_stored(missing).error(), "missing field `user_prompt`");
}

class GenerateTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    cl::register_commands(table);
  }
  static json request(std::string provider, std::string api_key = "sk-test-key-123456") {
    return {{"provider", std::move(provider)}, {"model", "m1"}, {"apiKey", std::move(api_key)}, {"maxTokens", 256},
            {"temperature", 0.7},               {"systemPrompt", "SYS"}, {"userPrompt", "USER"}};
  }
  HostedPeer hosted;
};

TEST_F(GenerateTest, EachProviderIdReachesItsService) {
  FakePeer ollama;
  ollama.reply_with({.body = R"({"message":{"role":"assistant","content":"from ollama"}})"});
  struct Case {
    const char* provider;
    CannedReply reply;
    FakePeer* peer;
    const char* path;
    const char* answer;
  } cases[] = {
      {"Anthropic", {.body = R"({"content":[{"type":"thinking","thinking":"t"},{"type":"text","text":"A"}]})"},
       &hosted.peer, "/v1/messages", "<thinking>\nt\n</thinking>\n\nA"},
      {"GROQ", {.body = R"({"choices":[{"message":{"role":"assistant","content":"G"}}]})"}, &hosted.peer,
       "/openai/v1/chat/completions", "G"},
      {"ollama", {}, &ollama, "/api/chat", "from ollama"},
  };
  for (auto& c : cases) {
    if (c.peer == &hosted.peer) hosted.peer.reply_with(c.reply);
    json args = request(c.provider, c.peer == &ollama ? ollama.base() + "/" : "sk-test-key-123456");
    args["promptId"] = "ignored";
    args["extendedContext"] = nullptr;
    EXPECT_EQ(ok("generate_report", args), c.answer) << c.provider;
    auto req = c.peer->requests().back();
    EXPECT_EQ(req.target, c.path) << c.provider;
    auto body = json::parse(req.body);
    EXPECT_EQ(body.dump().find("ignored"), std::string::npos) << c.provider;
    EXPECT_EQ(body["model"], "m1") << c.provider;
  }
  // 0.7 travels as the nearest float.
  EXPECT_EQ(json::parse(hosted.peer.requests().front().body)["temperature"].get<double>(),
            static_cast<double>(0.7f));
}

TEST_F(GenerateTest, ProviderChoiceRefusals) {
  const auto before = hosted.peer.requests().size();
  struct Case {
    const char* name;
    json patch;
    const char* type;
    std::string message;
  } cases[] = {
      {"blank kept", {{"provider", " anthropic"}}, "UnknownProvider", " anthropic"},
      {"lower-cased in the message", {{"provider", "OpenAI"}}, "UnknownProvider", "openai"},
      {"cloud without endpoint", {{"provider", "orvane-cloud"}}, "ConfigError", std::string(cl::kCloudNeedsEndpoint)},
      {"cloud with null endpoint", {{"provider", "Orvane-Cloud"}, {"endpoint", nullptr}}, "ConfigError",
       std::string(cl::kCloudNeedsEndpoint)},
      {"cloud with empty endpoint", {{"provider", "orvane-cloud"}, {"endpoint", ""}}, "ConfigError",
       std::string(cl::kCloudNeedsEndpoint)},
  };
  for (const auto& c : cases) {
    json args = request("groq");
    args.update(c.patch);
    EXPECT_TRUE(is_error(call("generate_report", args), c.type, c.message)) << c.name;
  }
  for (json bad : {json(4096.5), json(-1), json("256")}) {
    json args = request("groq");
    args["maxTokens"] = bad;
    EXPECT_TRUE(is_invalid_args(call("generate_report", args))) << bad;
  }
  EXPECT_EQ(hosted.peer.requests().size(), before);
}

TEST_F(GenerateTest, ACloudEndpointOutsideTheRegisteredProxyIsRefused) {
  // No keychain to name the registered proxy: no address can be its origin.
  test_support::NoSessionBus no_bus;
  FakePeer elsewhere;
  json args = request("orvane-cloud");
  args["endpoint"] = elsewhere.base() + "/v1";
  auto r = call("generate_report", args);
  EXPECT_EQ(r.value["type"], "ConfigError");
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(GenerateTest, ModelListFollowsItsPagesWithAnEncodedCursor) {
  auto page = [](int from, int n, bool more, std::optional<std::string> last) {
    json data = json::array();
    for (int i = from; i < from + n; ++i)
      data.push_back({{"id", "m" + std::to_string(i)}, {"display_name", "M"}, {"created_at", "c"}, {"type", "model"}});
    json body = {{"data", data}, {"has_more", more}};
    if (last) body["last_id"] = *last;
    return CannedReply{.body = body.dump()};
  };
  hosted.peer.queue_replies({page(0, 100, true, "m99 &x=1"), page(100, 100, true, "m199"), page(200, 20, false, {})});
  auto models = ok("list_anthropic_models", {{"apiKey", "sk-ant-key-123456"}});
  ASSERT_EQ(models.size(), 220u);
  EXPECT_EQ(models[219].dump(), R"({"created_at":"c","display_name":"M","id":"m219"})");
  auto reqs = hosted.peer.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/v1/models?limit=100");
  EXPECT_EQ(reqs[1].target, "/v1/models?limit=100&after_id=m99%20%26x%3D1");
  EXPECT_EQ(reqs[2].target, "/v1/models?limit=100&after_id=m199");
  EXPECT_EQ(reqs[0].header("x-api-key"), "sk-ant-key-123456");
  EXPECT_EQ(reqs[0].header("anthropic-version"), "2023-06-01");

  // A service that always has more stops at the page limit; more without a
  // cursor ends at once.
  hosted.peer.reply_with(page(0, 1, true, "same"));
  EXPECT_EQ(ok("list_anthropic_models", {{"apiKey", "k"}}).size(),
            static_cast<std::size_t>(modules::llm::anthropic::kMaxModelPages));
  hosted.peer.reply_with(page(0, 2, true, {}));
  EXPECT_EQ(ok("list_anthropic_models", {{"apiKey", "k"}}).size(), 2u);
}

TEST_F(GenerateTest, ModelListFailures) {
  hosted.peer.reply_with({.status = 401, .body = R"({"error":{"type":"auth","message":"invalid x-api-key"}})"});
  EXPECT_EQ(call("list_anthropic_models", {{"apiKey", "k"}}).value,
            json({{"type", "ApiError"},
                  {"message", {{"provider", "Anthropic Models"}, {"status", 401}, {"message", "invalid x-api-key"}}}}));
  for (const char* body : {"not json", R"({"data":[{"id":"m"}],"has_more":false})"}) {
    hosted.peer.reply_with({.body = body});
    auto r = call("list_anthropic_models", {{"apiKey", "k"}});
    EXPECT_EQ(r.value["type"], "ParseError") << body;
    EXPECT_TRUE(r.value["message"].get<std::string>().starts_with("Anthropic models response: ")) << body;
  }
}

}  // namespace
}  // namespace orvane::testing
