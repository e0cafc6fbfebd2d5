// Request bodies are written exactly as nlohmann writes them.
#include "modules/llm/wire.hpp"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(BodyText, MatchesTheLibraryForm) {
  const std::string texts[] = {
      "",
      "plain",
      "quote \" backslash \\ slash / tab\t nl\n cr\r ff\f bs\b",
      std::string("nul \0 unit \x1f del \x7f", 22),
      "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \xef\xbf\xbf",
      "bad \xc3 tail",          // cut sequence
      "overlong \xc0\xaf",      // not UTF-8
      "surrogate \xed\xa0\x80",  // not UTF-8
      "\xff\xfe",
  };
  for (const auto& t : texts) {
    nlohmann::ordered_json o = {{"z", t}, {t, {1, -2, 3.5, true, nullptr, t}}, {"n", {{"f", 0.699999988079071}}}};
    EXPECT_EQ(modules::llm::wire::body_text(o), json_text(o)) << t;
    nlohmann::json sorted = o;
    EXPECT_EQ(modules::llm::wire::body_text(sorted), json_text(sorted)) << t;
  }
}

}  // namespace
