// The to-do file's text rules: section kinds and levels, dates, where new
// items land, CRLF, and completing repeated items.
#include <gtest/gtest.h>

#include "commands/todos.hpp"

using namespace orvane::commands::todos;

namespace {

// The name is cut at the first bracket, so A (b) (c) becomes A. Headings match by a word inside
// them in either case, also next to non-ASCII letters, and referral wins when a heading has both
// words.
TEST(TodoText, DisplayNameAndHeadingKinds) {
  EXPECT_EQ(patient_display_name("Jan Jansen (1980-01-02)"), "Jan Jansen");
  EXPECT_EQ(patient_display_name("A (b) (c)"), "A");
  EXPECT_EQ(patient_display_name("Plain"), "Plain");
  struct Case {
    const char* heading;
    SectionKind kind;
  } cases[] = {
      {"Referrals", SectionKind::Referral},   {"Todos - Jan", SectionKind::Todo},
      {"TODO list", SectionKind::Todo},       {"Afspraken taken", SectionKind::Todo},
      {"Quick notes", SectionKind::Other},    {"2024-06-01 - Consult", SectionKind::Other},
      {"Todo referral", SectionKind::Referral}, {"ÜBER TODO", SectionKind::Todo},
      {"", SectionKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_heading(c.heading), c.kind) << c.heading;
}

// Whatever is not under a referral heading counts as a to-do, including items before the first
// heading and under Other headings. This differs from extracting items out of a report, where such
// items are ignored.
TEST(TodoText, CountsBySectionStateAndLevel) {
  struct Case {
    const char* text;
    // In the fourth case r2 still belongs to Referrals because the level-four heading does not end
    // the section, while the level-three one does. A bare box without text counts, and so does an
    // indented item. A heading mark with no space after it, as in #Notes, still ends the section.
    std::uint32_t todos, referrals;
  } cases[] = {
      {"", 0, 0},
      {"\n  \n\t\n", 0, 0},
      {"- [ ] before any heading\n- [x] done\n- [ ]\n", 2, 0},
      {"# Todos - A\n## Referrals\n- [ ] r1\n#### Sub\n- [ ] r2\n### Other\n- [ ] t1\n", 1, 2},
      {"## Referrals\r\n- [ ] r\r\n## Quick notes\r\n  - [ ] indented\r\n", 1, 1},
      {"## Referrals\n- [ ] r\n#Notes\n- [ ] t\n", 1, 1},
      {"- [x] a\n-  [ ] b\n- [] c\n", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_section(c.text, SectionKind::Todo), c.todos) << c.text;
    EXPECT_EQ(count_section(c.text, SectionKind::Referral), c.referrals) << c.text;
  }
}

// Items are taken from to-do sections and nowhere else. Empty boxes and boxes with no space before
// the text are skipped, and a Referrals heading ends the collecting even at level four, so r is
// left out between a and b.
TEST(TodoText, ExtractsOnlyOpenItemsOfTodoSections) {
  struct Case {
    const char* report;
    std::vector<std::string> items;
  } cases[] = {
      {"- [ ] before heading\n## Todo\n- [ ] one \n- [x] done\n- [ ]\n- [ ]   \n-  [ ] x\n- [ ]tight\n",
       {"one"}},
      {"# Report\n- [ ] no\n## Taken\n- [ ] a\n#### Referrals\n- [ ] r\n## TODO\n- [ ] b\n", {"a", "b"}},
      {"## Todo\r\n- [ ] crlf\r\n### Notes\n- [ ] after other heading\n", {"crlf"}},
      {"No headings\n- [ ] x\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_unchecked_items(c.report), c.items) << c.report;
}

// The date comes from the nearest dated level-three heading. A level-four heading keeps it, the
// level-two heading Quick notes clears it, and a level-three heading without a date leaves the
// earlier one standing. Only the shape is checked, so 2024-13-99 is accepted.
TEST(TodoText, ListsOpenItemsWithDatesAndKinds) {
  const std::string text =
      "# Todos - Jan\n"
      "- [ ] top\n"
      "## Referrals\n"
      "- [ ] Physio → **Clinic** *(from: Dialog)*\n"
      "### 2024-06-01 - Consult\n"
      "- [ ]  Rest a week *(from: OM / Back / 20240601 Consult.md)*\n"
      "#### Follow-up\n"
      "- [ ] still dated\n"
      "- [x] done\n"
      "## Quick notes\n"
      "- [ ] undated\n"
      "### 2024-13-99 shape only\n"
      "- [ ] odd date\n"
      "### No date\n"
      "- [ ] keeps odd date\n";
  auto items = parse_open_items(text, "Jan (1980)", "Jan");
  struct Want {
    const char* text;
    std::optional<std::string> date;
    bool referral;
  } want[] = {
      {"top", std::nullopt, false},
      {"Physio → **Clinic**", std::nullopt, true},
      {"Rest a week", "2024-06-01", false},
      {"still dated", "2024-06-01", false},
      {"undated", std::nullopt, false},
      {"odd date", "2024-13-99", false},
      {"keeps odd date", "2024-13-99", false},
  };
  // Stops the test on a wrong count, because the loop uses the same index for both lists.
  ASSERT_EQ(items.size(), std::size(want));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].text, want[i].text) << i;
    EXPECT_EQ(items[i].date, want[i].date) << i;
    EXPECT_EQ(items[i].is_referral, want[i].referral) << i;
    EXPECT_EQ(items[i].patient_folder, "Jan (1980)");
    EXPECT_EQ(items[i].patient_name, "Jan");
  }
  // The line keeps the double space and the source note that the text field drops, as ticking an
  // item later looks for the line as it stands in the file.
  EXPECT_EQ(items[2].line, "- [ ]  Rest a week *(from: OM / Back / 20240601 Consult.md)*");
  // The ordered type keeps keys in the order they were added, so the dump fixes both their names
  // and their order. A missing date is written as null.
  nlohmann::ordered_json j = items[0];
  EXPECT_EQ(j.dump(), R"x({"patientFolder":"Jan (1980)","patientName":"Jan","line":"- [ ] top","text":"top",)x"
                      R"x("date":null,"isReferral":false})x");
}

// A file with nothing but white space is treated as new and gets a title. The section heading must
// match as a whole, though in either case: quick NOTES is used, but Quick notes later is not, and
// a new section is added at the end.
TEST(TodoText, InsertsQuickTodos) {
  const std::string L = "- [ ] new";
  struct Case {
    const char* before;
    // A new item goes directly before the next heading, after the blank line that closed the
    // section. Line endings become plain newlines, and a missing final one is added.
    const char* after;
  } cases[] = {
      {"", "# Todos - Jan\n\n## Quick notes\n- [ ] new\n"},
      {" \n\n", "# Todos - Jan\n\n## Quick notes\n- [ ] new\n"},
      {"# Todos - Jan\n\n## quick NOTES\n- [ ] a\n\n## Referrals\n- [ ] r",
       "# Todos - Jan\n\n## quick NOTES\n- [ ] a\n\n- [ ] new\n## Referrals\n- [ ] r\n"},
      {"## Quick notes\r\n- [ ] a\r\n\r\n", "## Quick notes\n- [ ] a\n\n- [ ] new\n"},
      {"# Todos - Jan\n## Quick notes later\n- [ ] a\n\n",
       "# Todos - Jan\n## Quick notes later\n- [ ] a\n\n## Quick notes\n- [ ] new\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_quick_todo(c.before, L, "Jan"), c.after) << c.before;
}

// An existing referral section is extended, at level four too. Without one, a new section goes
// right below the title, or at the end when there is no title.
TEST(TodoText, InsertsReferrals) {
  const std::string L = "- [ ] new";
  struct Case {
    const char* before;
    // The blank line depends on what follows the title. If one is already there, the section goes
    // before it and uses it as the gap below; otherwise a blank line is added above the section.
    const char* after;
  } cases[] = {
      {"\t\n", "# Todos - Jan\n\n## Referrals\n- [ ] new\n"},
      {"# Todos - Jan\n\n## Referrals\n- [ ] r\n\n## Quick notes\n- [ ] q\n",
       "# Todos - Jan\n\n## Referrals\n- [ ] r\n\n- [ ] new\n## Quick notes\n- [ ] q\n"},
      {"# Todos - Jan\n\n### 2024-06-01 - C\n- [ ] a\n",
       "# Todos - Jan\n## Referrals\n- [ ] new\n\n### 2024-06-01 - C\n- [ ] a\n"},
      {"# Todos - Jan\n### 2024-06-01 - C\n- [ ] a\n",
       "# Todos - Jan\n\n## Referrals\n- [ ] new\n### 2024-06-01 - C\n- [ ] a\n"},
      {"  # TODOS for Jan", "  # TODOS for Jan\n\n## Referrals\n- [ ] new\n"},
      {"Some notes\n- [ ] x\n\n", "Some notes\n- [ ] x\n\n## Referrals\n- [ ] new\n"},
      {"#### Old referrals\r\n- [ ] r", "#### Old referrals\n- [ ] r\n- [ ] new\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_referral_into_todo(c.before, L, "Jan"), c.after) << c.before;
}

TEST(TodoText, AppendsReportBlocks) {
  const std::vector<std::string> items = {"Rest", "Call back"};
  // Repeated .md endings are removed, but other endings such as .markdown stay.
  EXPECT_EQ(report_name("a.md.md"), "a");
  EXPECT_EQ(report_name("Consult.markdown"), "Consult.markdown");
  EXPECT_EQ(append_report_block(std::nullopt, "Jan", "2024-06-01", "C", "OM / Back / C.md", items),
            "# Todos - Jan\n\n### 2024-06-01 - C\n- [ ] Rest *(from: OM / Back / C.md)*\n"
            "- [ ] Call back *(from: OM / Back / C.md)*\n\n");
  // White space at the end of the old text is cut, so the block starts on the next line. The CRLF
  // inside the kept text stays, unlike in the two insert functions.
  EXPECT_EQ(append_report_block(std::string("# Todos - Jan\r\n- [ ] a \n\n\n"), "Jan", "2024-06-02", "D", "s",
                                {"x"}),
            "# Todos - Jan\r\n- [ ] a\n### 2024-06-02 - D\n- [ ] x *(from: s)*\n\n");
}

// A target is a line and the number of times it may be ticked. Two equal lines with a count of 1
// change just the first, and a count of 3 with one such line changes 1.
TEST(TodoText, MarksRepeatedLinesDoneOncePerTarget) {
  struct Case {
    const char* before;
    std::map<std::string, std::uint32_t> targets;
    // No value means that nothing changed, which differs from a text that happens to be equal. In
    // the fourth case the indentation is ignored for matching but kept in the result, and only the
    // leading box is ticked.
    std::optional<std::string> after;
    std::uint32_t changed;
  } cases[] = {
      {"- [ ] a\n- [ ] a\n", {{"- [ ] a", 1}}, "- [x] a\n- [ ] a\n", 1},
      {"- [ ] a\n- [ ] a\n", {{"- [ ] a", 2}}, "- [x] a\n- [x] a\n", 2},
      {"- [ ] a\n", {{"- [ ] a", 3}}, "- [x] a\n", 1},
      {"  - [ ] a - [ ] b\r\n\r\n", {{"- [ ] a - [ ] b", 1}}, "  - [x] a - [ ] b\n\n", 1},
      {"- [x] a\n", {{"- [x] a", 1}}, std::nullopt, 0},
      {"- [ ] a\n", {{"- [ ] b", 1}}, std::nullopt, 0},
      {"- [ ] a", {{"- [ ] a", 1}}, "- [x] a\n", 1},
  };
  for (const auto& c : cases) {
    auto r = mark_lines_done(c.before, c.targets);
    // Both sides must agree here before the expected text is read, since a case may have none.
    ASSERT_EQ(r.has_value(), c.after.has_value()) << c.before;
    if (r) {
      EXPECT_EQ(r->text, *c.after) << c.before;
      EXPECT_EQ(r->changed, c.changed) << c.before;
    }
  }
}

// The object form tolerates extra keys, but a pair must have exactly two elements. Wrong types and
// missing parts throw, so a bad target cannot turn into an empty folder or line.
TEST(TodoText, TargetsReadFromObjectOrPair) {
  using nlohmann::json;
  EXPECT_EQ(json::parse(R"({"patientFolder":"P","line":"- [ ] a","extra":1})").get<BulkCompleteTarget>(),
            (BulkCompleteTarget{"P", "- [ ] a"}));
  EXPECT_EQ(json::parse(R"(["P","- [ ] a"])").get<BulkCompleteTarget>(), (BulkCompleteTarget{"P", "- [ ] a"}));
  for (const char* bad : {R"({"patientFolder":"P"})", R"(["P"])", R"(["P","a","b"])", R"({"patientFolder":1,"line":"x"})"})
    EXPECT_THROW(json::parse(bad).get<BulkCompleteTarget>(), json::exception) << bad;
}

}  // namespace
