// The to-do commands on a scratch vault: what they write, what they leave
// alone, path checks, the scan's folder rules and concurrent changes.
#include <thread>

#include "commands/practice_fixture.hpp"

namespace orvane::testing {
namespace {

// The folder name includes the part in brackets, while the title written in the file has just Jan
// Jansen.
const std::string P = "Jan Jansen (1980-01-02)";

class TodoCommands : public PracticeTest {
 protected:
  fs::path todo() const { return root / P / "todo.md"; }
};

TEST_F(TodoCommands, MissingFileCountsZeroReadsNullAndCreatesNothing) {
  EXPECT_EQ(ok("count_open_todos", {{"patientName", P}}), 0);
  EXPECT_EQ(ok("count_open_referrals", {{"patientName", P}}), 0);
  EXPECT_TRUE(ok("read_todo_file", {{"patientName", P}}).is_null());
  EXPECT_TRUE(ok("append_todo_to_file", {{"patientName", P}, {"text", "  \t"}}).is_null());
  EXPECT_TRUE(ok("extract_todos_to_file", {{"patientName", P}, {"episodeName", "E"}, {"specialty", "S"},
                                           {"reportFilename", "r.md"},
                                           {"content", "# R\n- [ ] not in a to-do section\n## Todo\n- [x] done\n"}})
                  .is_null());
  EXPECT_EQ(tree(), std::vector<std::string>{});
}

// The order of the calls matters: the quick to-do creates the file, the referral section then goes
// in above it, and the second quick to-do must land in its own section although a report block
// already follows.
TEST_F(TodoCommands, QuickTodosReferralsAndReportBlocksLandInTheirSections) {
  ok("append_todo_to_file", {{"patientName", P}, {"text", " Call GP "}, {"source", "  "}});
  ok("append_referral_to_todo", {{"patientName", P}, {"bullet", "Physio"}, {"source", " Consult "}});
  ok("extract_todos_to_file", {{"patientName", P}, {"episodeName", "Back"}, {"specialty", "OM"},
                               {"reportFilename", "Consult.md.md"}, {"content", "## Taken\n- [ ] Rest\n"}});
  ok("append_todo_to_file", {{"patientName", P}, {"text", "Second"}, {"source", nullptr}});
  // The block carries the date of the run, so the test reads it back: the 10 characters after the
  // first level-three heading mark.
  const std::string date = slurp(todo()).substr(slurp(todo()).find("### ") + 4, 10);
  // The dated heading ends Quick notes, so Second goes in before it. The block's heading drops
  // both .md endings, but the source note keeps the file name as given. A blank source adds no
  // note at all.
  EXPECT_EQ(slurp(todo()), "# Todos - Jan Jansen\n## Referrals\n- [ ] Physio *(from: Consult)*\n\n"
                           "## Quick notes\n- [ ] Call GP\n- [ ] Second\n### " + date +
                               " - Consult\n- [ ] Rest *(from: OM / Back / Consult.md.md)*\n\n");
  // Call GP, Second and Rest count as to-dos; the referral is counted apart.
  EXPECT_EQ(ok("count_open_todos", {{"patientName", P}}), 3);
  EXPECT_EQ(ok("count_open_referrals", {{"patientName", P}}), 1);
  EXPECT_EQ(ok("read_todo_file", {{"patientName", P}}), slurp(todo()));
}

TEST_F(TodoCommands, SaveWritesExactlyAndCreatesThePersonFolder) {
  // Mixed line endings and a missing final newline show that saving does not tidy the text, unlike
  // the commands that insert items.
  const std::string text = "no final newline\r\n- [ ] x";
  EXPECT_TRUE(ok("save_todo_file", {{"patientName", P}, {"content", text}}).is_null());
  EXPECT_EQ(slurp(todo()), text);
  EXPECT_EQ(tree(), (std::vector<std::string>{P, P + "/todo.md"}));
}

TEST_F(TodoCommands, NonUtf8FileFailsToReadButIsSkippedByTheScan) {
  // The byte 0xff cannot occur in UTF-8. Asking for this one file reports the error, but the scan
  // passes over it so that one bad file does not hide the other folders' items.
  spit(todo(), "- [ ] \xff\n");
  spit(root / "Other" / "todo.md", "- [ ] fine\n");
  EXPECT_TRUE(is_error(call("count_open_todos", {{"patientName", P}}), "FileReadError",
                       "stream did not contain valid UTF-8"));
  auto items = ok("scan_all_open_todos");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["patientFolder"], "Other");
}

TEST_F(TodoCommands, ScanSkipsMetaHiddenFilesAndLinksLeavingTheVault) {
  test_support::TempDir outside;
  spit(outside / "Leak" / "todo.md", "- [ ] secret\n");
  spit(root / "_meta" / "todo.md", "- [ ] meta\n");
  spit(root / ".hidden" / "todo.md", "- [ ] hidden\n");
  // The scan looks in folders below the vault, so a to-do file in the root itself belongs to
  // nobody and is left out.
  spit(root / "todo.md", "- [ ] root file\n");
  spit(root / "A (1990)" / "todo.md", "## Referrals\n- [ ] r *(from: x)*\n### 2024-06-01 - C\n- [ ] t\n");
  fs::create_directories(root / "No todo");
  fs::create_directory_symlink(outside / "Leak", root / "Leak link");
  // A link whose target stays inside the vault is followed, and its items are listed again under
  // the link's own name.
  fs::create_directory_symlink(root / "A (1990)", root / "Inside link");
  // This target begins with a folder inside the vault and then climbs out: A (1990)/.. is the
  // root, the next .. its parent, and from there it enters the other directory. It has to be
  // resolved before it is judged. The two scratch directories must share a parent for this to
  // work.
  fs::create_directory_symlink("A (1990)/../../" + outside.path().filename().string() + "/Leak", root / "Dotted");
  auto items = ok("scan_all_open_todos");
  std::vector<std::string> seen;
  for (const auto& i : items) seen.push_back(i["patientFolder"].get<std::string>() + ": " + i["text"].get<std::string>());
  // Directory order is not fixed, so the results are sorted before comparing. For the same reason
  // the name check below accepts either folder as the first item.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"A (1990): r", "A (1990): t", "Inside link: r", "Inside link: t"}));
  EXPECT_EQ(items[0]["patientName"], items[0]["patientFolder"] == "A (1990)" ? "A" : "Inside link");
  EXPECT_EQ(ok("scan_all_open_todos", {{"vaultPath", (root / "missing").string()}}), json::array());
}

// The answer is the number of lines changed, not of targets sent. The two targets for P tick two
// equal lines, the line already ticked adds 0, Two has one matching line for its two targets, and
// Ghost has no file: 2 + 0 + 1 + 0 = 3.
TEST_F(TodoCommands, BulkCompleteCountsChangedLinesOnly) {
  spit(todo(), "- [ ] a\r\n- [ ] a\r\n- [x] b\r\n");
  spit(root / "Two" / "todo.md", "- [ ] a\n");
  auto done = ok("bulk_complete_todos",
                 {{"items", json::array({{{"patientFolder", P}, {"line", "- [ ] a"}},
                                         json::array({P, "- [ ] a"}),
                                         {{"patientFolder", P}, {"line", "- [x] b"}},
                                         {{"patientFolder", "Two"}, {"line", "- [ ] a"}},
                                         {{"patientFolder", "Two"}, {"line", "- [ ] a"}},
                                         {{"patientFolder", "Ghost"}, {"line", "- [ ] a"}}})}});
  EXPECT_EQ(done, 3);
  // Changing a file also turns its CRLF endings into plain newlines.
  EXPECT_EQ(slurp(todo()), "- [x] a\n- [x] a\n- [x] b\n");
  EXPECT_EQ(slurp(root / "Two" / "todo.md"), "- [x] a\n");
  EXPECT_FALSE(fs::exists(root / "Ghost"));
  EXPECT_EQ(ok("bulk_complete_todos", {{"items", json::array({json::array({P, "- [x] a"})})}}), 0);
  EXPECT_EQ(ok("bulk_complete_todos", {{"items", json::array()}}), 0);
  // A pair with one element fails while the arguments are decoded, before a folder name is looked
  // at.
  EXPECT_TRUE(is_invalid_args(call("bulk_complete_todos", {{"items", json::array({json::array({P})})}})));
}

// The first bulk case puts a valid folder before a bad one. Its item must stay open, so the names
// of the whole list have to be checked before the first file is changed.
TEST_F(TodoCommands, BadNamesFailBeforeAnythingIsTouched) {
  spit(todo(), "- [ ] a\n");
  struct Case {
    const char* command;
    json args;
    const char* message;
  } cases[] = {
      {"count_open_todos", {{"patientName", ""}}, "Patient name cannot be empty"},
      {"read_todo_file", {{"patientName", ".."}}, "Patient name contains invalid path characters"},
      {"save_todo_file", {{"patientName", "a/b"}, {"content", "x"}}, "Patient name contains invalid path characters"},
      {"append_todo_to_file", {{"patientName", "a\\b"}, {"text", "x"}}, "Patient name contains invalid path characters"},
      {"append_referral_to_todo", {{"patientName", ""}, {"bullet", "x"}}, "Patient name cannot be empty"},
      {"extract_todos_to_file",
       {{"patientName", "../x"}, {"episodeName", "E"}, {"specialty", "S"}, {"reportFilename", "r"},
        {"content", "## Todo\n- [ ] a\n"}},
       "Patient name contains invalid path characters"},
      {"bulk_complete_todos",
       {{"items", json::array({json::array({P, "- [ ] a"}), json::array({"..", "- [ ] a"})})}},
       "Patient folder name contains invalid path characters"},
      {"bulk_complete_todos", {{"items", json::array({json::array({"", "- [ ] a"})})}},
       "Patient folder name cannot be empty"},
  };
  for (auto& c : cases) EXPECT_TRUE(is_error(call(c.command, c.args), "ValidationError", c.message)) << c.command;
  EXPECT_EQ(slurp(todo()), "- [ ] a\n");
  EXPECT_EQ(tree(), (std::vector<std::string>{P, P + "/todo.md"}));
  EXPECT_TRUE(is_error(call("count_open_todos", {{"patientName", P}, {"vaultPath", "/a/../b"}}), "ValidationError",
                       "Vault path must not contain '..' components"));
}

// An append reads, changes and rewrites the file, so two that overlap could lose one item. Of 16
// threads, the 8 odd ones add to-dos and the 8 even ones referrals, and both counts must be
// complete.
TEST_F(TodoCommands, ConcurrentAppendsToOneFileAllSurvive) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      if (i % 2) ok("append_todo_to_file", {{"patientName", P}, {"text", "t" + std::to_string(i)}});
      else ok("append_referral_to_todo", {{"patientName", P}, {"bullet", "r" + std::to_string(i)}});
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok("count_open_todos", {{"patientName", P}}), 8);
  EXPECT_EQ(ok("count_open_referrals", {{"patientName", P}}), 8);
}

}  // namespace
}  // namespace orvane::testing
