// The hosted prompt list: the dotprompt readers, and the command against a
// stand-in of the prompt service on 127.0.0.1.
#include <gtest/gtest.h>

#include "commands/prompts.hpp"
#include "net/fake_peer.hpp"
#include "support/secret_service.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {
namespace {

namespace pr = commands::prompts;
using test_support::CannedReply;
using test_support::EnvVar;
using test_support::FakePeer;
using Names = std::vector<std::string>;

TEST(Dotprompt, ReadersFindModelSchemaAndBodyVariables) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> model;
    Names schema;
    Names body;
  } cases[] = {
      {"indented model line", "---\n  model:  claude-x \n---\nHi {{ who }}", "claude-x", {}, {"who"}},
      {"an empty model line is passed over", "---\nmodel:\nmodel: \"m2\"\n---\n", "\"m2\"", {}, {}},
      {"the opening fence may come late", "Intro\n---\nmodel: late\n---\n{{a}}", "late", {}, {"a"}},
      {"schema first, then body order",
       "---\ninput:\n  schema:\n    topic: string\n    tone?: string\n---\n{{topic}} {{  audience }} {{topic}}\n", {},
       {"topic", "tone?"}, {"topic", "audience"}},
      {"unreadable YAML gives no schema", "---\ninput: [unclosed\n---\n{{x}}", {}, {}, {"x"}},
      {"a schema that is not a mapping", "---\ninput:\n  schema: [a, b]\n---\n", {}, {}, {}},
      {"three braces, a hash and a dot", "{{{x}}} {{#each}} {{a.b}} {{ y z }} {{_1}}{{x}}", {}, {}, {"x", "_1"}},
      {"no closing fence: all body", "---\nmodel: m\n{{v}}", "m", {}, {"v"}},
      {"CRLF lines", "\r\n---\r\nmodel: crlf\r\ninput:\r\n  schema:\r\n    q: s\r\n---\r\n{{q}}", "crlf", {"q"},
       {"q"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pr::model_from_dotprompt(c.text), c.model) << c.name;
    EXPECT_EQ(pr::schema_variables_from_dotprompt(c.text), c.schema) << c.name;
    EXPECT_EQ(pr::body_variables_from_dotprompt(c.text), c.body) << c.name;
  }
  using Split = std::pair<std::string, std::string>;
  EXPECT_EQ(pr::split_dotprompt("\n \n---\na: 1\r\n---\nbody"), Split("a: 1\n", "body\n"));
  EXPECT_EQ(pr::split_dotprompt("text\n---\nx\n---\n"), Split("", "text\n---\nx\n---\n"));
  EXPECT_EQ(pr::split_dotprompt(" \n\n"), Split("", ""));
}

class HostedPromptsTest : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    pr::register_commands(table);
  }
  FakePeer peer;
  EnvVar base{pr::kBaseEnv, peer.base() + "/"};
  EnvVar key{pr::kKeyEnv, "sk-prompts-0123456789abcdef"};
};

TEST_F(HostedPromptsTest, TheListBecomesServerPrompts) {
  peer.reply_with({.body = R"({"prompts":[
    {"prompt_id":"p1","environment":"prod","updated_at":"2025-01-01","extra":1,
     "litellm_params":{"dotprompt_content":"---\nmodel: m\ninput:\n  schema:\n    topic: s\n---\n{{topic}} {{aud}}"}},
    {"prompt_id":"p2"}]})"});
  auto list = ok("list_hosted_prompts");
  EXPECT_EQ(list.dump(),
            R"([{"body_only_variables":["aud"],"content":"---\nmodel: m\ninput:\n  schema:\n    topic: s\n---\n{{topic}} {{aud}}","environment":"prod","model":"m","prompt_id":"p1","updated_at":"2025-01-01","variables":["topic"]},)"
            R"({"body_only_variables":[],"content":"","environment":null,"model":null,"prompt_id":"p2","updated_at":null,"variables":[]}])");
  auto req = peer.requests().back();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/prompts/list");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-prompts-0123456789abcdef");
}

TEST_F(HostedPromptsTest, FailuresOfTheServiceAndItsSettings) {
  struct Case {
    const char* name;
    CannedReply reply;
    const char* type;
    std::string starts;
  } cases[] = {
      {"refused key", {.status = 401, .body = R"({"error":{"message":"bad key sk-prompts-0123456789abcdef"}})"},
       "ApiError", ""},
      {"not JSON", {.body = "<html>"}, "ParseError", "prompts/list parse error: "},
      {"one bad prompt spoils the list", {.body = R"({"prompts":[{"prompt_id":"a"},{"environment":1}]})"},
       "ParseError", "prompts/list parse error: "},
      {"a body cut off", {.body = R"({"prompts":[]})", .cut_after = 3}, "ParseError", "prompts/list parse error: "},
  };
  for (auto& c : cases) {
    peer.reply_with(c.reply);
    auto r = call("list_hosted_prompts");
    ASSERT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.value["type"], c.type) << c.name;
    std::string message = r.value["message"].is_string() ? r.value["message"].get<std::string>() : r.value.dump();
    EXPECT_TRUE(message.starts_with(c.starts)) << c.name << ": " << message;
    EXPECT_EQ(message.find("0123456789abcdef"), std::string::npos) << c.name;
  }
  peer.reply_with({.status = 401, .body = R"({"error":{"message":"nope"}})"});
  EXPECT_EQ(call("list_hosted_prompts").value,
            json({{"type", "ApiError"},
                  {"message", {{"provider", "Orvane Cloud Prompts"}, {"status", 401}, {"message", "nope"}}}}));
  {
    EnvVar plain(pr::kBaseEnv, "http://prompts.example.com");
    EXPECT_EQ(call("list_hosted_prompts").value["type"], "ConfigError");
  }
  ::unsetenv(pr::kKeyEnv);
  test_support::NoSessionBus no_bus;
  EXPECT_TRUE(is_error(call("list_hosted_prompts"), "ConfigError", "Hosted prompts are not configured"));
}

}  // namespace
}  // namespace orvane::testing
