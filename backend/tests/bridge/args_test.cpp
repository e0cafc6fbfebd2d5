// The page's arguments are read with the nesting bound of every JSON reader.
#include "bridge/args.hpp"

#include <gtest/gtest.h>

namespace orvane::bridge {
namespace {

TEST(ParseArguments, NestingIsBoundedUpToTheLimit) {
  // The arguments object is the first level, the argument's value the rest.
  auto args = [](std::size_t depth) {
    return R"({"list":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_arguments(args(128)));
  for (std::size_t depth : {std::size_t{129}, std::size_t{100000}}) {
    auto r = parse_arguments(args(depth));
    ASSERT_FALSE(r) << depth;
    EXPECT_EQ(r.error(), "collections nest deeper than 128 levels");
  }
  // Brackets inside a text are no nesting.
  EXPECT_TRUE(parse_arguments(R"({"note":")" + std::string(1000, '[') + "\"}"));
}

}  // namespace
}  // namespace orvane::bridge
