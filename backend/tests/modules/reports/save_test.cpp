// Saving a new report: its name, its bytes, and names claimed without
// replacing anything.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "modules/frontmatter/frontmatter.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using modules::reports::Report;
using modules::reports::ReportStatus;
namespace fs = std::filesystem;

namespace {

// Saves reports through the store and checks the chosen file name, the exact bytes and the refusal
// of names with path characters. The tests start from the report built here and change only the
// fields that matter to them. The name comes from report type, date, display name and the clock,
// so the expected names are patterns or are derived from the name that save_report returns. That
// returned name is also the key for reading the report back. The fixed creation time reappears
// literally in the byte comparison.
Report base_report() {
  Report r;
  r.id = "report_1";
  r.report_type = "consultation";
  r.title = "Title";
  r.content = "Body";
  r.patient = "P";
  r.specialty = "OM";
  r.episode = "E1";
  r.created_at = r.updated_at = 1700000000;
  return r;
}

// Formats the current local time, so expected names follow the time zone of the machine that runs
// the test.
std::string digits_now(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// The table shows which inputs decide the name. A consultation has a fixed label and ignores the
// display name; another type uses its trimmed display name. Without a usable one, the name is a
// timestamp followed by the type.
TEST(SaveReport, NameRules) {
  struct Case {
    const char* type;
    std::optional<std::string> date;
    std::optional<std::string> display;
    const char* pattern;  // ${today} is the current date in digits
  };
  // A date is accepted as 4-2-2 or 2-2-4 digits and loses its dashes without being reordered, so
  // 05-03-2024 becomes 05032024. The form 5-3-2024 does not fit and today's date is used. The four
  // digits that follow are hour and minute. The type is matched by case, and a display name that
  // already ends in .md still gets the extension.
  const Case cases[] = {
      {"consultation", "2024-03-05", std::nullopt, R"(20240305\d{4} Consultation\.md)"},
      {"consultation", "05-03-2024", std::nullopt, R"(05032024\d{4} Consultation\.md)"},
      {"consultation", "5-3-2024", std::nullopt, R"(${today}\d{4} Consultation\.md)"},
      {"consultation", "2024-03-05", "Ignored", R"(20240305\d{4} Consultation\.md)"},
      {"Consultation", "2024-03-05", std::nullopt, R"(\d{4}-\d\d-\d\d_\d\d-\d\d_Consultation\.md)"},
      {"letter", "2024-03-05", "  Medical history  ", R"(20240305\d{4} Medical history\.md)"},
      {"letter", "2024-03-05", "   ", R"(\d{4}-\d\d-\d\d_\d\d-\d\d_letter\.md)"},
      {"letter", std::nullopt, "Notes.md", R"(${today}\d{4} Notes\.md\.md)"},
  };
  for (const auto& c : cases) {
    // A new vault for each case keeps a counter such as (2) out of the name when two cases would
    // produce the same one.
    Vault v;
    Report r = base_report();
    r.report_type = c.type;
    r.report_date = c.date;
    r.display_filename = c.display;
    auto name = v.store.save_report(r);
    ASSERT_TRUE(name) << name.error().display();
    // The placeholder is filled in before the pattern is compiled, because its dollar sign and
    // braces have a meaning of their own in a regular expression.
    std::string pattern = std::regex_replace(c.pattern, std::regex(R"(\$\{today\})"), digits_now("%Y%m%d"));
    EXPECT_TRUE(std::regex_match(*name, std::regex(pattern))) << *name << " !~ " << pattern;
    EXPECT_TRUE(fs::is_regular_file(v.path("P/OM/E1/Reports/" + *name)));
  }
}

TEST(SaveReport, TakenNamesGetACounterAndNothingIsReplaced) {
  Vault v;
  Report r = base_report();
  r.report_date = "2024-03-05";
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    r.content = "Body " + std::to_string(i);
    auto name = v.store.save_report(r);
    ASSERT_TRUE(name);
    names.insert(*name);
  }
  ASSERT_EQ(names.size(), 3u);  // same minute in all but the rarest run
  std::string first = *names.begin();
  std::string stem = first.substr(0, first.size() - 3);
  if (names.count(stem + " (2).md") && names.count(stem + " (3).md")) {
    EXPECT_EQ(v.store.get_report_content("P", "OM", "E1", first).value(), "Body 0");
    EXPECT_EQ(v.store.get_report_content("P", "OM", "E1", stem + " (3).md").value(), "Body 2");
  }

  Report md = base_report();
  md.report_type = "letter";
  md.display_filename = "Notes.md";
  auto a = v.store.save_report(md);
  auto b = v.store.save_report(md);
  ASSERT_TRUE(a && b);
  // The counter goes before the extension, and here both .md endings are dropped: "Notes.md.md" is
  // followed by "Notes (2).md", hence the six characters cut off. The first twelve characters are
  // date, hour and minute; if the minute changed between the saves, the names differ without a
  // counter and there is nothing to compare.
  if (a->substr(0, 12) == b->substr(0, 12)) EXPECT_EQ(*b, a->substr(0, a->size() - 6) + " (2).md");
}

// All eight threads compete for the same name, so finding a free name and claiming it have to be
// one step. With a separate check, two threads could pick the same name and one body would be
// lost.
TEST(SaveReport, ConcurrentSavesInOneMinuteEachGetTheirOwnFile) {
  Vault v;
  constexpr int kThreads = 8;
  std::vector<std::string> names(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      Report r = base_report();
      r.report_date = "2024-03-05";
      r.content = "Body " + std::to_string(i);
      // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed.
      names[i] = v.store.save_report(r).value_or("");
    });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  std::set<std::string> bodies;
  for (const auto& n : names) bodies.insert(v.store.get_report_content("P", "OM", "E1", n).value_or("?"));
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kThreads));
  // No temporary file is left behind.
  int files = 0;
  // The boolean adds 0 or 1. Files of any name are counted, so a leftover would push the total
  // above eight.
  for (const auto& e : fs::directory_iterator(v.path("P/OM/E1/Reports"))) files += e.is_regular_file();
  EXPECT_EQ(files, kThreads);
}

// The values are chosen to be misread: 123, true and null would come back as a number, a boolean
// and a null if written plain, so they are quoted. A colon followed by a space and a line break
// need quotes as well, while the plain date does not.
TEST(SaveReport, BytesOfAReportWithAwkwardValues) {
  Vault v;
  Report r = base_report();
  r.id = "123";
  r.report_type = "letter";
  r.title = "true";
  r.content = "\n\nFirst line\nsecond line";
  r.report_date = "2024-03-05";
  r.display_filename = "Letter";
  r.author_name = "";
  r.case_details = "null";
  r.appointment_datetime = "2024-03-05";
  r.error = "line one\nline two\n";
  r.status = ReportStatus::Failed;
  r.module = "m: with colon";
  auto name = v.store.save_report(r);
  ASSERT_TRUE(name);
  std::string text = v.get("P/OM/E1/Reports/" + *name);
  // The written time must agree with the one in the name: 202403051430 gives 14:30. Taking it from
  // the name avoids a second look at the clock.
  std::string hm = name->substr(8, 2) + ":" + name->substr(10, 2);
  EXPECT_EQ(text,
            "---\n"
            "id: \"123\"\n"
            "type: letter\n"
            "title: \"true\"\n"
            "patient: P\n"
            "specialty: OM\n"
            "episode: E1\n"
            "created_at: 1700000000\n"
            "updated_at: 1700000000\n"
            "date_formatted: 2024-03-05 " + hm + "\n"
            "author_name: \"\"\n"
            "status: failed\n"
            "error: \"line one\\nline two\\n\"\n"
            "appointment_datetime: 2024-03-05\n"
            "case_details: \"null\"\n"
            "module: \"m: with colon\"\n"
            "---\n"
            "\n"
            "\n\nFirst line\nsecond line");
  // Every text reads back as itself.
  auto doc = modules::frontmatter::split_fences(text);
  ASSERT_TRUE(doc);
  auto node = modules::frontmatter::parse_yaml(doc->yaml);
  ASSERT_TRUE(node);
  auto json = modules::frontmatter::to_json(*node);
  EXPECT_EQ(json["id"], "123");
  EXPECT_EQ(json["title"], "true");
  EXPECT_EQ(json["case_details"], "null");
  EXPECT_EQ(json["appointment_datetime"], "2024-03-05");
  EXPECT_EQ(json["error"], "line one\nline two\n");
  EXPECT_EQ(json["author_name"], "");
  // The timestamp is a real number in the YAML, unlike the id above, which has to stay text.
  EXPECT_EQ(json["created_at"], 1700000000);
  // The two leading newlines are kept on disk, but reading the content strips them.
  EXPECT_EQ(v.store.get_report_content("P", "OM", "E1", *name).value(), "First line\nsecond line");
  EXPECT_EQ(modules::reports::read_report_frontmatter(v.path("P/OM/E1/Reports/" + *name)).status,
            ReportStatus::Failed);
}

// Both kinds of slash and a control character are refused with the same validation error, whether
// or not the path would really leave the folder.
TEST(SaveReport, RefusesNamesThatLeaveTheReportsFolder) {
  Vault v;
  for (const char* display : {"../escape", "a/b", "a\\b", "tab\there"}) {
    Report r = base_report();
    r.report_type = "letter";
    r.display_filename = display;
    auto name = v.store.save_report(r);
    ASSERT_FALSE(name) << display;
    EXPECT_EQ(name.error(), OrvaneError::validation("Filename contains invalid path characters"));
  }
  // Without a display name the type becomes part of the file name, so it needs the same check.
  Report r = base_report();
  r.report_type = "../x";
  EXPECT_FALSE(v.store.save_report(r));
  // This is where "../escape" would have landed, one level above Reports.
  EXPECT_FALSE(v.has("P/OM/E1/escape.md"));
}

}  // namespace
