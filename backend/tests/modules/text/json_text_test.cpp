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

}  // namespace
