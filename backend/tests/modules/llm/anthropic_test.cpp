// The hosted messages API provider against a fake of the service.
#include "modules/llm/anthropic.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "../../support/temp_dir.hpp"
#include "modules/llm/llm_fixture.hpp"

using namespace orvane;
using namespace orvane::modules::llm::anthropic;
using namespace orvane::test_support;

namespace {

// The smallest reply that counts as an answer, for tests that look only at the request.
const std::string kTextReply = R"({"content":[{"type":"text","text":"ok"}]})";

TEST(AnthropicProvider, RequestFollowsTheSamplingRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The model decides what is sent. claude-sonnet-4-5 gets the held temperature, or 1 once
  // thinking is "adaptive", while the models from claude-opus-4-7 on in this table get none. The
  // word is matched exactly, so "Adaptive" counts as unset. In these cases effort reaches the body
  // only together with adaptive thinking.
  struct Case {
    const char* model;
    std::optional<std::string> thinking, effort;
    float temperature;
    bool extended;
    const char* body;
    // Kept apart from extended because asking for extended context is not enough: claude-opus-5
    // asks for it and gets no beta header.
    bool beta;
  } cases[] = {
      {"claude-sonnet-4-5", {}, {}, 0.4f, false,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-sonnet-4-5","system":"S","temperature":0.4000000059604645})",
       false},
      {"claude-sonnet-4-5", {}, "high", 0.5f, true,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-sonnet-4-5","system":"S","temperature":0.5})",
       true},
      {"claude-sonnet-4-5", "adaptive", {}, 0.4f, false,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-sonnet-4-5","system":"S","temperature":1,"thinking":{"type":"adaptive"}})",
       false},
      {"claude-sonnet-4-5", "Adaptive", "high", 0.4f, false,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-sonnet-4-5","system":"S","temperature":0.4000000059604645})",
       false},
      {"claude-opus-4-7-20260101", "adaptive", "high", 0.4f, true,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-opus-4-7-20260101","output_config":{"effort":"high"},"system":"S","thinking":{"type":"adaptive"}})",
       true},
      {"claude-opus-4-8", {}, {}, 0.4f, false,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-opus-4-8","system":"S"})", false},
      {"claude-opus-5", {}, {}, 0.7f, true,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-opus-5","system":"S"})", false},
      {"claude-fable-5-mini", "adaptive", {}, 0.7f, true,
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-fable-5-mini","system":"S","thinking":{"type":"adaptive"}})",
       false},
      {"claude-opus-4", {}, {}, nan, false,  // shorter than every fixed prefix
       R"({"max_tokens":1024,"messages":[{"content":"U","role":"user"}],"model":"claude-opus-4","system":"S","temperature":null})",
       false},
  };
  HostedPeer fake;
  // One canned reply serves the whole loop, since the cases differ only in what is sent.
  fake.peer.reply_with({.body = kTextReply});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.thinking.value_or("-") + " " + c.effort.value_or("-"));
    // The settings are filled by position: key, model, thinking, effort, token limit, temperature,
    // extended context. Thinking and effort share a type, so swapping them would still compile.
    AnthropicProvider p({"key-123", c.model, c.thinking, c.effort, 1024, c.temperature, c.extended});
    auto r = p.generate("S", "U");
    ASSERT_TRUE(r) << r.error().display();
    auto req = fake.last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/messages");
    // Bodies are compared byte for byte, which also fixes the key order: alphabetical, with
    // output_config between model and system.
    EXPECT_EQ(req.body, c.body);
    // Order counts as well as presence. The beta header is the optional fourth and comes last.
    std::vector<std::string> expected = {"x-api-key", "anthropic-version", "content-type"};
    if (c.beta) expected.push_back("anthropic-beta");
    EXPECT_EQ(names_in_order(req, {"x-api-key", "anthropic-version", "content-type", "anthropic-beta"}), expected);
    EXPECT_EQ(req.header("x-api-key"), "key-123");
    EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(req.header("content-type"), "application/json");
    if (c.beta) EXPECT_EQ(req.header("anthropic-beta"), "context-1m-2025-08-07");
  }
}

TEST(AnthropicProvider, SendsPromptsAndKeyExactlyAsGiven) {
  HostedPeer fake;
  fake.peer.reply_with({.body = kTextReply});
  // Empty values are sent and not left out: the key header is present with no content, and system
  // stays in the body as "".
  AnthropicProvider p({"", "m", {}, {}, 7, 0.0f, false});
  ASSERT_TRUE(p.generate("", "line\n\"quoted\" caf\xc3\xa9 \x01"));
  auto req = fake.last();
  EXPECT_EQ(req.body,
            R"({"max_tokens":7,"messages":[{"content":"line\n\"quoted\" café \u0001","role":"user"}],"model":"m","system":"","temperature":0.0})");
  EXPECT_EQ(req.header("x-api-key"), "");
}

TEST(AnthropicProvider, WidensTheHeldTemperature) {
  // The float is widened to double before it is written, so the nearest float to 0.4 shows its
  // extra digits as 0.4000000059604645, while 0.5 is exact and stays short. Infinity has no JSON
  // form and becomes null.
  struct Case {
    float t;
    const char* text;
  } cases[] = {{0.4f, "0.4000000059604645"}, {0.7f, "0.699999988079071"}, {0.5f, "0.5"},
               {1.0f, "1.0"},                {0.0f, "0.0"},               {std::numeric_limits<float>::infinity(), "null"}};
  for (const auto& c : cases) {
    AnthropicProvider p({"k", "claude-x", {}, {}, 1, c.t, false});
    // generate_body builds the text without sending it, so this test needs no fake service.
    EXPECT_EQ(p.generate_body("", ""), std::string(R"({"max_tokens":1,"messages":[{"content":"","role":"user"}],)") +
                                           R"("model":"claude-x","system":"","temperature":)" + c.text + "}")
        << c.text;
  }
}

TEST(AnthropicProvider, BuildsTheAnswerFromContentBlocksInOrder) {
  struct Case {
    const char* name;
    const char* reply;
    bool ok;
    // Text blocks are joined as they are, and each thinking block is wrapped in tags and followed
    // by an empty line. A block of another type, or one whose own field is missing or null, is
    // skipped. A reply that decodes but leaves nothing is reported as empty; one that does not
    // decode gets the "Anthropic response: " prefix.
    const char* result;  // the answer, or the start of the ParseError text
  } cases[] = {
      {"thinking, text, thinking",
       R"({"content":[{"type":"thinking","thinking":"first"},{"type":"text","text":"answer"},{"type":"thinking","thinking":"second"}]})",
       true, "<thinking>\nfirst\n</thinking>\n\nanswer<thinking>\nsecond\n</thinking>\n\n"},
      {"two texts", R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}],"id":"x"})", true, "ab"},
      {"only thinking", R"({"content":[{"type":"thinking","thinking":"t"}]})", true, "<thinking>\nt\n</thinking>\n\n"},
      {"skipped blocks",
       R"({"content":[{"type":"tool_use","text":"no"},{"type":"text"},{"type":"text","text":null},{"type":"thinking","text":"no"},{"type":"text","text":" "}]})",
       true, " "},
      {"empty list", R"({"content":[]})", false, "Empty response from Anthropic"},
      {"only empty text", R"({"content":[{"type":"text","text":""}]})", false, "Empty response from Anthropic"},
      {"no content", R"({"id":"x"})", false, "Anthropic response: "},
      {"null content", R"({"content":null})", false, "Anthropic response: "},
      {"block without type", R"({"content":[{"text":"a"}]})", false, "Anthropic response: "},
      {"text of the wrong type", R"({"content":[{"type":"text","text":5}]})", false, "Anthropic response: "},
      {"not JSON", "<html>", false, "Anthropic response: "},
  };
  HostedPeer fake;
  AnthropicProvider p({"k", "claude-sonnet-4-5", {}, {}, 10, 0.5f, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One provider handles all the replies in turn, so nothing from an earlier answer may leak
    // into the next.
    fake.peer.reply_with({.body = c.reply});
    auto r = p.generate("s", "u");
    ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error().display());
    if (c.ok) {
      EXPECT_EQ(*r, c.result);
    } else {
      EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
      // Only the start is compared, because the decoder's own words follow the prefix.
      EXPECT_TRUE(r.error().text().starts_with(c.result)) << r.error().text();
    }
  }
}

TEST(AnthropicProvider, OcrSendsTheDocumentAsImageOrDocumentBlock) {
  struct Case {
    const char* media_type;
    // The media type picks the block: the image types go out as image, and PDF as document.
    const char* block;
  } cases[] = {{"image/png", "image"}, {"image/webp", "image"}, {"application/pdf", "document"}};
  HostedPeer fake;
  fake.peer.reply_with({.body = kTextReply});
  // Extended context asks for nothing here.
  AnthropicProvider p({"k", "claude-opus-5", "adaptive", "high", 4096, 0.5f, true});
  for (const auto& c : cases) {
    ASSERT_TRUE(p.ocr_document("Return Markdown.", "QUJD", c.media_type));
    auto req = fake.last();
    EXPECT_EQ(req.target, "/v1/messages");
    // The document comes before the instruction in the one user message. The thinking, effort and
    // temperature given to this provider do not appear in the body; of its settings only the token
    // limit and the model do.
    EXPECT_EQ(req.body, std::string(R"({"max_tokens":4096,"messages":[{"content":[{"source":{"data":"QUJD","media_type":")") +
                            c.media_type + R"(","type":"base64"},"type":")" + c.block +
                            R"("},{"text":"Return Markdown.","type":"text"}],"role":"user"}],"model":"claude-opus-5"})");
    // Four names are looked up and three expected, which proves the beta header absent.
    EXPECT_EQ(names_in_order(req, {"x-api-key", "anthropic-version", "content-type", "anthropic-beta"}),
              (std::vector<std::string>{"x-api-key", "anthropic-version", "content-type"}));
  }
}

TEST(AnthropicProvider, OcrAnswers) {
  struct Case {
    const char* reply;
    bool ok;
    // Reading a document differs from a chat answer in two ways: thinking blocks are dropped, and
    // text made only of white space counts as empty. Text that is kept is not trimmed, so its
    // outer line breaks survive.
    const char* result;
  } cases[] = {
      {R"({"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"\n# Doc\n\n"},{"type":"text","text":"x"}]})",
       true, "\n# Doc\n\nx"},
      {R"({"content":[{"type":"text","text":" \n\t "}]})", false, "Empty OCR response from Anthropic"},
      {R"({"content":[{"type":"thinking","thinking":"only"}]})", false, "Empty OCR response from Anthropic"},
      {R"({"contents":[]})", false, "Anthropic OCR response: "},
  };
  HostedPeer fake;
  AnthropicProvider p({"k", "claude-sonnet-4-5", {}, {}, 10, 0, false});
  for (const auto& c : cases) {
    fake.peer.reply_with({.body = c.reply});
    auto r = p.ocr_document("i", "QQ==", "application/pdf");
    ASSERT_EQ(r.has_value(), c.ok) << c.reply;
    if (c.ok) EXPECT_EQ(*r, c.result);
    else EXPECT_TRUE(r.error().text().starts_with(c.result)) << r.error().text();
  }
}

TEST(AnthropicProvider, TrustsATestAuthorityOverHttps) {
  // Declared first and so destroyed last: the certificate file stays in place while the provider
  // needs it.
  TempDir dir;
  auto id = TlsIdentity::self_signed_loopback();
  write_file(dir / "ca.pem", id.cert_pem);
  HostedPeer fake(id);
  fake.peer.reply_with({.body = kTextReply});
  auto options = orvane::modules::llm::provider_http_options();
  // The self-signed certificate acts as its own authority, so naming it here is what lets the
  // handshake succeed.
  options.ca_file = dir / "ca.pem";
  auto ok = AnthropicProvider({"k", "m", {}, {}, 1, 0, false}, options).generate("s", "u");
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(*ok, "ok");
  EXPECT_EQ(fake.last().target, "/v1/messages");

  // The same service with default options is the counter-check. Without the extra authority the
  // connection must fail, and it has to surface as a network error and not as a bad reply.
  auto refused = AnthropicProvider({"k", "m", {}, {}, 1, 0, false}).generate("s", "u");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::NetworkError);
}

TEST(AnthropicModels, PagesDecodeAndInfoWritesItsThreeKeys) {
  struct Case {
    const char* page;
    bool ok;
    // last_id may be missing or null, and both read as no value. data, has_more and created_at of
    // each model are required, so a page without one of them fails to decode. Unknown keys such as
    // first_id are ignored.
    std::optional<std::string> last_id;
  } cases[] = {
      {R"({"data":[{"id":"m1","display_name":"M 1","created_at":"2025-01-01T00:00:00Z","type":"model"}],"has_more":true,"last_id":"m1","first_id":"m1"})",
       true, "m1"},
      {R"({"data":[],"has_more":false})", true, std::nullopt},
      {R"({"data":[],"has_more":false,"last_id":null})", true, std::nullopt},
      {R"({"data":[]})", false, std::nullopt},
      {R"({"has_more":false})", false, std::nullopt},
      {R"({"data":[{"id":"m1","display_name":"M 1"}],"has_more":false})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = decode_models_page(nlohmann::ordered_json::parse(c.page));
    ASSERT_EQ(page.has_value(), c.ok) << c.page << (page ? "" : " " + page.error());
    if (c.ok) EXPECT_EQ(page->last_id, c.last_id);
  }
  AnthropicModelInfo info{"claude-x", "Claude X", "2025-02-03T00:00:00Z"};
  // The written form has these three keys in this order, without the type key that the service
  // adds.
  EXPECT_EQ(json_text(orvane::modules::frontmatter::encode_json(info)),
            R"({"id":"claude-x","display_name":"Claude X","created_at":"2025-02-03T00:00:00Z"})");
}

TEST(AnthropicProvider, BaseOverrideIsTakenOnlyForLoopbackAddresses) {
  // The override must hold a literal loopback address. localhost is a name and is passed over, and
  // 127.0.0.1.example.com merely begins like an address. A trailing slash is cut from an accepted
  // value, so that a path can be appended to it.
  struct Case {
    const char* value;
    const char* base;
  } cases[] = {
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"https://api.example.com", "https://api.anthropic.com"},
      {"http://localhost:9", "https://api.anthropic.com"},
      {"http://127.0.0.1.example.com", "https://api.anthropic.com"},
      {"not a url", "https://api.anthropic.com"},
  };
  for (const auto& c : cases) {
    EnvVar v(kBaseEnv, c.value);
    // The variable changes with each round, so the base has to be read on each call; a value
    // remembered from the first case would fail the third.
    EXPECT_EQ(api_base(), c.base) << c.value;
  }
}

}  // namespace
