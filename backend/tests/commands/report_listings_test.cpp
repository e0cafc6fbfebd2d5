// The in-progress list with its enrichment, an organisation's dossier, the
// vault path rule and the person-folder commands, through the dispatcher.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "commands/companies.hpp"
#include "report_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

class Listings : public ReportCommandsTest {
 protected:
  // The companies text is pasted under its key as it is, so it must consist of YAML list items,
  // each ending in a line break.
  void person(const std::string& folder, const std::string& companies) {
    spit(root / folder / "person.md", "---\nname: X\ndate_of_birth: ''\ncompanies:\n" + companies + "---\n\n");
  }
};

TEST_F(Listings, InProgressReportsCarryTheirPersonsOrganisation) {
  // The inactive link comes first on purpose: the reply must name Acme, the active one, not simply
  // the first in the list.
  person("A", "- name: Old BV\n  active: false\n- name: Acme\n  active: true\n  relationship: professional\n");
  spit(root / "A/OM/E/Reports/202503031030 Consultation.md", report("status: generating\ntitle: t\n"));
  // This job file is what makes can_retry true for the consultation; the two letters have none and
  // get false.
  spit(root / "A/OM/E/Reports/.202503031030 Consultation.job.json", "{}");
  spit(root / "A/OM/E/Reports/202503041200 Letter.md", report("status: failed\nerror: boom\ncreated_at: 7\n"));
  // Without a status a report counts as released and stays off the list.
  spit(root / "A/OM/E/Reports/202503051200 Done.md", report("title: released\n"));
  // B has no person.md, so its item carries no company key. The stamp equals that of A's letter;
  // the reply puts the newest stamp first, with A ahead of B.
  spit(root / "B/OM/E/reports/202503041200 Letter.md", report("status: ready_for_review\n"));
  // The reply as sent, in the items' key order.
  EXPECT_EQ(call("get_in_progress_reports").value.dump(),
            R"([{"patient":"A","specialty":"OM","episode":"E","filename":"202503041200 Letter.md","status":"failed",)"
            R"("error":"boom","company":"Acme","created_at":7,"deadline_hours":48,"can_retry":false},)"
            R"({"patient":"B","specialty":"OM","episode":"E","filename":"202503041200 Letter.md",)"
            R"("status":"ready_for_review","deadline_hours":48,"can_retry":false},)"
            R"({"patient":"A","specialty":"OM","episode":"E","filename":"202503031030 Consultation.md",)"
            R"("status":"generating","title":"t","company":"Acme","deadline_hours":48,"can_retry":true}])");
}

// The organisation's own hours, else its service's, else 48; names compared
// without letter case.
TEST_F(Listings, InProgressDeadlinesComeFromTheOrganisations) {
  using commands::companies::CompanyMetadata;
  using commands::companies::OrganizationType;
  using commands::companies::ReferralType;
  // Acme has its own 24 hours. Beta has none but refers to "Arbo Noord", which finds the entry
  // "arbo noord" and its 72. Gamma is not in the file at all and gets 48.
  CompanyMetadata acme{.name = "Acme"};
  acme.deadline_hours = 24;
  CompanyMetadata beta{.name = "Beta"};
  beta.referral_type = ReferralType::Arbodienst;
  beta.referral_agency_name = "Arbo Noord";
  CompanyMetadata arbo{.name = "arbo noord"};
  arbo.organization_type = OrganizationType::Arbodienst;
  arbo.deadline_hours = 72;
  ASSERT_TRUE(commands::companies::write_companies_file(root, {acme, beta, arbo}));
  struct {
    const char* person;
    const char* link;
    // Names come back as the referring side spells them: the person's "ACME", not the file's
    // "Acme", and Beta's "Arbo Noord", not the service's own "arbo noord".
    json company, arbodienst;
    int hours;
  } cases[] = {{"A", "ACME", "ACME", nullptr, 24}, {"B", "Beta", "Beta", "Arbo Noord", 72},
               {"C", "Gamma", "Gamma", nullptr, 48}};
  for (const auto& c : cases) {
    person(c.person, std::string("- name: ") + c.link + "\n");
    spit(root / c.person / "OM/E/Reports/r.md", report("status: failed\n"));
  }
  for (const auto& item : ok("get_in_progress_reports")) {
    for (const auto& c : cases) {
      if (item["patient"] != c.person) continue;
      EXPECT_EQ(item["company"], c.company);
      // A missing key and a null are treated alike, so organisations without a service pass either
      // way.
      EXPECT_EQ(item.value("arbodienst", json(nullptr)), c.arbodienst) << c.person;
      EXPECT_EQ(item["deadline_hours"], c.hours) << c.person;
    }
  }
}

// What an interrupted atomic write leaves behind is no report.
TEST_F(Listings, LeftoverTemporaryFilesAreNeverListed) {
  fs::path reports = root / "A/OM/E/Reports";
  spit(reports / "r.md", report("status: failed\ntype: consultation\nappointment_datetime: 2025-01-01\n"));
  // The content equals that of the real report, so only the file's name can keep it out of the
  // lists.
  spit(reports / ".r.md.k3x9.tmp", report("status: failed\ntype: consultation\nappointment_datetime: 2025-01-01\n"));
  spit(root / "A/OM/E/Recordings/.a.webm.k3x9.tmp", "a");
  EXPECT_EQ(ok("get_in_progress_reports").size(), 1u);
  EXPECT_EQ(ok("get_episode_reports_metadata", {{"patient", "A"}, {"episode", "E"}, {"specialty", "OM"}}).size(), 1u);
  // The index would also show the leftover recording; the episode must list r.md alone.
  EXPECT_EQ(ok("get_vault_index")["A"]["specialties"]["OM"]["episodes"]["E"], json::array({"r.md"}));
}

TEST_F(Listings, OrganisationDossierTakesTheLatestReportInTheWindow) {
  // The slash divides a department from its sub-department, which the department cases below
  // depend on.
  person("Jan (1980-01-01)", "- name: Acme\n  department: Production/Line 1\n");
  person("Kees", "- name: acme\n");
  person("Lies", "- name: Acme\n  department: Prod\n");
  fs::path om = root / "Jan (1980-01-01)/Occupational Medicine";
  // These two consultations share a day and an episode but lie in differently cased folders. Both
  // folders have to be read for 14:30 to win over 10:00.
  spit(om / "E1/Reports/202503011000 Consultation.md", report("type: consultation\n", "ten\n"));
  spit(om / "E1/reports/202503011430 Consultation.md", report("type: consultation\n", " half past two \n"));
  spit(om / "E1/Reports/2025-03-02_09-00_letter.md", report("type: letter\n", "dashed\n"));
  // This one lies before the window. The dotted file after it has a date inside the window and is
  // still left out.
  spit(om / "E2/Reports/202401011000 Old.md", report("", "old\n"));
  spit(om / "E2/Reports/.202503011000 Hidden.md", report("", "hidden\n"));
  spit(root / "Kees/Occupational Medicine/E/Reports/202503011000 X.md", report("", "kees\n"));

  // The bounds are given in both accepted forms, with dashes and without.
  json scope = {{"companyName", "Acme"}, {"fromDate", "2025-01-01"}, {"toDate", "20250630"}};
  // The path in the reply shortens the person folder "Jan (1980-01-01)" to "Jan", leaving out the
  // birth date, and the content is trimmed.
  EXPECT_EQ(call("get_dossier_context_by_scope", scope).value.dump(),
            R"([{"path":"Jan/Occupational Medicine/E1/Reports/202503011430 Consultation.md",)"
            R"("content":"half past two"}])");
  struct {
    json department;
    json include_sub;
    std::size_t items;
  } cases[] = {{"Production", nullptr, 1}, {"Production", false, 0}, {"Production/Line 1", false, 1},
               {"Prod", nullptr, 0}};
  for (const auto& c : cases) {
    json s = scope;
    s["department"] = c.department;
    s["includeSubDepartments"] = c.include_sub;
    EXPECT_EQ(ok("get_dossier_context_by_scope", s).size(), c.items) << s;
  }
  // The window now closes on the last day of February, before the March reports.
  scope["toDate"] = "20250228";
  EXPECT_EQ(ok("get_dossier_context_by_scope", scope), json::array());

  // Comes last because one unreadable person file fails the whole query, even for an organisation
  // that person may have nothing to do with. An error is preferred to a dossier that silently
  // lacks someone.
  spit(root / "Broken/person.md", "---\nname: [\n---\n");
  auto r = call("get_dossier_context_by_scope", {{"companyName", "Other"}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value["type"], "FrontmatterInvalidYaml");
}

TEST_F(Listings, VaultPathMustBeAnAbsoluteFolderBelowHome) {
  const char* home = getenv("HOME");
  // "a/../b" is relative as well, yet the message is about '..', so that check runs first. "//."
  // and the home folder with a trailing slash show that paths are normalised before they are
  // compared.
  struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"relative/vault", "Vault path must be absolute"},
      {"a/../b", "Vault path must not contain '..' components"},
      {"/", "Vault path must not be the file-system root, the home folder or a folder above it"},
      {"//.", "Vault path must not be the file-system root, the home folder or a folder above it"},
      {std::string(home ? home : "/root") + "/", "Vault path must not be the file-system root, the home folder or a folder above it"},
  };
  // Each path is tried with a reading and a deleting command, as the rule must hold before a
  // delete can reach the disk.
  for (const auto& c : cases) {
    EXPECT_TRUE(is_error(call("get_vault_index", {{"vaultPath", c.path}}), "ValidationError", c.message)) << c.path;
    EXPECT_TRUE(is_error(call("delete_patient", {{"patient", "x"}, {"vaultPath", c.path}}), "ValidationError",
                         c.message));
  }
  // A vault folder that does not exist yet is accepted and has an empty index.
  EXPECT_EQ(ok("get_vault_index", {{"vaultPath", (root / "new").string()}}), json::object());
}

// The folder of a vault as the page joins paths onto it: a chosen folder as
// given, the default vault (no path, null or empty) the launch vault; a path
// the vault rule refuses is refused here too.
TEST_F(Listings, VaultRootIsTheChosenFolderOrElseTheDefaultVault) {
  app.state().default_vault = root / "default";
  // Neither folder is created in this test; the command answers with a path and does not need it
  // to exist.
  EXPECT_EQ(ok("get_vault_root", {{"vaultPath", (root / "chosen").string()}}), (root / "chosen").string());
  for (json none : {json(nullptr), json("")})
    EXPECT_EQ(ok("get_vault_root", {{"vaultPath", none}}), (root / "default").string()) << none;
  EXPECT_TRUE(is_error(call("get_vault_root", {{"vaultPath", "a/../b"}}), "ValidationError",
                       "Vault path must not contain '..' components"));
}

TEST_F(Listings, PatientFoldersAreDeletedAndRenamedOnlyAsPersons) {
  fs::create_directories(root / "_meta");
  spit(root / "File", "x");
  test_support::TempDir outside;
  spit(outside / "keep.md", "keep");
  fs::create_directories(root / "P/Occupational Medicine");
  // One link lies inside a person folder and the other poses as a person folder. Both lead to
  // keep.md outside the vault, which has to survive everything below.
  fs::create_directory_symlink(outside.path(), root / "P/link");
  fs::create_directory_symlink(outside.path(), root / "Linked");
  // Renaming P to its own name is refused as already taken. None of these calls may change the
  // vault, since P is still needed for the rename that follows.
  expect_refusals({
      {"delete_patient", {{"patient", ""}}, "ValidationError", "Patient name cannot be empty"},
      {"delete_patient", {{"patient", "_meta"}}, "ValidationError", "Patient name must not start with '_'"},
      {"delete_patient", {{"patient", "Gone"}}, "FileNotFound", "Patient folder 'Gone' not found"},
      {"delete_patient", {{"patient", "File"}}, "ValidationError", "'File' is not a directory"},
      {"rename_patient", {{"oldName", "P"}, {"newName", "_cases"}}, "ValidationError",
       "New patient name must not start with '_'"},
      {"rename_patient", {{"oldName", "_meta"}, {"newName", "M"}}, "ValidationError",
       "Old patient name must not start with '_'"},
      {"rename_patient", {{"oldName", "P"}, {"newName", "   "}}, "ValidationError", "Patient name cannot be empty"},
      {"rename_patient", {{"oldName", "P"}, {"newName", "P"}}, "ValidationError",
       "A patient folder named 'P' already exists"},
      {"rename_patient", {{"oldName", "P"}, {"newName", "a/b"}}, "ValidationError",
       "New patient name contains invalid path characters"},
  });
  // A person folder that is a link is not deleted through it.
  EXPECT_FALSE(call("delete_patient", {{"patient", "Linked"}}).ok);

  ok("rename_patient", {{"oldName", "P"}, {"newName", "Q (1980-01-01)"}});
  EXPECT_TRUE(fs::is_directory(root / "Q (1980-01-01)/Occupational Medicine"));
  ok("delete_patient", {{"patient", "Q (1980-01-01)"}});
  // The status is read without following links, so even a dangling link left under this name would
  // count as still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "Q (1980-01-01)")));
  // Deleting the person removed the link inside the folder, not what it points to.
  EXPECT_EQ(slurp(outside / "keep.md"), "keep");
  EXPECT_TRUE(fs::is_directory(root / "_meta"));
}

}  // namespace
