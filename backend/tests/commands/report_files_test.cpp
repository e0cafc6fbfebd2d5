// The report-file commands through the dispatcher: saving, reading, editing,
// renaming, deleting, releasing, appointments and work capacity, with the
// events they emit.
#include <thread>

#include <gtest/gtest.h>

#include "report_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

// The calls mostly leave out the specialty. In a vault without a specialties file it falls back to
// Occupational Medicine, hence the middle folder.
const char* kEp = "P/Occupational Medicine/E";

class ReportFiles : public ReportCommandsTest {
 protected:
  fs::path at(const std::string& rel) { return root / kEp / rel; }
  // Keys in extra replace the defaults or are added to them: passing only a filename of "s.md"
  // still addresses patient P and episode E. The rename calls also carry the default filename,
  // which that command does not need.
  json args(json extra = json::object()) {
    json a = {{"patient", "P"}, {"episode", "E"}, {"filename", "r.md"}};
    a.update(extra);
    return a;
  }
};

TEST_F(ReportFiles, NamesAreCheckedInOrderWithTheirLabels) {
  // Several cases hold more than one bad name, and the message tells which is checked first. An
  // episode "a/b" is reported before the empty filename, and the filename ".." before the empty
  // specialty. The report type goes into the file name, so a type of "a/b" is reported as a bad
  // filename.
  struct {
    const char* command;
    json args;
    const char* message;
  } cases[] = {
      {"get_report_content", {{"patient", ""}, {"episode", ""}, {"filename", ""}}, "Patient name cannot be empty"},
      {"get_report_content", {{"patient", "P"}, {"episode", "a/b"}, {"filename", ""}},
       "Episode name contains invalid path characters"},
      {"get_report_content", {{"patient", "P"}, {"episode", "E"}, {"filename", ".."}, {"specialty", ""}},
       "Filename contains invalid path characters"},
      {"get_report_content", {{"patient", "P"}, {"episode", "E"}, {"filename", "r.md"}, {"specialty", "a\\b"}},
       "Specialty contains invalid path characters"},
      {"rename_vault_file",
       {{"patient", "P"}, {"episode", "E"}, {"oldFilename", ""}, {"newFilename", "/"}},
       "Old filename cannot be empty"},
      {"rename_vault_file",
       {{"patient", "P"}, {"episode", "E"}, {"oldFilename", "a.md"}, {"newFilename", "x/y.md"}},
       "New filename contains invalid path characters"},
      {"release_report", {{"patient", "P/"}, {"episode", ""}, {"filename", ""}},
       "Patient name contains invalid path characters"},
      {"update_appointment_datetime", {{"patient", "P"}, {"episode", "E"}, {"filename", "r\n.md"}},
       "Filename contains invalid path characters"},
      {"save_report",
       {{"title", "t"}, {"content", "c"}, {"reportType", "x"}, {"patientName", "P"}, {"episodeName", ""}},
       "Episode name cannot be empty"},
      {"save_report",
       {{"title", "t"}, {"content", "c"}, {"reportType", "a/b"}, {"patientName", "P"}, {"episodeName", "E"}},
       "Filename contains invalid path characters"},
      {"save_report",
       {{"title", "t"}, {"content", "c"}, {"reportType", "x"}, {"patientName", "P"}, {"episodeName", "E"},
        {"displayFilename", " ../up "}},
       "Filename contains invalid path characters"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(is_error(call(c.command, c.args), "ValidationError", c.message)) << c.command << " " << c.args;
  // The checks must come before folders are made; a refused save_report would otherwise leave an
  // empty person folder behind.
  EXPECT_FALSE(fs::exists(root / "P"));
  EXPECT_TRUE(take_events().empty());
  // These calls fail while the arguments are being read, before any name check, and so give the
  // invalid-args reply instead of a ValidationError: a missing filename, a limitation without
  // "applies", a null schedule.
  EXPECT_TRUE(is_invalid_args(call("get_report_content", {{"patient", "P"}, {"episode", "E"}})));
  EXPECT_TRUE(is_invalid_args(call("update_report_work_capacity",
                                   args({{"hoursLimitation", {{"hours_per_day", 4}}}}))));
  EXPECT_TRUE(is_invalid_args(call("update_report_work_capacity", args({{"workResumption", {{"schedule", nullptr}}}}))));
}

TEST_F(ReportFiles, SaveReportFillsTheRecord) {
  json base = {{"title", "T"}, {"content", "Text"}, {"reportType", "letter"}, {"patientName", "P"},
               {"episodeName", "E"}};
  std::string name = ok("save_report", base);
  EXPECT_TRUE(name.ends_with("_letter.md")) << name;
  std::string text = slurp(at("Reports/" + name));
  // The marker "created_at: " is 12 characters long, so the slice starts at the value and takes
  // its ten digits of Unix seconds. Without an id in the call, the id is built from that same
  // number.
  auto created = text.substr(text.find("created_at: ") + 12, 10);
  EXPECT_NE(text.find("id: report_" + created + "\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("---\n\nText"));

  json more = base;
  // Each override tests a different kind of blank. An empty id is written as given, a blank author
  // name is dropped, and the author's specialty keeps its outer spaces. For a consultation the
  // display name plays no part in the file name.
  more.update({{"id", ""}, {"authorName", "  "}, {"authorSpecialty", " GP "}, {"reportDate", ""},
               {"reportType", "consultation"}, {"displayFilename", "ignored"}});
  name = ok("save_report", more);
  EXPECT_TRUE(name.ends_with(" Consultation.md")) << name;
  text = slurp(at("Reports/" + name));
  EXPECT_NE(text.find("id: \"\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("author_name"), std::string::npos);
  EXPECT_NE(text.find("author_specialty: \" GP \"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("date_formatted: \" "), std::string::npos) << text;
  // A status is what puts a report on the in-progress list, so a plainly saved one carries none.
  EXPECT_EQ(text.find("status:"), std::string::npos);

  // Without a specialty the primary one of the vault is used.
  spit(root / "_meta/specialties.json", R"({"specialties":[{"name":"Lab","icon":"X","hasEpisodes":true,"alwaysCreate":false,"isPrimary":true}]})");
  ok("save_report", base);
  // The folder holds only the report just saved, so the first entry is enough; the iterator throws
  // if the folder was not created.
  EXPECT_EQ(fs::directory_iterator(root / "P/Lab/E/Reports")->path().extension(), ".md");
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ReportFiles, TwoSavesInOneMinuteKeepBothReports) {
  json a = {{"title", "T"},          {"content", "one"},      {"reportType", "letter"},
            {"patientName", "P"},    {"episodeName", "E"},    {"displayFilename", "Note"}};
  std::string first = ok("save_report", a);
  a["content"] = "two";
  std::string second = ok("save_report", a);
  ASSERT_NE(first, second);
  // File names start with a 12-digit minute stamp. Two saves in the same minute need the " (2)",
  // but if the clock passes into the next minute between them the stamps already differ and no
  // number is added.
  EXPECT_TRUE(second.ends_with("Note (2).md") || first.substr(0, 12) != second.substr(0, 12)) << second;
  EXPECT_TRUE(slurp(at("Reports/" + first)).ends_with("one"));
  EXPECT_TRUE(slurp(at("Reports/" + second)).ends_with("two"));
}

TEST_F(ReportFiles, ReadEditRenameDelete) {
  // The lower-case folder is searched too. A file without front matter comes back untouched, outer
  // spaces included, whereas the body of one with front matter is trimmed.
  spit(at("reports/old.md"), "  no front matter \n");
  EXPECT_EQ(ok("get_report_content", args({{"filename", "old.md"}})), "  no front matter \n");
  spit(at("Reports/r.md"), "---\r\ncreated_at: 5\r\nstatus: failed\r\nupdated_at: 6\r\nz: 1\r\n---\r\n\r\n Body \r\n");
  EXPECT_EQ(ok("get_report_content", args()), "Body");

  ok("update_report_content", args({{"content", "New"}}));
  std::string text = slurp(at("Reports/r.md"));
  // The rewrite turns CRLF into plain line ends and replaces updated_at where it stood, so z stays
  // the last key and the failed status survives an edit.
  EXPECT_TRUE(text.starts_with("---\ncreated_at: 5\nstatus: failed\nupdated_at: ")) << text;
  EXPECT_TRUE(text.ends_with("z: 1\n---\n\nNew")) << text;

  // The target is tested for existence before anything else would make this a no-op, so renaming a
  // file to its own name is refused.
  EXPECT_TRUE(is_error(call("rename_vault_file", args({{"oldFilename", "r.md"}, {"newFilename", "r.md"}})),
                       "ValidationError", "File r.md already exists"));
  ok("rename_vault_file", args({{"oldFilename", "r.md"}, {"newFilename", "s.md"}}));
  EXPECT_TRUE(fs::exists(at("Reports/s.md")));
  EXPECT_TRUE(is_error(call("get_report_content", args()), "ReportNotFound", "r.md"));

  // The job file's name is a dot, the report's stem and ".job.json"; deleting s.md must take
  // .s.job.json with it.
  spit(at("Reports/.s.job.json"), "{}");
  ok("delete_vault_file", args({{"filename", "s.md"}}));
  EXPECT_FALSE(fs::exists(at("Reports/s.md")));
  EXPECT_FALSE(fs::exists(at("Reports/.s.job.json")));
  EXPECT_TRUE(is_error(call("delete_vault_file", args({{"filename", "s.md"}})), "ReportNotFound", "s.md"));
  // Nothing has emptied the list since the test began, so a single entry means that the edit, the
  // rename and the refused delete emitted nothing.
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "report-generation-updated");
  EXPECT_EQ(ev[0].second.dump(),
            R"({"episode":"E","filename":"s.md","patient":"P","specialty":"Occupational Medicine"})");
}

TEST_F(ReportFiles, ReleaseAppointmentAndWorkCapacityEmitTheirChange) {
  spit(at("Reports/r.md"), report("type: consultation\nstatus: ready_for_review\nerror: x\nmodule: m\n"
                                  "work_resumption:\n  reason: old\nlast: 1\n"));
  ok("release_report", args());
  // Releasing a report that no longer has a status succeeds and still emits its event.
  ok("release_report", args());
  std::string text = slurp(at("Reports/r.md"));
  EXPECT_EQ(text.find("status:"), std::string::npos);
  EXPECT_EQ(text.find("error:"), std::string::npos);
  EXPECT_NE(text.find("module: m"), std::string::npos);

  ok("update_appointment_datetime", args({{"appointmentDatetime", "  2025-03-14T09:00 "}}));
  EXPECT_NE(slurp(at("Reports/r.md")).find("appointment_datetime: 2025-03-14T09:00\n"), std::string::npos);
  // A blank value clears the appointment: the key is removed, not written empty.
  ok("update_appointment_datetime", args({{"appointmentDatetime", "  "}}));
  EXPECT_EQ(slurp(at("Reports/r.md")).find("appointment_datetime"), std::string::npos);

  // An extraction replaces the previous one as a whole. The call has no workResumption, so the old
  // block goes; an empty limitations list leaves no key, a blank module is skipped and the hash is
  // trimmed.
  ok("update_report_work_capacity",
     args({{"hoursLimitation", {{"applies", true}, {"hours_per_day", 4}}},
           {"limitations", json::array()},
           {"extractionModule", "  "},
           {"extractionPromptHash", " sha256:ab "}}));
  text = slurp(at("Reports/r.md"));
  EXPECT_NE(text.find("hours_limitation:\n  applies: true\n  hours_per_day: 4.0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("work_resumption"), std::string::npos);
  // This search cannot hit hours_limitation by accident, because that key has no "s" before the
  // colon.
  EXPECT_EQ(text.find("limitations:"), std::string::npos);
  EXPECT_EQ(text.find("work_capacity_module"), std::string::npos);
  EXPECT_NE(text.find("work_capacity_prompt_hash: sha256:ab\n"), std::string::npos);
  EXPECT_NE(text.find("work_capacity_parsed_at: 20"), std::string::npos) << text;

  auto ev = take_events();
  // Two releases, two appointment changes and one extraction.
  ASSERT_EQ(ev.size(), 5u);
  for (const auto& [name, payload] : ev) {
    EXPECT_EQ(name, "report-generation-updated");
    EXPECT_EQ(payload.dump(), R"({"episode":"E","filename":"r.md","patient":"P","specialty":"Occupational Medicine"})");
  }

  // The open bracket makes the YAML unreadable. Both commands must refuse, since rewriting front
  // matter they cannot parse would lose its contents. Only the start of each message is compared
  // because the parser's own text follows.
  spit(at("Reports/bad.md"), "---\nstatus: [unclosed\n---\n\nBody\n");
  auto r = call("release_report", args({{"filename", "bad.md"}}));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value["type"], "FileWriteError");
  EXPECT_TRUE(r.value["message"].get<std::string>().starts_with("Cannot release this report: this report's YAML"));
  r = call("update_appointment_datetime", args({{"filename", "bad.md"}, {"appointmentDatetime", "x"}}));
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.value["message"].get<std::string>().starts_with(
      "Report frontmatter could not be parsed; refusing to rewrite it: "));
  EXPECT_TRUE(is_error(call("release_report", args({{"filename", "none.md"}})), "ReportNotFound", "none.md"));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ReportFiles, ConcurrentReleasesAndExtractionsKeepEveryChange) {
  for (int i = 0; i < 8; ++i)
    spit(at("Reports/r" + std::to_string(i) + ".md"), report("status: ready_for_review\ntitle: t\n"));
  std::vector<std::thread> threads;
  // Threads pair up on a file: t = 6 releases r3.md while t = 7 adds a limitation to it. Both
  // read, change and rewrite the same file, so without mutual exclusion the later write could
  // bring back the status or drop the limitation.
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([this, t] {
      json a = args({{"filename", "r" + std::to_string(t / 2) + ".md"}});
      if (t % 2) a["limitations"] = {{{"description", "No lifting"}}};
      auto r = call(t % 2 ? "update_report_work_capacity" : "release_report", a);
      EXPECT_TRUE(r.ok) << r.value.dump();
    });
  }
  // All writers must finish before the files are read and the events counted.
  for (auto& th : threads) th.join();
  for (int i = 0; i < 8; ++i) {
    std::string text = slurp(at("Reports/r" + std::to_string(i) + ".md"));
    EXPECT_EQ(text.find("status:"), std::string::npos) << text;
    EXPECT_NE(text.find("- description: No lifting"), std::string::npos) << text;
  }
  EXPECT_EQ(take_events().size(), 16u);
}

}  // namespace
