// Episode records, references and the episode lifecycle through the
// dispatcher, with the rollback of a folder rename that fails part-way.
#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"
#include "report_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Most calls in these tests name no specialty. The readers then look under om, which is why
// records are planted there.
class Episodes : public ReportCommandsTest {
 protected:
  // This runs while the object is being built, so root must already have its value by then and not
  // get it later in SetUp.
  fs::path om = root / "P" / "Occupational Medicine";
  // extra goes between the fences, so each line in it needs its own line break. The stamps 10 and
  // 20 are far below any real clock value, which makes a rewritten stamp easy to tell.
  void episode(const std::string& name, const std::string& extra = "") {
    spit(om / name / "episode.md", "---\nfirst_sick_day_date: 2025-01-06\nis_preventative: false\npatient_info: ''\n" +
                                       extra + "created_at: 10\nupdated_at: 20\n---\n\n");
  }
  json record(const std::string& name) { return ok("get_episode_metadata", {{"patient", "P"}, {"episode", name}}); }
  json ref(const std::string& spec, const std::string& ep) { return {{"specialty", spec}, {"episode", ep}}; }
};

TEST_F(Episodes, RecordsAreReadConvertedAndSaved) {
  EXPECT_EQ(record("None"), nullptr);
  // Only the JSON form exists at first. Reading it writes episode.md and removes the JSON file,
  // and the unknown zz_extra has to survive both this and the later save.
  spit(om / "Old/episode_metadata.json",
       R"({"first_sick_day_date":"2024-05-01","is_preventative":true,"patient_info":"x","person_id":"p1",)"
       R"("case_id":"c1","closed_date":"2024-06-01","references":[{"specialty":"Lab","episode":"L"}],)"
       R"("created_at":1,"updated_at":2,"zz_extra":"kept"})");
  json r = record("Old");
  EXPECT_EQ(r["first_sick_day_date"], "2024-05-01");
  EXPECT_FALSE(fs::exists(om / "Old/episode_metadata.json"));
  EXPECT_TRUE(fs::exists(om / "Old/episode.md"));

  // A save merges into the stored record, but what is left out is not treated alike: patient_info
  // keeps its old value, while person_id is cleared. Fields the command has no part in, such as
  // case_id, closed_date and references, stay.
  ok("save_episode_metadata", {{"patient", "P"}, {"episode", "Old"}, {"firstSickDayDate", "2024-05-02"},
                               {"isPreventative", false}, {"companyName", "Acme"}});
  r = record("Old");
  EXPECT_EQ(r["patient_info"], "x");
  EXPECT_FALSE(r.contains("person_id"));
  EXPECT_EQ(r["company_name"], "Acme");
  EXPECT_EQ(r["case_id"], "c1");
  EXPECT_EQ(r["closed_date"], "2024-06-01");
  EXPECT_EQ(r["references"], json::array({ref("Lab", "L")}));
  EXPECT_EQ(r["created_at"], 1);
  EXPECT_GT(r["updated_at"].get<std::uint64_t>(), 2u);
  EXPECT_EQ(r["zz_extra"], "kept");

  // A new record under the primary specialty, which the readers do not default to.
  spit(root / "_meta/specialties.json", R"({"specialties":[{"name":"Lab","icon":"X","hasEpisodes":true,"alwaysCreate":false,"isPrimary":true}]})");
  ok("save_episode_metadata", {{"patient", "P"}, {"episode", "New"}, {"firstSickDayDate", ""},
                               {"isPreventative", true}});
  std::string text = slurp(root / "P/Lab/New/episode.md");
  EXPECT_NE(text.find("patient_info: \"\""), std::string::npos) << text;
  // An empty reference list is left out of the file altogether.
  EXPECT_EQ(text.find("references"), std::string::npos);
  EXPECT_EQ(record("New"), nullptr);

  spit(om / "Bad/episode.md", "---\nfirst_sick_day_date: [\n---\n");
  // The specialty is named because the primary one is now Lab. A record that cannot be parsed must
  // stop the save, since writing over it would lose what the file still holds.
  auto bad = call("save_episode_metadata", {{"patient", "P"}, {"episode", "Bad"}, {"specialty", "Occupational Medicine"},
                                            {"firstSickDayDate", "x"}, {"isPreventative", false}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.value["type"], "FrontmatterInvalidYaml");
  EXPECT_EQ(slurp(om / "Bad/episode.md"), "---\nfirst_sick_day_date: [\n---\n");
}

// A reference is known by its specialty and episode together, and letter case counts, so Lab and
// lab are two entries.
TEST_F(Episodes, ReferencesAreAddedOnceAndRemovedByPair) {
  json base = {{"patient", "P"}, {"episode", "E"}};
  json add = base;
  add.update({{"refSpecialty", "Lab"}, {"refEpisode", "L"}, {"note", " why "}});
  EXPECT_TRUE(is_error(call("add_episode_reference", add), "FileNotFound", "Episode metadata not found"));
  // A refused add must not leave an empty episode folder behind.
  EXPECT_FALSE(fs::exists(om / "E"));
  episode("E");
  ok("add_episode_reference", add);
  auto stamp = record("E")["updated_at"];
  ok("add_episode_reference", add);
  // Adding the same pair again changes nothing, the stamp included.
  EXPECT_EQ(record("E")["updated_at"], stamp);
  // A note of blanks is dropped, whereas " why " is stored with its spaces.
  add.update({{"refSpecialty", "lab"}, {"note", "  "}});
  ok("add_episode_reference", add);
  EXPECT_EQ(record("E")["references"],
            json::parse(R"([{"specialty":"Lab","episode":"L","note":" why "},{"specialty":"lab","episode":"L"}])"));
  add["refSpecialty"] = "../x";
  EXPECT_TRUE(is_error(call("add_episode_reference", add), "ValidationError",
                       "Reference specialty contains invalid path characters"));

  json remove = base;
  // Removal does not check the name for path characters as adding does. The pair just matches
  // nothing, and the file is left as it was.
  remove.update({{"refSpecialty", "../x"}, {"refEpisode", "L"}});
  std::string before = slurp(om / "E/episode.md");
  ok("remove_episode_reference", remove);
  EXPECT_EQ(slurp(om / "E/episode.md"), before);
  remove["refSpecialty"] = "Lab";
  ok("remove_episode_reference", remove);
  EXPECT_EQ(record("E")["references"], json::array({ref("lab", "L")}));
}

// Close and reopen round trips: the reports name the folder at every step.
TEST_F(Episodes, CloseAndReopenRestoreTheName) {
  // Closing appends an underscore and the date, so Knee becomes Knee_2025-03-31, and reopening
  // takes off just that last part. Back_pain_2025-01-06 keeps its own underscores and its first
  // date.
  struct {
    std::string name, closed, closed_name;
  } cases[] = {
      {"Episode_2025-01-06", "2025-03-31", "Episode_2025-01-06_2025-03-31"},
      {"Back_pain_2025-01-06", "2025-03-31", "Back_pain_2025-01-06_2025-03-31"},
      {"Knee", "2025-03-31", "Knee_2025-03-31"},
      {"Neck: left", "2025-04-01", "Neck: left_2025-04-01"},
      {"Hip #2", "2025-04-02", "Hip #2_2025-04-02"},
  };
  for (const auto& c : cases) {
    episode(c.name);
    spit(om / c.name / "Reports/r.md", report("episode: " + c.name + "\ntype: letter\n"));
    // A report without front matter has no episode line to change. Its CRLF ending must survive
    // the close, and it still counts as one of the two reports below.
    spit(om / c.name / "Reports/plain.md", "no front matter\r\n");
    json closed = ok("close_episode", {{"patient", "P"}, {"episode", c.name}, {"closedDate", c.closed}});
    ASSERT_EQ(closed, c.closed_name);
    EXPECT_FALSE(fs::exists(om / c.name));
    json r = ok("get_episode_metadata", {{"patient", "P"}, {"episode", c.closed_name}});
    EXPECT_EQ(r["closed_date"], c.closed);
    EXPECT_EQ(r["created_at"], 10);
    EXPECT_NE(slurp(om / c.closed_name / "Reports/r.md").find(c.closed), std::string::npos);
    EXPECT_EQ(slurp(om / c.closed_name / "Reports/plain.md"), "no front matter\r\n");
    auto meta = ok("get_episode_reports_metadata", {{"patient", "P"}, {"episode", c.closed_name}});
    ASSERT_EQ(meta.size(), 2u);

    json open = ok("reopen_episode", {{"patient", "P"}, {"episode", c.closed_name}});
    EXPECT_EQ(open, c.name);
    EXPECT_FALSE(record(c.name).contains("closed_date"));
    // The name went in plain but comes back as the YAML writer would put it. Neck: left needs
    // quotes because of its colon, and in Hip #2 a plain reader would take the part from # on as a
    // comment.
    EXPECT_EQ(slurp(om / c.name / "Reports/r.md"), report(modules::frontmatter::yaml_value_line("episode", c.name) + "\ntype: letter\n")) << c.name;
  }
  // Knee is open at this point, yet the refusal is about its name: with no underscore there is no
  // suffix to take off, and that is checked before the closed state.
  EXPECT_TRUE(is_error(call("reopen_episode", {{"patient", "P"}, {"episode", "Knee"}}), "ValidationError",
                       "Invalid episode name format"));
}

TEST_F(Episodes, LifecycleRefusals) {
  // The names have an underscore so that reopening gets past the check of the name and reaches the
  // record. Open_1_2 is there because closing Open_1 with the date 2 gives that very name.
  episode("E_1", "closed_date: x\n");
  episode("Open_1");
  episode("Open_1_2");
  fs::create_directories(om / "NoRecord_1");
  // Open_1 is the target of most refusals, so its record is compared afterwards to show that none
  // of them wrote to it.
  std::string before = slurp(om / "Open_1/episode.md");
  // The closing date becomes part of a folder name, so a slash or a line break in it is refused as
  // a bad name. The patient is the same for all rows and is given once at the end.
  expect_refusals({
      {"close_episode", {{"episode", "E_1"}, {"closedDate", "y"}}, "ValidationError", "Episode is already closed"},
      {"close_episode", {{"episode", "Open_1"}, {"closedDate", "2"}}, "ValidationError",
       "An episode folder named 'Open_1_2' already exists"},
      {"close_episode", {{"episode", "Open_1"}, {"closedDate", "2025/01/01"}}, "ValidationError",
       "New episode name contains invalid path characters"},
      {"close_episode", {{"episode", "Open_1"}, {"closedDate", "2025\n"}}, "ValidationError",
       "New episode name contains invalid path characters"},
      {"close_episode", {{"episode", "NoRecord_1"}, {"closedDate", "2"}}, "FileNotFound", "Episode metadata not found"},
      {"reopen_episode", {{"episode", "Open_1"}}, "ValidationError", "Episode is not closed"},
      {"reopen_episode", {{"episode", "NoRecord_1"}}, "FileNotFound", "Episode metadata not found"},
      {"rename_episode", {{"oldName", "Open_1"}, {"newName", "E_1"}}, "ValidationError",
       "An episode folder named 'E_1' already exists"},
      {"rename_episode", {{"oldName", "Gone"}, {"newName", "X"}}, "FileNotFound", "Episode folder 'Gone' not found"},
      {"rename_episode", {{"oldName", "Open_1"}, {"newName", "  "}}, "ValidationError", "Episode name cannot be empty"},
      {"rename_episode", {{"oldName", ""}, {"newName", "X"}}, "ValidationError", "Old episode name cannot be empty"},
      {"delete_episode", {{"episode", "Gone"}}, "FileNotFound", "Episode folder 'Gone' not found for patient 'P'"},
      {"delete_episode", {{"episode", "E"}, {"specialty", "_cases"}}, "ValidationError",
       "Specialty must not start with '_'"},
  }, {{"patient", "P"}});
  EXPECT_EQ(slurp(om / "Open_1/episode.md"), before);
  EXPECT_TRUE(is_error(call("delete_episode", {{"patient", "_meta"}, {"episode", "x"}}), "ValidationError",
                       "Patient name must not start with '_'"));

  // A closed episode renamed stays closed with its stamp; a deleted one is gone.
  spit(om / "E_1/Reports/r.md", report("episode: E_1\n"));
  ok("rename_episode", {{"patient", "P"}, {"oldName", "E_1"}, {"newName", "Renamed"}});
  EXPECT_EQ(record("Renamed")["closed_date"], "x");
  // The stamp planted by episode is still 20, so a rename does not count as a change to the
  // record. The episode line in the report does follow the new name.
  EXPECT_EQ(record("Renamed")["updated_at"], 20);
  EXPECT_EQ(slurp(om / "Renamed/Reports/r.md"), report("episode: Renamed\n"));
  ok("delete_episode", {{"patient", "P"}, {"episode", "Renamed"}});
  EXPECT_FALSE(fs::exists(om / "Renamed"));
}

// A step that fails after the record or a report was rewritten puts every
// rewritten file back, byte for byte.
TEST_F(Episodes, AFailedStepRestoresEveryRewrittenFile) {
  episode("Episode_2025-01-06");
  fs::path dir = om / "Episode_2025-01-06";
  // This report has CRLF line ends, so putting it back with normalised ones would show up as a
  // difference.
  spit(dir / "Reports/a.md", "---\r\nepisode: Episode_2025-01-06\r\n---\r\n\r\nA\r\n");
  spit(dir / "Reports/b.md", report("episode: Episode_2025-01-06\n"));
  // Reports are looked for in the lower-case folder as well. Freezing this file below stops the
  // close only because the rewrite reaches it.
  spit(dir / "reports/c.md", report("episode: Episode_2025-01-06\n"));
  // Reads the files afresh at each call and in a fixed order, so two results can be compared
  // directly.
  auto snapshot = [&] {
    return std::vector<std::string>{slurp(dir / "episode.md"), slurp(dir / "Reports/a.md"),
                                    slurp(dir / "Reports/b.md"), slurp(dir / "reports/c.md")};
  };
  auto before = snapshot();
  json close = {{"patient", "P"}, {"episode", "Episode_2025-01-06"}, {"closedDate", "2025-03-31"}};
  {
    // A report that cannot be replaced: the rewrite stops there.
    Frozen report_lock(dir / "reports/c.md");
    // Setting the flag depends on the file system and on privileges the test run may not have.
    // Without the lock the close would succeed, so the test is skipped and not failed.
    if (!report_lock.held()) GTEST_SKIP() << "the immutable flag cannot be set here";
    auto r = call("close_episode", close);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(snapshot(), before);
    // The folder rename has to come after the rewrites, so a failure among the reports must leave
    // no folder under the new name.
    EXPECT_FALSE(fs::exists(om / "Episode_2025-01-06_2025-03-31"));
  }
  {
    // A specialty folder that refuses the rename: every report was rewritten.
    Frozen folder_lock(om);
    auto r = call("close_episode", close);
    ASSERT_FALSE(r.ok);
    // The type shows that the failure came from the rename itself and not from an earlier rewrite,
    // so the snapshot below tests the undoing of finished work.
    EXPECT_EQ(r.value["type"], "RenameError") << r.value;
    EXPECT_EQ(snapshot(), before);
    // Renaming an episode also rewrites its reports before it moves the folder, so it has to undo
    // them in the same way.
    r = call("rename_episode", {{"patient", "P"}, {"oldName", "Episode_2025-01-06"}, {"newName", "Other"}});
    EXPECT_EQ(r.value["type"], "RenameError") << r.value;
    EXPECT_EQ(snapshot(), before);
  }
  // With both locks gone the same request succeeds, which shows that the failed attempts left
  // nothing behind that blocks another try.
  EXPECT_EQ(ok("close_episode", close), "Episode_2025-01-06_2025-03-31");
}

}  // namespace
