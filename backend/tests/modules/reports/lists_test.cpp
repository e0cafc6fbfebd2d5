// The report lists: one episode's reports, the reports in progress and the
// appointments of the whole vault.
#include <gtest/gtest.h>

#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using modules::reports::ReportStatus;

namespace {

// Works for any list whose items have patient and filename; joining both in one string lets a
// single comparison check the content and the order.
std::vector<std::string> names_of(const auto& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.patient + "|" + i.filename);
  return out;
}

TEST(EpisodeReportList, TakesEachMarkdownReportOnceSortedByName) {
  Vault v;
  // b.md also exists in the lower-case folder with another type. The name may appear once only,
  // with the values from Reports.
  v.put("P/OM/E1/Reports/b.md", report("type: letter\nstatus: failed\nerror: e\n"));
  v.put("P/OM/E1/Reports/B.md", "no front matter");
  v.put("P/OM/E1/reports/b.md", report("type: other\n"));
  v.put("P/OM/E1/reports/a.md", report("status: done\ntype: letter\n"));  // unreadable record
  v.put("P/OM/E1/Reports/x.MD", report("type: letter\n"));
  v.put("P/OM/E1/Reports/.hidden.md", report("type: hidden\n"));
  v.put("P/OM/E1/Reports/.md", report("type: bare\n"));
  v.put("P/OM/E1/Reports/notes.txt", "x");
  v.mkdir("P/OM/E1/Reports/dir.md");
  v.put("P/OM/E1/Reports/w.md",
        report("hours_limitation:\n  applies: false\nlimitations: []\nwork_capacity_parsed_at: 2024-06-05T10:00\n"));
  auto items = v.store.list_episode_reports_meta("P", "OM", "E1").value();
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i.filename);
  // The order is by byte value: the dot comes before capitals and capitals before small letters,
  // hence B.md before a.md. Left out are x.MD for its capital extension, the bare .md, the text
  // file and the folder dir.md.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.md", "B.md", "a.md", "b.md", "w.md"}));
  EXPECT_EQ(items[3].report_type, "letter");  // from Reports
  EXPECT_EQ(items[3].status, ReportStatus::Failed);
  // The unknown status "done" makes the whole record unreadable, so the valid type is gone as
  // well; the report itself stays in the list.
  EXPECT_FALSE(items[2].report_type);
  // Absent values are left out of the JSON and not written as null.
  EXPECT_EQ(nlohmann::json(items[1]).dump(), R"({"filename":"B.md"})");
  // An empty list and a false value are present values, so they do appear.
  EXPECT_EQ(modules::reports::to_ordered_json(items[4]).dump(),
            R"({"filename":"w.md","hours_limitation":{"applies":false},"limitations":[],)"
            R"("work_capacity_parsed_at":"2024-06-05T10:00"})");
  EXPECT_TRUE(v.store.list_episode_reports_meta("P", "OM", "None").value().empty());
}

TEST(InProgressList, EveryReportWithAStatusSortedByNameThenPerson) {
  Vault v;
  v.put("B/OM/E1/Reports/202406051430 Consultation.md", report("status: generating\ntitle: t\ncreated_at: 7\n"));
  v.put("A/OM/E1/Reports/202406051430 Consultation.md", report("status: ready_for_review\n"));
  v.put("A/OM/E1/Reports/.202406051430 Consultation.job.json", "{}");
  v.put("A/OM/E2/Reports/202406061000 Letter.md", report("status: failed\nerror: boom\n"));
  v.put("A/OM/E2/Reports/202406071000 Letter.md", report("type: letter\n"));
  // A leading underscore or dot hides a person folder, and an underscore hides a specialty folder.
  // The dot specialty and the underscore episode of y.md below are not hidden, so its report is
  // expected in the list.
  v.put("_meta/OM/E1/Reports/z.md", report("status: failed\n"));
  v.put(".hidden/OM/E1/Reports/z.md", report("status: failed\n"));
  v.put("A/_cases/E1/Reports/z.md", report("status: failed\n"));
  v.put("A/.dot/_odd/Reports/y.md", report("status: failed\n"));
  auto items = v.store.list_in_progress_reports().value();
  // File names run downwards, so y.md comes before the digits and 20240606 before 20240605. Equal
  // names are then ordered by person upwards, A before B.
  EXPECT_EQ(names_of(items), (std::vector<std::string>{"A|y.md", "A|202406061000 Letter.md",
                                                       "A|202406051430 Consultation.md",
                                                       "B|202406051430 Consultation.md"}));
  // This is A's consultation, the one report with a job sidecar beside it.
  EXPECT_TRUE(items[2].can_retry);
  EXPECT_FALSE(items[3].can_retry);
  EXPECT_EQ(modules::reports::to_ordered_json(items[3]).dump(),
            R"({"patient":"B","specialty":"OM","episode":"E1","filename":"202406051430 Consultation.md",)"
            R"("status":"generating","title":"t","created_at":7,"can_retry":false})");
}

TEST(AppointmentList, RulesAndOrder) {
  Vault v;
  const std::string e = "P/OM/E1/Reports/";
  // The spaces around the value are trimmed before it is compared and returned.
  v.put(e + "a.md", report("appointment_datetime: ' 2024-06-05T14:30 '\ntype: letter\n"));
  v.put(e + "b.md", report("appointment_datetime: 2024-06-05\n"));
  v.put(e + "c.md", report("appointment_datetime: 2024-06-04T09:00\nstatus: ready_for_review\n"));
  v.put(e + "d.md", report("appointment_datetime: 2024-06-01\nstatus: failed\n"));
  // Of these, e.md is still generating, f.md has a type with a capital that does not match, and
  // g.md has a blank date and is no consultation; none is listed.
  v.put(e + "e.md", report("type: consultation\nstatus: generating\n"));
  v.put(e + "f.md", report("type: Consultation\n"));
  v.put(e + "g.md", report("type: letter\nappointment_datetime: '   '\n"));
  // A consultation without a date of its own takes the day from its file name. Both digits only
  // and dashes work, and the time in the name is not used, so 202403051430 gives 2024-03-05.
  v.put(e + "202403051430 Consultation.md", report("type: consultation\n"));
  v.put(e + "2024-02-01_10-00_consultation.md", report("type: consultation\n"));
  // Seven digits are too few for a date. In the next name the tenth byte is the first half of a
  // two-byte letter, so cutting off ten bytes would split a character; both reports are dropped.
  v.put(e + "1234567.md", report("type: consultation\n"));
  v.put(e + "2024-01-1\xc3\xa9x.md", report("type: consultation\n"));
  // A date given in the front matter is taken as it stands, even when it is not a date.
  v.put(e + "h.md", report("type: consultation\nappointment_datetime: not a date\n"));
  auto items = v.store.list_appointments().value();
  std::vector<std::string> got;
  for (const auto& i : items) got.push_back(i.datetime + (i.has_time ? " T " : " - ") + i.filename);
  // The order is that of the text, so 2024-06-05 comes before 2024-06-05T14:30. An explicit value
  // has has_time set even when it holds only a day, as b.md shows; a date from the file name does
  // not.
  EXPECT_EQ(got, (std::vector<std::string>{"2024-02-01 - 2024-02-01_10-00_consultation.md",
                                           "2024-03-05 - 202403051430 Consultation.md", "2024-06-04T09:00 T c.md",
                                           "2024-06-05 T b.md", "2024-06-05T14:30 T a.md", "not a date T h.md"}));
  EXPECT_EQ(modules::reports::to_ordered_json(items[4]).dump(),
            R"({"patient":"P","specialty":"OM","episode":"E1","filename":"a.md","datetime":"2024-06-05T14:30",)"
            R"("has_time":true,"report_type":"letter"})");
}

TEST(AppointmentList, ConsultationDatedByItsCreationInLocalTime) {
  Vault v;
  v.put("P/OM/E1/Reports/x.md", report("type: consultation\ncreated_at: 1718000000\n"));
  // This moment is 06:13:20 UTC on 2024-06-10, still the day before in zones far enough west. The
  // expected day is therefore worked out with the machine's own zone and not written down.
  std::time_t t = 1718000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char want[16];
  std::strftime(want, sizeof want, "%Y-%m-%d", &tm);
  auto items = v.store.list_appointments().value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].datetime, want);
  EXPECT_FALSE(items[0].has_time);
}

TEST(VaultWideLists, MissingOrEmptyVaultGivesEmptyLists) {
  TempDir d;
  auto store = *modules::reports::LocalReportStorage::open(d.path());
  // The store was opened on an existing folder that then disappears. The lists must answer with
  // nothing rather than an error, unlike a root that is a plain file.
  std::filesystem::remove(d.path());
  EXPECT_TRUE(store.list_in_progress_reports().value().empty());
  EXPECT_TRUE(store.list_appointments().value().empty());
  EXPECT_EQ(store.get_vault_index().value(), nlohmann::json::object());
}

}  // namespace
