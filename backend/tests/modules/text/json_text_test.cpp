// Text written straight from values is byte for byte the bridge's own text.
#include "modules/text/json_text.hpp"

#include <gtest/gtest.h>

#include "error.hpp"

using namespace orvane;
using nlohmann::json;

namespace {

TEST(JsonText, WrittenAsTheBridgeWritesIt) {
  const std::string invalid = std::string("ab\xff") + "cd" + std::string("\xed\xa0\x80");  // stray byte, surrogate
  const json cases[] = {
      "",
      "plain ascii longer than one word of eight",
      "quote \" backslash \\ slash / tab \t newline \n cr \r bell \x07 bs \b ff \f del \x7f",
      std::string("nul \0 inside", 12),
      "\x01\x02\x1f at the start, then text long enough for the word-wise pass",
      "Zoë, 東京, 😀 and more text so the multibyte runs cross a word boundary",
      invalid,
      "text that runs past eight bytes before it ends in an invalid byte \xc3",
      json::array(),
      json::object(),
      {{"b", 1}, {"a", {1, -2, 3.5, 1e300, 0.1, -0.0, nullptr, true, false}}, {"k\"ey", json::array({"x"})}},
      json(std::uint64_t{18446744073709551615ull}),
      json(std::int64_t{-9223372036854775807ll - 1}),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json_text(c));
    std::string out = "prefix";
    modules::text::append_json(out, c);
    EXPECT_EQ(out, "prefix" + json_text(c));
    nlohmann::ordered_json ordered = c;
    std::string from_ordered;
    modules::text::append_json(from_ordered, ordered);
    EXPECT_EQ(from_ordered, json_text(ordered));
  }
}

// An ordinary value is indented all the way, byte for byte as the library
// indents it; the indentation stops at the level past which a file would grow
// beyond four times its compact text.
TEST(IndentedJson, OrdinaryValuesAsTheLibraryIndentsThem) {
  const json cases[] = {
      json::array(),
      json::object(),
      "text",
      {{"llm", {{"credentials", {{"ollama", {{"apiKey", "http://127.0.0.1:11434"}}}}},
                {"profiles", {{{"id", "p"}, {"maxTokens", 8192}, {"temperature", 0.3}, {"model", "claude"}}}}}},
       {"empty", {{"list", json::array()}, {"object", json::object()}}},
       {"texts", {"Zoë", std::string("bad \xff byte"), "quote \" and tab \t"}},
       {"version", "2.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json_text(c));
    EXPECT_EQ(modules::text::indented_json(c), json_text(c, 2));
    EXPECT_EQ(modules::text::indented_json(nlohmann::ordered_json(c)), json_text(nlohmann::ordered_json(c), 2));
  }
}

TEST(IndentedJson, IndentationStopsWhereItWouldMultiplyTheText) {
  // Thirty digits in a list at the third level: indenting that level too
  // would take the text past four times its size.
  json digits = json::array();
  for (int i = 0; i < 30; ++i) digits.push_back(i % 10);
  const json nested = {{"a", {{"b", digits}}}};
  EXPECT_EQ(modules::text::indented_json(nested), "{\n  \"a\": {\n    \"b\": " + json_text(digits) + "\n  }\n}");
  auto grows = [](const json& v) {
    return static_cast<double>(modules::text::indented_json(v).size()) / static_cast<double>(json_text(v).size());
  };
  json deep = json::array({1});
  for (int i = 0; i < 126; ++i) deep = json::array({deep});
  json wide = json::array();
  for (int i = 0; i < 20000; ++i) wide.push_back(i % 10);
  json deep_wide = wide;
  for (int i = 0; i < 100; ++i) deep_wide = json::object({{"a", deep_wide}});
  for (const json* v : {&deep, &wide, &deep_wide}) {
    EXPECT_LE(grows(*v), 4.0) << json_text(*v).substr(0, 40);
    EXPECT_EQ(json::parse(modules::text::indented_json(*v)), *v);
  }
}

}  // namespace
