// Status updates, the edits and the orphan sweep: the front matter rewritten
// in place, unparsable front matter left alone, and concurrent edits of one
// report that never lose each other's change.
#include <gtest/gtest.h>

#include <thread>

#include "modules/frontmatter/frontmatter.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using modules::reports::HoursLimitation;
using modules::reports::OtherLimitation;
using modules::reports::ReportStatus;
using modules::reports::StatusUpdate;
using modules::reports::WorkResumption;
using modules::reports::WorkResumptionDay;

namespace {

// Puts a report into a temporary vault, edits it through the store and checks the result as raw
// bytes or as front matter parsed again. The exact blank lines and the key order are asserted
// along with the values, so a change in how the store splits or emits front matter shows up here.
// Most tests share the Rewrites fixture and the path below; the episode rename, the orphan sweep
// and the thread test make a vault of their own. A file has to be put before it is edited, since
// an edit of a missing report is an error.
const std::string kFile = "P/OM/E1/Reports/r.md";

// The front matter's keys in file order, and the body.
std::vector<std::string> keys_of(const std::string& text) {
  // Text without fences, YAML that does not parse and YAML that is not a mapping all give an empty
  // list, so a comparison with expected keys fails with a readable difference instead of stopping
  // the run.
  auto split = modules::frontmatter::split_fences(text);
  std::vector<std::string> keys;
  if (!split) return keys;
  auto node = modules::frontmatter::parse_yaml(split->yaml);
  if (!node || !node->is_mapping()) return keys;
  for (const auto& [k, v] : node->entries()) keys.push_back(k);
  return keys;
}

// The two bracketed markers keep broken YAML and a missing key apart, which lets a test assert
// that a key was removed by comparing with "<absent>".
std::string value_of(const std::string& text, const std::string& key) {
  auto split = modules::frontmatter::split_fences(text);
  auto node = modules::frontmatter::parse_yaml(split->yaml);
  if (!node) return "<unparsable>";
  const auto* v = node->find(key);
  return v ? v->scalar() : "<absent>";
}

// Googletest builds a new fixture object for each TEST_F, so no report carries over from one test
// to the next.
struct Rewrites : ::testing::Test {
  Vault v;
  // The path parts spell out kFile, so a test writes kFile first and then calls this. A null
  // status releases the report by removing its status key, a null error drops an earlier error,
  // and null content keeps the present body text.
  Result<StatusUpdate> status(std::optional<ReportStatus> s, std::optional<std::string> error = std::nullopt,
                              std::optional<std::string> content = std::nullopt,
                              std::optional<modules::provenance::ProvenanceStamp> p = std::nullopt) {
    return v.store.update_report_status("P", "OM", "E1", "r.md", s, error, content, p);
  }
};

// Removal fills the gap with the last key instead of shifting the rest up. Here status is third of
// seven keys, so model_profile jumps from seventh to third and the other five keep their places.
// An erase that preserved order would fail the key comparison.
TEST_F(Rewrites, ReleaseMovesTheLastKeyIntoTheRemovedPlace) {
  v.put(kFile, report("id: x\nupdated_at: 1\nstatus: ready_for_review\nappointment_datetime: a\nmodule: m\n"
                      "prompt_hash: h\nmodel_profile: p\n",
                      "\n\n\nText\n"));
  ASSERT_EQ(status(std::nullopt).value(), StatusUpdate::Applied);
  std::string text = v.get(kFile);
  EXPECT_EQ(keys_of(text),
            (std::vector<std::string>{"id", "updated_at", "model_profile", "appointment_datetime", "module",
                                      "prompt_hash"}));
  // The new value comes from the clock, so the test can only say that the old 1 is gone.
  EXPECT_NE(value_of(text, "updated_at"), "1");
  EXPECT_TRUE(text.ends_with("---\n\nText\n"));  // one blank line after the fence
}

// A status update has to work on a file that has no keys yet, by putting a new block in front of
// it. The expected text is split into a beginning and an end because the timestamp between them
// varies.
TEST_F(Rewrites, FilesWithoutUsableFrontMatter) {
  struct Case {
    const char* what;
    std::string before;
    std::string after_prefix;  // what the new text begins with
    std::string after_suffix;
  };
  // In the first case the original two newlines survive behind the fence and its blank line, which
  // gives four newlines in a row after the dashes. The empty block is replaced, not kept as text.
  // An opening fence that is not closed counts as body, so its dashes and title line reappear
  // below the new block.
  const Case cases[] = {
      {"no front matter", "\n\nPlain text", "---\nstatus: generating\nupdated_at: ", "---\n\n\n\nPlain text"},
      {"empty block", "---\n---\nBody", "---\nstatus: generating\nupdated_at: ", "---\n\nBody"},
      {"no closing fence", "---\ntitle: x\nBody", "---\nstatus: generating\nupdated_at: ", "---\n\n---\ntitle: x\nBody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    v.put(kFile, c.before);
    ASSERT_EQ(status(ReportStatus::Generating).value(), StatusUpdate::Applied);
    std::string text = v.get(kFile);
    EXPECT_TRUE(text.starts_with(c.after_prefix)) << text;
    EXPECT_TRUE(text.ends_with(c.after_suffix)) << text;
  }
}

// A skipped update still stores the new body, so generated text is not lost because of a YAML
// mistake. The front matter lines stay as written, with status still failed; only the blank lines
// before the closing fence go and the gap after it shrinks to one blank line.
TEST_F(Rewrites, UnparsableFrontMatterIsKeptAndTheUpdateSkipped) {
  v.put(kFile, "---\ntitle: [unclosed\nstatus: failed\n\n\n---\n\n\nOld body");
  // Capturing has to start before the update, because the warning is written to stderr during the
  // call and is not part of the result.
  testing::internal::CaptureStderr();
  auto r = status(ReportStatus::ReadyForReview, std::nullopt, std::string("New body"));
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.value(), StatusUpdate::Skipped);
  EXPECT_EQ(v.get(kFile), "---\ntitle: [unclosed\nstatus: failed\n---\n\nNew body");
  // Only the start is compared, since the parser's own message follows the opening bracket.
  EXPECT_TRUE(log.starts_with("update_report_status: frontmatter of " + v.path(kFile).string() + " does not parse ("))
      << log;
  EXPECT_NE(log.find("preserving it verbatim and skipping the status update"), std::string::npos);

  // Skipped is a success value, so a caller that needs the status changed has to ask for it.
  // require_applied turns Skipped into an error that begins with the caller's own words and lets
  // Applied pass.
  auto applied = r->require_applied("Cannot release this report");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(),
            OrvaneError::file_write("Cannot release this report: this report's YAML frontmatter could not be parsed, "
                                    "so its status was left unchanged. Nothing was lost — repair the frontmatter "
                                    "block in the file and try again."));
  EXPECT_TRUE(StatusUpdate{StatusUpdate::Applied}.require_applied("x"));

  // The appointment and work-capacity edits refuse; the body edit keeps it verbatim.
  auto appt = v.store.update_appointment_datetime("P", "OM", "E1", "r.md", "2024-01-01");
  ASSERT_FALSE(appt);
  EXPECT_EQ(appt.error().kind(), ErrorKind::FileReadError);
  EXPECT_TRUE(appt.error().text().starts_with("Report frontmatter could not be parsed; refusing to rewrite it: "));
  EXPECT_FALSE(v.store.update_work_capacity("P", "OM", "E1", "r.md", std::nullopt, std::nullopt, std::nullopt, "t",
                                            std::nullopt, std::nullopt, std::nullopt));
  // Neither refused edit wrote anything: the bytes are those left by the status update above.
  EXPECT_EQ(v.get(kFile), "---\ntitle: [unclosed\nstatus: failed\n---\n\nNew body");
  // The carriage return sits inside the broken block and has to survive, which shows that the
  // block is copied and not emitted again. The new body keeps its own leading newline behind the
  // blank line that the store adds, hence three newlines after the fence.
  v.put(kFile, "---\ntitle: [unclosed\r\n---\nOld");
  ASSERT_TRUE(v.store.update_report_content("P", "OM", "E1", "r.md", "\nNew"));
  EXPECT_EQ(v.get(kFile), "---\ntitle: [unclosed\r\n---\n\n\nNew");
}

// Module, prompt hash and model profile describe the text in the body, so they stay or go with it.
TEST_F(Rewrites, ProvenanceFollowsTheGeneratedText) {
  const std::string with_provenance = "status: generating\nmodule: m\nprompt_hash: h\nmodel_profile: p\n";
  v.put(kFile, report(with_provenance, ""));
  // The body is empty, so a failed run leaves nothing for the three provenance keys to describe
  // and they are removed.
  ASSERT_TRUE(status(ReportStatus::Failed, std::string("Cancelled by user")));
  // Each removal moves the last key into its place.
  EXPECT_EQ(keys_of(v.get(kFile)), (std::vector<std::string>{"status", "updated_at", "error"}));
  EXPECT_EQ(value_of(v.get(kFile), "error"), "Cancelled by user");

  // The same failure with text in the body keeps the keys, because that text still came from
  // module m.
  v.put(kFile, report(with_provenance, "Some text"));
  ASSERT_TRUE(status(ReportStatus::Failed, std::string("Cancelled by user")));
  EXPECT_EQ(value_of(v.get(kFile), "module"), "m");

  ASSERT_TRUE(status(ReportStatus::Generating));  // a retry drops the error
  EXPECT_EQ(value_of(v.get(kFile), "error"), "<absent>");

  // New content arrives together with its stamp, and the stamp replaces the old values: module
  // goes from m to mod2.
  ASSERT_TRUE(status(ReportStatus::ReadyForReview, std::nullopt, std::string("Generated"),
                     modules::provenance::ProvenanceStamp{"mod2", "hash2", "prof2"}));
  std::string text = v.get(kFile);
  EXPECT_EQ(value_of(text, "module"), "mod2");
  EXPECT_EQ(value_of(text, "model_profile"), "prof2");
  EXPECT_TRUE(text.ends_with("---\n\nGenerated"));
}

TEST_F(Rewrites, AppointmentIsTrimmedOrRemoved) {
  v.put(kFile, report("title: t\nupdated_at: 5\n"));
  ASSERT_TRUE(v.store.update_appointment_datetime("P", "OM", "E1", "r.md", "  2024-06-05T14:30 "));
  EXPECT_EQ(value_of(v.get(kFile), "appointment_datetime"), "2024-06-05T14:30");
  // A null and a blank value both mean removal. The first round deletes the key set above and the
  // second finds it already gone, so removing an absent key has to succeed too, and no empty value
  // may be written in its place.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
    ASSERT_TRUE(v.store.update_appointment_datetime("P", "OM", "E1", "r.md", none));
    EXPECT_EQ(keys_of(v.get(kFile)), (std::vector<std::string>{"title", "updated_at"}));
  }
  // A missing report is reported by its file name and is not created by the edit.
  EXPECT_EQ(v.store.update_appointment_datetime("P", "OM", "E1", "gone.md", "x").error(),
            OrvaneError::report_not_found("gone.md"));
}

// The first call sets all seven keys, which fixes the order in which they are appended. The second
// clears them again with each form of empty: null, an empty list and blank text.
TEST_F(Rewrites, WorkCapacityKeysAreAppendedInOrderAndRemovedWhenEmpty) {
  v.put(kFile, report("title: t\nupdated_at: 5\n", "Body"));
  WorkResumption wr{{WorkResumptionDay{"ma", 4.0f, std::nullopt}}, 8.0f, std::nullopt};
  ASSERT_TRUE(v.store.update_work_capacity("P", "OM", "E1", "r.md", HoursLimitation{true, 4.0f, std::nullopt, "r"}, wr,
                                           std::vector<OtherLimitation>{{"No lifting", std::nullopt}},
                                           "2024-06-05T14:30", " m ", "h", "p"));
  std::string text = v.get(kFile);
  EXPECT_EQ(keys_of(text),
            (std::vector<std::string>{"title", "updated_at", "hours_limitation", "work_resumption", "limitations",
                                      "work_capacity_parsed_at", "work_capacity_module", "work_capacity_prompt_hash",
                                      "work_capacity_model_profile"}));
  // The surrounding spaces of " m " are trimmed before the value is stored.
  EXPECT_EQ(value_of(text, "work_capacity_module"), "m");
  // Reading back through the report reader checks that the nested values survive YAML. Comparing
  // floats for equality works here because 4 and 8 have exact binary forms.
  auto fm = modules::reports::read_report_frontmatter(v.path(kFile));
  ASSERT_TRUE(fm.hours_limitation);
  EXPECT_EQ(fm.hours_limitation->hours_per_day, 4.0f);
  EXPECT_EQ(fm.work_resumption, wr);
  EXPECT_TRUE(text.ends_with("---\n\nBody"));

  // The parse time is the exception: it is written even when it is the empty text, while the other
  // six keys disappear. A blank module counts as empty after trimming. Title and updated_at keep
  // their places because nothing ahead of them is removed.
  ASSERT_TRUE(v.store.update_work_capacity("P", "OM", "E1", "r.md", std::nullopt, std::nullopt,
                                           std::vector<OtherLimitation>{}, "", " ", std::nullopt, std::nullopt));
  EXPECT_EQ(keys_of(v.get(kFile)), (std::vector<std::string>{"title", "updated_at", "work_capacity_parsed_at"}));
}

// Unlike a status update, a body edit does not add front matter to a file that has none; the file
// becomes exactly the given text, leading newlines included. With front matter present, the
// timestamp is renewed and one blank line separates the fence from the body.
TEST_F(Rewrites, ContentReplacesTheBody) {
  v.put(kFile, "No front matter");
  ASSERT_TRUE(v.store.update_report_content("P", "OM", "E1", "r.md", "\n\nNew"));
  EXPECT_EQ(v.get(kFile), "\n\nNew");
  v.put(kFile, report("title: t\nupdated_at: 5\n", "Old"));
  ASSERT_TRUE(v.store.update_report_content("P", "OM", "E1", "r.md", "New"));
  EXPECT_NE(value_of(v.get(kFile), "updated_at"), "5");
  EXPECT_TRUE(v.get(kFile).ends_with("---\n\nNew"));
}

// The rename works on the line that starts with the episode key, in both spellings of the reports
// folder. An indented episode line and the longer key episode_date must not match.
TEST(EpisodeLine, RewritesTheEpisodeOfEveryMarkdownReport) {
  Vault v;
  v.put("P/OM/E1/Reports/a.md", "---\r\nepisode: E1\r\n  episode: nested\r\nepisode_date: x\r\n---\r\nBody");
  v.put("P/OM/E1/Reports/b.MD", "---\nepisode: E1\n---\n\nBody");
  v.put("P/OM/E1/Reports/c.txt", "---\nepisode: E1\n---\n\nBody");
  v.put("P/OM/E1/reports/d.md", "No front matter");
  // No space follows the colon, yet the line still counts as the episode key.
  v.put("P/OM/E1/reports/e.md", "---\nepisode:E1\n---\n\n\n\nBody");
  // The colon and the hash in the new name would change the meaning of a plain YAML value, so the
  // store has to write it in quotes.
  ASSERT_TRUE(v.store.update_episode_in_frontmatter("P", "OM", "E1", "Episode: 2024 #1"));
  // Rewriting turns the CRLF line ends into LF and adds the missing blank line before the body. In
  // e.md below, the three blank lines already there are kept.
  EXPECT_EQ(v.get("P/OM/E1/Reports/a.md"),
            "---\nepisode: \"Episode: 2024 #1\"\n  episode: nested\nepisode_date: x\n---\n\nBody");
  // The extension is compared by case, so .MD is passed over just as .txt is.
  EXPECT_EQ(v.get("P/OM/E1/Reports/b.MD"), "---\nepisode: E1\n---\n\nBody");
  EXPECT_EQ(v.get("P/OM/E1/Reports/c.txt"), "---\nepisode: E1\n---\n\nBody");
  EXPECT_EQ(v.get("P/OM/E1/reports/d.md"), "No front matter");
  EXPECT_EQ(v.get("P/OM/E1/reports/e.md"), "---\nepisode: \"Episode: 2024 #1\"\n---\n\n\n\nBody");
  EXPECT_EQ(value_of(v.get("P/OM/E1/reports/e.md"), "episode"), "Episode: 2024 #1");
  // An episode without a folder has nothing to rename, and that counts as success.
  EXPECT_TRUE(v.store.update_episode_in_frontmatter("P", "OM", "None", "X"));
}

// The sweep crosses all persons, so the count of 2 comes from a.md under P and c.md under Q.
// Reports that are ready or have already failed are not counted.
TEST(OrphanSweep, MarksGeneratingReportsFailed) {
  Vault v;
  v.put("P/OM/E1/Reports/a.md", report("status: generating\nmodule: m\n", ""));
  v.put("P/OM/E1/Reports/b.md", report("status: ready_for_review\n"));
  v.put("Q/OM/E1/Reports/c.md", report("status: generating\n", "Partial"));
  v.put("Q/OM/E1/Reports/d.md", report("status: failed\n"));
  EXPECT_EQ(v.store.mark_orphan_generations_failed().value(), 2u);
  EXPECT_EQ(value_of(v.get("P/OM/E1/Reports/a.md"), "status"), "failed");
  EXPECT_EQ(value_of(v.get("P/OM/E1/Reports/a.md"), "error"), "Interrupted — app was closed during generation");
  // The body of a.md was empty, so its provenance goes as it does for any failed run without text.
  EXPECT_EQ(value_of(v.get("P/OM/E1/Reports/a.md"), "module"), "<absent>");
  EXPECT_EQ(value_of(v.get("Q/OM/E1/Reports/c.md"), "status"), "failed");
  std::string untouched = v.get("P/OM/E1/Reports/b.md");
  // A second sweep finds nothing, because the first one moved both reports out of the generating
  // state.
  EXPECT_EQ(v.store.mark_orphan_generations_failed().value(), 0u);
  EXPECT_EQ(v.get("P/OM/E1/Reports/b.md"), untouched);
}

// Four kinds of edit on distinct keys, four threads each. Each thread's last
// write of its kind carries "last"; with every rewrite serialised the file
// ends holding a last value of every kind, whichever thread finished last.
TEST(ConcurrentEdits, SixteenThreadsOnOneReportLoseNoChange) {
  // A rewrite built on a stale read would put back older values of keys it does not mean to touch,
  // for example appt-0-3 over appt-4-last. The final checks catch this: any earlier write of a
  // thread is followed by that thread's own last one, so the final write of a kind has to be a
  // last one.
  Vault v;
  v.put(kFile, report("title: t\nupdated_at: 1\n", "start"));
  auto& s = v.store;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 16; ++t) {
    // The thread number is copied because the loop variable changes while threads run. The rest is
    // captured by reference and outlives the threads, as they are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Thread 5 writes 5-0 to 5-23 and then 5-last.
        std::string tag = std::to_string(t) + "-" + (i + 1 == kRounds ? "last" : std::to_string(i));
        Status r;
        switch (t % 4) {
          case 0: r = s.update_appointment_datetime("P", "OM", "E1", "r.md", "appt-" + tag); break;
          case 1:
            r = s.update_work_capacity("P", "OM", "E1", "r.md", std::nullopt, std::nullopt, std::nullopt, "wc-" + tag,
                                       std::nullopt, std::nullopt, std::nullopt);
            break;
          // An error text is stored even beside a ready status, which gives this kind of edit a
          // key of its own to mark.
          case 2:
            r = status_of(s.update_report_status("P", "OM", "E1", "r.md", ReportStatus::ReadyForReview, "err-" + tag,
                                       std::nullopt, std::nullopt));
            break;
          default: r = s.update_report_content("P", "OM", "E1", "r.md", "body-" + tag); break;
        }
        // Failures are counted in an atomic and asserted once after the join.
        if (!r) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::string text = v.get(kFile);
  EXPECT_TRUE(value_of(text, "appointment_datetime").ends_with("-last")) << text;
  EXPECT_TRUE(value_of(text, "work_capacity_parsed_at").ends_with("-last")) << text;
  EXPECT_TRUE(value_of(text, "error").ends_with("-last")) << text;
  // No edit sets the title, so a changed one would mean that a rewrite damaged a key it should
  // only carry along.
  EXPECT_TRUE(value_of(text, "title") == "t");
  EXPECT_TRUE(text.ends_with("-last")) << text;
}

}  // namespace
