/*
 * Tests that read YAML text into a node tree, write it back, and convert it to and from JSON. The
 * reading tests mainly compare the tree's JSON dump, which shows key order and scalar types in one
 * string, while the emit tests parse the output again and compare trees. Readers and conversions
 * return either a value or an error text, so the table loops check the result before they use one
 * or the other. The last test holds the YAML reader, the JSON reader and the JSON conversion to
 * one nesting limit.
 */
#include <gtest/gtest.h>

#include "modules/frontmatter/node.hpp"

using namespace orvane::modules::frontmatter;
using ojson = nlohmann::ordered_json;

TEST(YamlNode, ParseKeepsOrderStyleAndPositions) {
  auto n = parse_yaml("b: 1\na: '1'\nc:\nd: ~\ne: &x [1, {k: v}]\nf: *x\ng: |\n  block\n");
  ASSERT_TRUE(n) << n.error();
  ASSERT_EQ(n->entries().size(), 7u);
  EXPECT_EQ(n->entries()[0].first, "b");
  EXPECT_FALSE(n->find("b")->quoted());
  // Quoting alone separates the text '1' from the number 1, so the node has to keep it. The dump
  // at the end shows the effect: a is "1" while b is 1.
  EXPECT_TRUE(n->find("a")->quoted());
  EXPECT_TRUE(n->find("c")->is_empty_null());
  // A bare key and a written ~ are both null, but only the bare one is an empty null.
  EXPECT_TRUE(n->find("d")->is_null() && !n->find("d")->is_empty_null());
  // An alias yields a tree equal to the anchored one, nested map included.
  EXPECT_EQ(*n->find("e"), *n->find("f"));
  // Line and column count from 1: in the second line the opening quote is column 4 and the digit
  // is column 5.
  EXPECT_EQ(n->find("a")->mark().line, 2);
  EXPECT_EQ(n->find("a")->mark().column, 5);  // inside the quotes
  EXPECT_EQ(to_json(*n).dump(), R"({"b":1,"a":"1","c":null,"d":null,"e":[1,{"k":"v"}],"f":[1,{"k":"v"}],"g":"block\n"})");
}

TEST(YamlNode, ParseFailures) {
  struct Case {
    // A std::string built with an explicit length can carry a NUL byte, where a C string would end
    // early.
    std::string text;
    const char* message;
  } cases[] = {
      {"", "no document"},
      {"a: 1\n---\nb: 2\n", "more than one document"},
      {"a: [1\n", "line"},
      {"a: b: c\n", "line 1"},
      {"? [a]\n: 1\n", "keys must be texts"},
      {"a: *nope\n", "line"},
      {"a: \xff\n", "not valid UTF-8"},
      {std::string("a: 1\nb: x\0y\n", 13), "line 2"},
  };
  for (const auto& c : cases) {
    auto r = parse_yaml(c.text);
    ASSERT_FALSE(r) << testing::PrintToString(c.text);
    // A fragment is enough here: the rest of the message may change as long as the reason or the
    // line stays in it.
    EXPECT_NE(r.error().find(c.message), std::string::npos) << testing::PrintToString(c.text) << " -> " << r.error();
  }
}

// An empty entry of a sequence written at its key's indentation is an empty
// null, wherever it stands; a "-" line inside a scalar stays text.
TEST(YamlNode, CompactEmptyEntries) {
  struct Case {
    const char* text;
    const char* json;  // nullptr: the read fails
  } cases[] = {
      {"a:\n-\n", R"({"a":[null]})"},
      {"a:\n-\nb: 1\n", R"({"a":[null],"b":1})"},
      {"a:\n-\n\n# c\n- x\n-   # c\n", R"({"a":[null,"x",null]})"},
      {"a:\n-\n  k: v\n-\n", R"({"a":[{"k":"v"},null]})"},
      {"a:\n  b:\n  -\n  c: 2\n", R"({"a":{"b":[null],"c":2}})"},
      {"a:\r\n-\r\nb: 1\r\n", R"({"a":[null],"b":1})"},
      {"n: |\n  -\nr:\n-\n", R"({"n":"-\n","r":[null]})"},
      {"n: \"x\n  -\n  y\"\nr:\n-\n", R"({"n":"x - y","r":[null]})"},
      {"a:\n-\nb: [\n", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_yaml(c.text);
    if (!c.json) {
      ASSERT_FALSE(r) << testing::PrintToString(c.text);
      // The failing text has a compact empty entry before its unclosed bracket, and the error must
      // still name a line.
      EXPECT_NE(r.error().find("line"), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r) << testing::PrintToString(c.text) << " -> " << r.error();
    EXPECT_EQ(to_json(*r).dump(), c.json) << testing::PrintToString(c.text);
  }
  // auto copies the entry out, because the parsed tree is a temporary that is gone after this
  // statement.
  auto entry = parse_yaml("a:\n-\n")->find("a")->items().front();
  EXPECT_TRUE(entry.is_empty_null());
}

TEST(YamlNode, ScalarTypes) {
  struct Case {
    const char* scalar;
    // A scalar that only resembles a number stays text, such as 0x without digits or 1.2.3.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it becomes
    // a real. JSON has no infinity, so .inf is written as null.
    const char* json;
  } cases[] = {
      {"12", "12"},       {"+12", "12"},         {"-3", "-3"},         {"0x1F", "31"},     {"0o17", "15"},
      {"1.5", "1.5"},     {"-.5e3", "-500.0"},   {"1e3", "1000.0"},    {".inf", "null"},   {"true", "true"},
      {"False", "false"}, {"yes", "\"yes\""},    {"2024-06-05", "\"2024-06-05\""},        {"1.2.3", "\"1.2.3\""},
      {"0x", "\"0x\""},   {"18446744073709551616", "1.8446744073709552e+19"},            {"'12'", "\"12\""},
  };
  for (const auto& c : cases) {
    auto n = parse_yaml(std::string("v: ") + c.scalar);
    ASSERT_TRUE(n) << c.scalar;
    EXPECT_EQ(to_json(*n->find("v")).dump(), c.json) << c.scalar;
  }
  // Escapes whose code points need two bytes in UTF-8.
  EXPECT_EQ(parse_yaml(R"(v: "a\Nb\_c\x85\u00e9\L")")->find("v")->scalar(), "a\u0085b\u00a0c\u0085\u00e9\u2028");
  // The integer readers accept plain scalars only and respect the range: +7 reads as 7, the text
  // "7" gives nothing, and -7 is refused as unsigned but read as signed.
  EXPECT_EQ(Node::plain("+7").as_u64(), 7u);
  EXPECT_FALSE(Node::text("7").as_u64());
  EXPECT_FALSE(Node::plain("-7").as_u64());
  EXPECT_EQ(Node::plain("-7").as_i64(), -7);
}

TEST(YamlNode, EmitReadsBackTheSameTree) {
  // Several entries are look-alike pairs, such as the number 42 and the text "42", or a boolean
  // and the text "false". They survive the round trip only if the writer quotes the texts. The odd
  // and empty keys put the same demand on keys.
  Node tree = Node::mapping({
      {"text", Node::text("a: b # c")},
      {"number", Node::unsigned_int(42)},
      {"numeric text", Node::text("42")},
      {"neg", Node::signed_int(-5)},
      {"real", Node::real(7.5)},
      {"inf", Node::real(-INFINITY)},
      {"bool", Node::boolean(true)},
      {"bool text", Node::text("false")},
      {"empty", Node::text("")},
      {"null", Node::null()},
      {"multi", Node::text("line one\nline two\n")},
      {"control", Node::text(std::string("nul\0bell\a", 9))},
      {"list", Node::sequence({Node::text("x"), Node::sequence({Node::text("y")}),
                               Node::mapping({{"k", Node::text("v")}, {"l", Node::sequence()}}), Node::mapping()})},
      {"map", Node::mapping({{"inner", Node::mapping({{"deep", Node::text("- dash")}})}})},
      {"- odd key: x", Node::text("v")},
      {"", Node::text("empty key")},
  });
  auto text = emit_yaml(tree);
  auto back = parse_yaml(text);
  ASSERT_TRUE(back) << text << back.error();
  EXPECT_EQ(*back, tree) << text;
  EXPECT_EQ(to_json(*back), to_json(tree)) << text;
  // Pins the layout: nested mappings indent by two spaces, while the items of a sequence stand at
  // the indentation of their key.
  EXPECT_EQ(emit_yaml(Node::mapping({{"a", Node::mapping({{"b", Node::text("c")}})}, {"l", Node::sequence({Node::text("x")})}})),
            "a:\n  b: c\nl:\n- x\n");
}

TEST(YamlNode, TextThatWouldEndTheDocumentIsQuoted) {
  // A line starting with "..." ends a YAML document, so such text at the
  // start of a line (a lone value, a top-level key) is written quoted.
  for (Node tree : {Node::text("..."), Node::text("... more"), Node::mapping({{"... key", Node::text("v")}}),
                    Node::mapping({{"k", Node::text("...")}})}) {
    auto text = emit_yaml(tree);
    auto back = parse_yaml(text);
    ASSERT_TRUE(back) << text << back.error();
    EXPECT_EQ(*back, tree) << text;
  }
  // Read from " ...", the plain text "..." comes back the same.
  auto n = parse_yaml(" ...").value();
  // The leading space kept the dots off the line start when read. Written back as a lone value
  // they would start the line, so a scalar that was read plain still needs quotes.
  EXPECT_EQ(parse_yaml(emit_yaml(n)).value(), n);
}

TEST(YamlNode, SetAndRemoveKeepOtherKeysInPlace) {
  auto n = parse_yaml("a: 1\nb: 2\nc: 3\nd: 4\n").value();
  // Setting a present key replaces its value in place, and a new key goes to the end.
  n.set("b", Node::text("two"));
  n.set("e", Node::unsigned_int(5));
  // The last entry fills the gap, so a, b, c, d, e becomes e, b, c, d. A missing key returns false
  // and changes nothing.
  EXPECT_TRUE(n.remove_moving_last("a"));
  EXPECT_FALSE(n.remove_moving_last("zz"));
  EXPECT_EQ(emit_yaml(n), "e: 5\nb: two\nc: 3\nd: 4\n");
  // d is now the last entry itself, so removing it moves nothing.
  EXPECT_TRUE(n.remove_moving_last("d"));
  EXPECT_EQ(emit_yaml(n), "e: 5\nb: two\nc: 3\n");
}

TEST(YamlNode, JsonConversion) {
  auto j = ojson::parse(R"({"z":1,"a":[true,null,"s",1.5,-2],"m":{}})");
  EXPECT_EQ(to_json(from_json(j).value()), j);
  EXPECT_EQ(emit_yaml(from_json(j).value()), "z: 1\na:\n- true\n- null\n- s\n- 1.5\n- -2\nm: {}\n");
}

// Every reader and conversion of this module keeps the nesting bound, at its
// limit and far past it, in each form collections take.
TEST(YamlNode, NestingIsBoundedInEveryReaderAndConversion) {
  // Each builder returns text nested exactly n deep: arrays(2) is [[]] and maps(2) is {"a": {"a":
  // 1}}.
  auto arrays = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  auto maps = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "{\"a\": ";
    return s + "1" + std::string(n, '}');
  };
  auto dashes = [](std::size_t n) {  // block sequences in their compact form
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "- ";
    return s + "x\n";
  };
  // For n = 2 this gives a: at indent 0, a: at indent 2 and the value 1 at indent 4.
  auto indented = [](std::size_t n) {  // block mappings, one level per line
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += std::string(2 * i, ' ') + "a:\n";
    return s + std::string(2 * n, ' ') + "1\n";
  };
  // 128 is the deepest accepted level, 129 the first refused one, and 100000 shows that a reader
  // stops at the bound instead of following the whole input.
  for (std::size_t depth : {std::size_t{128}, std::size_t{129}, std::size_t{100000}}) {
    SCOPED_TRACE(depth);
    const bool within = depth <= kMaxNesting;
    auto refused = [](const auto& r) { return !r && r.error().starts_with("collections nest deeper than 128 levels"); };
    const std::string json_texts[] = {arrays(depth), maps(depth)};
    for (const auto& text : json_texts) {
      auto yaml = parse_yaml(text);
      auto json = parse_json(text);
      EXPECT_TRUE(within ? yaml.has_value() : refused(yaml)) << (yaml ? "" : yaml.error());
      EXPECT_TRUE(within ? json.has_value() : refused(json)) << (json ? "" : json.error());
      // A value the library built past the bound is refused before it is converted.
      auto node = from_json(ojson::parse(text));
      EXPECT_TRUE(within ? node.has_value() : refused(node)) << (node ? "" : node.error());
      if (within) EXPECT_EQ(to_json(*node), ojson::parse(text));
    }
    auto block = parse_yaml(dashes(depth));
    EXPECT_TRUE(within ? block.has_value() : refused(block)) << (block ? "" : block.error());
    // The indentation grows with the square of the depth: 100000 levels would need about 10 GB of
    // spaces, so only the two small depths run.
    if (depth < 1000) {
      auto nested = parse_yaml(indented(depth));
      EXPECT_TRUE(within ? nested.has_value() : refused(nested)) << (nested ? "" : nested.error());
    }
  }
}
