/*
 * Tests that cut a text into its front matter and body, and that rewrite single front matter
 * lines. Splitting looks for an opening and a closing fence and returns views into the given text.
 * Line mapping splits the same kind of text, passes the lines between the fences through a rule
 * and writes the result in one fixed form. The name tests close the circle by renaming, splitting
 * and parsing the YAML again.
 */
#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"

using namespace orvane::modules::frontmatter;

TEST(SplitFences, Table) {
  // A fence is exactly three dashes on a line of their own: a fourth dash, a leading blank or a
  // trailing space disqualifies it. Ahead of the opening fence one byte order mark and empty lines
  // are skipped. After the closing fence a single empty line is dropped, so two empty lines leave
  // a body of "\nBody".
  struct Case {
    std::string text;
    bool found;
    std::string yaml;
    std::string body;
  } cases[] = {
      {"---\nname: A\n---\n\nText", true, "name: A\n", "Text"},
      {"---\r\nname: A\r\n---\r\n\r\nText", true, "name: A\r\n", "Text"},
      {"\xEF\xBB\xBF\n\n---\nname: A\n---\nText", true, "name: A\n", "Text"},
      {"\r\n\n\r---\nx: 1\n---\n", true, "x: 1\n", ""},
      {"---\n---\n\nBody", true, "", "Body"},
      {"---\nx: 1\n---", true, "x: 1\n", ""},
      {"---\nx: 1\n---\n\n\nBody", true, "x: 1\n", "\nBody"},
      {"---\nx: 1\n---\nBody\n---\nmore\n", true, "x: 1\n", "Body\n---\nmore\n"},
      {"---\nx: 1\n--- \n----\n---\r\nB", true, "x: 1\n--- \n----\n", "B"},
      {"--- \nx: 1\n---\n", false, "", ""},
      {" ---\nx: 1\n---\n", false, "", ""},
      {"----\nx: 1\n---\n", false, "", ""},
      {"\t---\nx: 1\n---\n", false, "", ""},
      {"---", false, "", ""},
      {"---\nx: 1\n", false, "", ""},
      {"\xEF\xBB\xBF", false, "", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF---\nx: 1\n---\n", false, "", ""},
      {"", false, "", ""},
      {"plain text", false, "", ""},
  };
  for (const auto& c : cases) {
    auto s = split_fences(c.text);
    ASSERT_EQ(s.has_value(), c.found) << testing::PrintToString(c.text);
    if (!s) continue;
    EXPECT_EQ(s->yaml, c.yaml) << testing::PrintToString(c.text);
    EXPECT_EQ(s->body, c.body) << testing::PrintToString(c.text);
    // Views into the given text, not copies.
    EXPECT_GE(s->yaml.data(), c.text.data());
    // These bounds run for every found case, so an empty yaml or body must point into the text as
    // well.
    EXPECT_LE(s->body.data() + s->body.size(), c.text.data() + c.text.size());
  }
}

TEST(SplitAtClosingFence, FirstLineMayCloseAndRestKeepsItsBreaks) {
  // This splitter starts behind the opening fence, so its first line may already close the block.
  // Unlike split_fences it keeps the empty line after the fence in the body.
  auto s = split_at_closing_fence("---\n\nrest");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->yaml, "");
  EXPECT_EQ(s->body, "\nrest");
  EXPECT_FALSE(split_at_closing_fence("a: 1\n"));
}

TEST(MapFrontmatterLines, RebuildsInWrittenForm) {
  // A rule that changes nothing leaves only the effect of rebuilding: CRLF becomes LF between the
  // fences, one empty line follows the closing fence, and the body keeps its own breaks.
  auto identity = [](std::string_view l) { return std::string(l); };
  EXPECT_EQ(map_frontmatter_lines("\xEF\xBB\xBF\r\n---\r\na: 1\r\nb: 2\r\n---\r\nBody\r\n", identity),
            "---\na: 1\nb: 2\n---\n\nBody\r\n");
  // Empty front matter comes out with one empty line between the fences.
  EXPECT_EQ(map_frontmatter_lines("---\n---\nB", identity), "---\n\n---\n\nB");
  EXPECT_FALSE(map_frontmatter_lines("no front matter\nepisode: Old\n", identity));
}

TEST(LineRules, EpisodeRenameAndMove) {
  // Besides the real key, the report holds an indented episode, a longer key that starts with the
  // same word, a comment and a body line. A rule has to leave these four alone.
  const std::string report =
      "---\nspecialty: Old Spec\nepisode: Old\n  episode: nested\nepisode_name: Old\n# episode: c\n---\n\nepisode: body\n";
  EXPECT_EQ(map_frontmatter_lines(report, episode_rename_rule("New")),
            "---\nspecialty: Old Spec\nepisode: New\n  episode: nested\nepisode_name: Old\n# episode: c\n---\n\n"
            "episode: body\n");
  // Without an episode only the specialty line changes.
  EXPECT_EQ(map_frontmatter_lines(report, move_rule("Spec B", std::nullopt)),
            "---\nspecialty: Spec B\nepisode: Old\n  episode: nested\nepisode_name: Old\n# episode: c\n---\n\n"
            "episode: body\n");
  EXPECT_EQ(map_frontmatter_lines(report, move_rule("Spec B", "Ep 2")),
            "---\nspecialty: Spec B\nepisode: Ep 2\n  episode: nested\nepisode_name: Old\n# episode: c\n---\n\n"
            "episode: body\n");
  // The whole line is replaced, so old quotes and a trailing comment go with it.
  EXPECT_EQ(episode_rename_rule("x")("episode: \"quoted old\" # note"), "episode: x");
}

TEST(LineRules, NamesReadBackUnchangedAndNeverAddKeys) {
  const std::string names[] = {
      "Plain Name",     "a: b",        "x #y",         "'quoted'",         "\"dq\"",      "[list]",
      "{map}",          "&anchor",     "*alias",       "!tag",             "|block",      ">fold",
      "- dash",         "?q",          "%pct",         "@at",              "`tick`",      "true",
      "null",           "~",           "12",           "1.5e3",            "yes",         " lead",
      "trail ",         "ends:",       "new\nline: x", "tab\tin",          "back\\slash", "",
      "Zoë (1970-01-01)", "2024-06-05", "x\xC2\x85y",  "\xE2\x80\xA8sep",  ".inf",        "#hash",
  };
  for (const auto& name : names) {
    // The second key is there to expose injected ones: if "new\nline: x" were written raw, the
    // block would no longer parse to exactly two entries.
    auto text = map_frontmatter_lines("---\nepisode: Old\nother: 1\n---\n\n", episode_rename_rule(name));
    ASSERT_TRUE(text);
    auto split = split_fences(*text);
    ASSERT_TRUE(split);
    auto node = parse_yaml(split->yaml);
    ASSERT_TRUE(node) << testing::PrintToString(name) << ": " << node.error();
    ASSERT_EQ(node->entries().size(), 2u) << testing::PrintToString(name);
    const Node* ep = node->find("episode");
    ASSERT_TRUE(ep && ep->is_scalar()) << testing::PrintToString(name);
    EXPECT_EQ(ep->scalar(), name);
    EXPECT_TRUE(ep->quoted() || !to_json(*ep).is_number()) << testing::PrintToString(name);
    // Names such as 12, true, null and the empty one must come back as strings and not as the type
    // their plain form would have.
    EXPECT_TRUE(to_json(*ep).is_string()) << testing::PrintToString(name);
  }
  // Plain names stay unquoted.
  EXPECT_EQ(yaml_value_line("episode", "Episode_2024-06-05"), "episode: Episode_2024-06-05");
  EXPECT_EQ(yaml_value_line("specialty", "Occupational Medicine"), "specialty: Occupational Medicine");
}
