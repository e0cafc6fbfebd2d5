// Request bodies are written exactly as nlohmann writes them.
#include "modules/llm/wire.hpp"

#include <cstdint>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(BodyText, MatchesTheLibraryForm) {
  // The text with a NUL needs its length of 18 spelled out, since a plain C string would end at
  // the \0. The malformed sequences matter as much as the valid ones: both writers must treat them
  // alike.
  const std::string texts[] = {
      "",
      "plain",
      "quote \" backslash \\ slash / tab\t nl\n cr\r ff\f bs\b",
      std::string("nul \0 unit \x1f del \x7f", 18),
      "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \xef\xbf\xbf",
      "bad \xc3 tail",          // cut sequence
      "overlong \xc0\xaf",      // not UTF-8
      "surrogate \xed\xa0\x80",  // not UTF-8
      "\xff\xfe",
  };
  for (const auto& t : texts) {
    // Each text serves as a key and as a value, next to the largest unsigned and the smallest
    // signed 64-bit integer. The copy into nlohmann::json below sorts the keys, so insertion order
    // and alphabetical order are both compared.
    nlohmann::ordered_json o = {{"z", t}, {t, {1, -2, 3.5, true, nullptr, t}}, {"n", {{"f", 0.699999988079071}}},
                             {"u", 18446744073709551615ull}, {"i", INT64_MIN}, {"b", false}};
    EXPECT_EQ(modules::llm::wire::body_text(o), json_text(o)) << t;
    nlohmann::json sorted = o;
    EXPECT_EQ(modules::llm::wire::body_text(sorted), json_text(sorted)) << t;
  }
}

}  // namespace

namespace {

TEST(ParseBody, ReadsRepliesAsTheLibraryDoes) {
  const std::string bodies[] = {
      R"({"content":[{"type":"text","text":"a\"b\\c\/d\b\f\n\r\t \u00e9\u20ac\ud83d\ude00 \u0000"}],"n":null})",
      R"( {"a":1,"b":-2,"c":18446744073709551615,"d":18446744073709551616,"e":-9223372036854775809,"f":0.5,)"
      R"("g":-0,"h":1e5,"i":1E-3,"j":2.5e+2,"k":true,"l":false,"m":[],"o":{},"p":[[1,[2]],{"q":[]}]} )",
      R"({"k":1,"k":2,"z":3})",
      "{\"utf8\":\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"}",
      "\xef\xbb\xbf{\"bom\":1}",
      "\"just a string\"",
      "42",
      // Not JSON: the library's reason stands.
      "",
      "{",
      "{\"a\":1,}",
      "[1 2]",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":-}",
      "{\"a\":1e999}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":\"\\udc00\"}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"tab\tinside\"}",
      "{\"a\":\"bad \xc3\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":tru}",
      "{\"a\":1} x",
      "<html>busy</html>",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    net::Response reply{.status = 200, .body = body};
    // Called outside the try block, so that an exception escaping parse_body is not taken for the
    // library's refusal.
    auto ours = modules::llm::wire::parse_body(reply);
    try {
      auto theirs = nlohmann::ordered_json::parse(body);
      ASSERT_TRUE(ours) << ours.error();
      // The text also shows key order and how numbers were read: 18446744073709551616, one past
      // the unsigned 64-bit range, must come out alike from both readers.
      EXPECT_EQ(json_text(*ours), json_text(theirs));
    } catch (const nlohmann::json::exception& e) {
      ASSERT_FALSE(ours);
      EXPECT_EQ(ours.error(), std::string("error decoding response body: ") + e.what());
    }
  }
}

// Both readers keep the nesting bound: a body that the quick reader leaves
// to the library (one starting with a byte order mark) is held to it too.
TEST(ParseBody, NestingIsBoundedOnEveryPath) {
  auto arrays = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // n counts every level: objects(2) is {"a":{}}, one opening from the loop around the innermost
  // pair. n must be at least 1, or n - 1 wraps around.
  auto objects = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 1; i < n; ++i) s += "{\"a\":";
    return s + "{}" + std::string(n - 1, '}');
  };
  const std::string refused = "error decoding response body: collections nest deeper than 128 levels";
  struct Case {
    std::string body;
    bool parsed;
  } cases[] = {
      {arrays(128), true},
      {objects(128), true},
      {"[\"" + std::string(500, '[') + "\"," + arrays(127) + "]", true},  // brackets in a text do not count
      {arrays(129), false},
      {objects(129), false},
      {arrays(100000), false},
      {"{\"content\":" + arrays(100000) + "}", false},
      {objects(100000), false},
      {std::string(100000, '['), false},  // never closed
  };
  // Each body is read bare and again behind a byte order mark, and must be refused in the same
  // words. The unclosed brackets are refused for their depth, not for their missing end, so the
  // bound applies while the text is still being read.
  for (const auto& c : cases)
    for (const std::string& prefix : {std::string(), std::string("\xef\xbb\xbf")}) {
      SCOPED_TRACE(c.body.substr(0, 40) + (prefix.empty() ? "" : " after a byte order mark"));
      auto r = modules::llm::wire::parse_body({.status = 200, .body = prefix + c.body});
      if (c.parsed) {
        ASSERT_TRUE(r) << r.error();
        // The expected value is parsed without the mark, which must leave no trace in the result.
        EXPECT_EQ(json_text(*r), json_text(nlohmann::ordered_json::parse(c.body)));
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), refused);
      }
    }
}

}  // namespace
