// The layout version of a vault and the migration of company-centric vaults,
// on small vaults built in each test.

#include "commands/migration.hpp"

#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "commands/companies.hpp"
#include "commands/persons.hpp"
#include "commands/vault_fixture.hpp"

namespace orvane::testing {
namespace {

namespace migration = commands::migration;

// The smallest report an episode needs here. Its text is irrelevant to the migration; the file
// exists so that the episode folder has a Reports folder with something in it.
const std::string kReport = "---\ntitle: Intake\n---\n\nBody\n";

// The tree under a folder: each path with its bytes, folders as "/", with the
// clock's value in new person records masked.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The creation time differs from run to run, so it is masked before two trees are compared.
  const std::regex created("created_at: [0-9]+");
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    out[rel] = it->is_directory() ? "/" : std::regex_replace(slurp(it->path()), created, "created_at: <now>");
  }
  return out;
}

// Each test lays out a vault by hand under root, runs the migration through the command table and
// then inspects the files. migrate() is for tests that expect a failure or read the log,
// migrated() for those that just need success.
class Migration : public VaultTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, before commands are added to the table it provides. The company
    // commands are registered too because one test lists the organisations after a migration.
    VaultTest::SetUp();
    migration::register_commands(table);
    commands::companies::register_commands(table);
  }
  json version() { return ok("detect_vault_version"); }
  // The migration's reply and the "[Migration] " lines it wrote.
  std::pair<bridge::Reply, std::string> migrate() {
    ::testing::internal::CaptureStderr();
    // The reply is returned unchecked, so a failing run can be examined by the caller.
    auto r = call("migrate_vault");
    return {r, ::testing::internal::GetCapturedStderr()};
  }
  json migrated() {
    auto [r, log] = migrate();
    EXPECT_TRUE(r.ok) << r.value.dump() << log;
    return r.value;
  }
  // Without json_text the folder gets no company.json and so lacks the marker of a company.
  void company(const std::string& name, const std::string& json_text = "") {
    fs::create_directories(root / name);
    if (!json_text.empty()) spit(root / name / "company.json", json_text);
  }
  // The Reports folder matters: it lets a folder such as "Intake", without the usual name prefix,
  // be recognised as an episode.
  void episode(const fs::path& patient, const std::string& name) { spit(patient / name / "Reports" / "r.md", kReport); }
};

// An old name is eight digits, then " - ", then at least one more byte. "19800101 - Jan Jansen"
// gives "Jan Jansen (1980-01-01)": the digits are cut 4-2-2 and put behind the name. A name that
// does not fit comes back unchanged, so normalising a new-style name is harmless.
TEST(MigrationNames, OldFormatPatientFolders) {
  struct Case {
    std::string name;
    bool old_format;
    std::string normalized;
  } cases[] = {
      {"19800101 - Jan Jansen", true, "Jan Jansen (1980-01-01)"},
      {"19800101 - J", true, "J (1980-01-01)"},          // 12 bytes, the shortest
      {"19801399 - Odd Date", true, "Odd Date (1980-13-99)"},  // digits need not be a date
      {"1980010 - Seven", false, "1980010 - Seven"},
      {"19800101-Jan", false, "19800101-Jan"},
      {"1980O101 - Letter", false, "1980O101 - Letter"},
      {"19800101 - ", false, "19800101 - "},
      {"Jan Jansen (1980-01-01)", false, "Jan Jansen (1980-01-01)"},
      {"Jan Jansen", false, "Jan Jansen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(migration::is_old_format_patient_name(c.name), c.old_format) << c.name;
    EXPECT_EQ(migration::normalize_patient_folder_name(c.name), c.normalized) << c.name;
  }
}

// The cases fix the order of precedence. Legacy content gives version 1 even beside a version
// file, then a numeric stored version is used as it stands, then person folders give 2, and
// otherwise the answer is 0.
TEST_F(Migration, DetectsTheLayout) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> build;
    std::uint32_t version;
    std::string description;
  } cases[] = {
      {"empty", [](const fs::path&) {}, 0, "Empty or unrecognized vault"},
      {"company folder with a patient",
       [](const fs::path& v) {
         // A company.json together with a patient folder is the full legacy layout.
         spit(v / "Acme" / "company.json", R"({"name":"Acme"})");
         fs::create_directories(v / "Acme" / "19800101 - Name");
       },
       1, "Old company-centric vault format detected"},
      {"old-format patient without company.json",
       [](const fs::path& v) { fs::create_directories(v / "Acme" / "19800101 - Name"); }, 1,
       "Old company-centric vault format detected (unmigrated patient folders)"},
      {"company.json with reserved folders only",
       [](const fs::path& v) {
         // Here the sole subfolder is reserved, so there is no patient to migrate and the vault
         // does not count as legacy.
         spit(v / "Acme" / "company.json", R"({"name":"Acme"})");
         fs::create_directories(v / "Acme" / "_todos");
       },
       0, "Empty or unrecognized vault"},
      {"a person folder holding company.json",
       [](const fs::path& v) {
         // A person record wins over company.json: such a folder is a person, even with a
         // subfolder that could pass for a patient.
         spit(v / "P (1980-01-01)" / "person.md", "---\nname: P\n---\n");
         spit(v / "P (1980-01-01)" / "company.json", R"({"name":"P"})");
         fs::create_directories(v / "P (1980-01-01)" / "Sub");
       },
       2, "Person-centric vault format (no version file)"},
      {"version file and persons",
       [](const fs::path& v) {
         spit(v / "_meta" / "vault_version.json", "{\n  \"version\": 2\n}");
         spit(v / "P" / "person.md", "---\nname: P\n---\n");
       },
       2, "Vault version 2"},
      {"version file plus one legacy company",
       [](const fs::path& v) {
         // This is how a half-migrated vault looks. If the version file won, the remaining company
         // would never be offered for migration.
         spit(v / "_meta" / "vault_version.json", "{\n  \"version\": 2\n}");
         fs::create_directories(v / "Acme" / "19800101 - Name");
       },
       1, "Old company-centric vault format detected (unmigrated patient folders)"},
      {"stored version 7", [](const fs::path& v) { spit(v / "_meta" / "vault_version.json", R"({"version": 7})"); },
       7, "Vault version 7"},
      {"version as text is ignored",
       [](const fs::path& v) {
         // The version must be a number. The text "2" is passed over, and the person folder,
         // recognised here by patient.json, decides instead.
         spit(v / "_meta" / "vault_version.json", R"({"version": "2"})");
         spit(v / "P" / "patient.json", "{}");
       },
       2, "Person-centric vault format (no version file)"},
      {"reserved folders never count",
       [](const fs::path& v) { fs::create_directories(v / "_meta" / "19800101 - Name"); }, 0,
       "Empty or unrecognized vault"},
  };
  for (const auto& c : cases) {
    // The vault is rebuilt from nothing for each case, so no folder of an earlier case can affect
    // the next answer.
    fs::remove_all(root);
    fs::create_directories(root);
    c.build(root);
    EXPECT_EQ(version(), (json{{"version", c.version}, {"description", c.description}})) << c.what;
  }
  // Detection answers version 0 for a missing folder rather than failing, and must not create the
  // folder by looking at it.
  EXPECT_EQ(ok("detect_vault_version", {{"vaultPath", (root / "missing").string()}}),
            (json{{"version", 0}, {"description", "Vault directory does not exist"}}));
  EXPECT_FALSE(fs::exists(root / "missing"));
}

// One patient with the different kinds of content a legacy folder can hold. Episodes go under
// "Occupational Medicine", while other folders keep their place directly under the person.
TEST_F(Migration, MovesACompanyPatientToAPersonFolder) {
  company("Acme", R"({"name": "Acme"})");
  const fs::path patient = root / "Acme" / "19800101 - Name";
  episode(patient, "Episode_2024-01-01");
  episode(patient, "Intake");  // holds Reports: an episode too
  // This folder has no Reports inside, yet it must be moved with the episodes.
  fs::create_directories(patient / "Preventief_2023" / "x");
  // An episode-like name deeper down does not count: Lab moves as a whole and keeps its contents.
  spit(patient / "Lab" / "Episode_x" / "note.txt", "kept in Lab");
  spit(patient / "_cases" / "c.json", "{}");
  // A leftover .DS_Store must not keep the emptied company folder alive.
  spit(root / "Acme" / ".DS_Store", "x");

  json r = migrated();
  EXPECT_EQ(r, (json{{"success", true},
                     {"patients_migrated", 1},
                     {"companies_migrated", 1},
                     {"todos_migrated", 0},
                     {"message", "Migration complete: 1 patients, 1 companies, 0 TODOs migrated"}}));
  const fs::path person = root / "Name (1980-01-01)";
  EXPECT_FALSE(fs::exists(root / "Acme"));
  for (auto rel : {"Occupational Medicine/Episode_2024-01-01/Reports/r.md", "Occupational Medicine/Intake/Reports/r.md",
                   "Occupational Medicine/Preventief_2023/x", "Lab/Episode_x/note.txt", "_cases/c.json"})
    EXPECT_TRUE(fs::exists(person / rel)) << rel;
  EXPECT_TRUE(slurp(person / "person.md").starts_with("---\n"));
  auto record = commands::persons::read_person_metadata(root, "Name (1980-01-01)");
  ASSERT_TRUE(record && record->has_value());
  const auto& p = **record;
  EXPECT_EQ(p.name, "Name");
  EXPECT_EQ(p.date_of_birth, "1980-01-01");
  ASSERT_EQ(p.companies.size(), 1u);
  // The whole link is compared, so fields other than the name must still have their defaults.
  EXPECT_EQ(p.companies[0], (commands::persons::CompanyLink{.name = "Acme"}));
  EXPECT_TRUE(p.person_roles.empty());
  EXPECT_GT(p.created_at, 0u);
  // The file is compared byte for byte, including its two-space indent and the lack of a final
  // newline.
  EXPECT_EQ(slurp(root / "_meta" / "vault_version.json"), "{\n  \"version\": 2\n}");
  EXPECT_TRUE(fs::exists(root / "_meta" / "specialties.json"));
  EXPECT_EQ(version()["version"], 2);

  // A second run finds nothing to do and changes no byte.
  auto before = tree(root);
  // Zero counts show that the finished vault offers no more work; the tree comparison after it
  // also catches rewrites that the counts would not show.
  EXPECT_EQ(migrated()["message"], "Migration complete: 0 patients, 0 companies, 0 TODOs migrated");
  EXPECT_EQ(tree(root), before);
}

// The same person appears under Acme with an old-style name and under Beta with a new-style one.
// Both names normalise to "Name (1980-01-01)", so the episodes have to meet in one folder.
TEST_F(Migration, MergesOnePersonFoundUnderTwoCompanies) {
  company("Acme", R"({"name": "Acme"})");
  company("Beta", R"({"name": "Beta Inc", "organization_type": "client"})");
  episode(root / "Acme" / "19800101 - Name", "Episode_A");
  episode(root / "Acme" / "19800101 - Name", "Episode_Same");
  episode(root / "Beta" / "Name (1980-01-01)", "Episode_B");
  episode(root / "Beta" / "Name (1980-01-01)", "Episode_Same");

  auto [r, log] = migrate();
  ASSERT_TRUE(r.ok) << r.value.dump();
  // The count is of patient folders handled, not of people: two folders ended up as one person.
  EXPECT_EQ(r.value["patients_migrated"], 2);
  EXPECT_EQ(r.value["companies_migrated"], 2);
  const fs::path om = root / "Name (1980-01-01)" / "Occupational Medicine";
  EXPECT_TRUE(fs::exists(om / "Episode_A"));
  EXPECT_TRUE(fs::exists(om / "Episode_B"));
  // Both companies have this episode. The first copy to arrive takes the name and the other must
  // not be merged into it or overwrite it.
  EXPECT_TRUE(fs::exists(om / "Episode_Same"));
  // The second copy of an episode stays with its company, which keeps its marker.
  EXPECT_TRUE(fs::exists(root / "Beta" / "Name (1980-01-01)" / "Episode_Same" / "Reports" / "r.md"));
  EXPECT_TRUE(fs::exists(root / "Beta" / "company.json"));
  // Acme was emptied and can go, while Beta stays because it still holds an episode.
  EXPECT_FALSE(fs::exists(root / "Acme"));
  EXPECT_NE(log.find("[Migration] NOT merging episode 'Episode_Same' — the target already has one with that name; "
                     "left in place.\n"),
            std::string::npos)
      << log;
  auto record = commands::persons::read_person_metadata(root, "Name (1980-01-01)");
  ASSERT_TRUE(record && record->has_value());
  ASSERT_EQ((*record)->companies.size(), 2u);
  // The links stand in the order Acme, Beta, and each company appears once.
  EXPECT_EQ((*record)->companies[0].name, "Acme");
  EXPECT_EQ((*record)->companies[1].name, "Beta");  // the folder's name, not the record's
  EXPECT_EQ(version()["version"], 1);  // still offered: a patient is left in Beta
}

TEST_F(Migration, LeavesOtherCompaniesAndBrokenFilesAlone) {
  // An "arbodienst" is an organisation whose patients are not moved, in contrast to the companies
  // in the other tests.
  company("Arbo", R"({"name": "Arbo", "organization_type": "arbodienst"})");
  episode(root / "Arbo" / "19800101 - Kept", "Episode_1");
  company("Broken", "{not json");
  episode(root / "Broken" / "19800101 - Other", "Episode_1");
  // Taken before the run so that the unreadable company can be shown to be untouched, file by
  // file.
  const auto broken_before = tree(root / "Broken");

  auto [r, log] = migrate();
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Arbo counts as a migrated company although its patient stays where it was; Broken is skipped
  // and not counted.
  EXPECT_EQ(r.value["patients_migrated"], 0);
  EXPECT_EQ(r.value["companies_migrated"], 1);
  EXPECT_TRUE(fs::exists(root / "Arbo" / "19800101 - Kept" / "Episode_1"));
  EXPECT_TRUE(fs::exists(root / "Arbo" / "company.json"));  // its patients stay
  EXPECT_EQ(tree(root / "Broken"), broken_before);
  // The parser's own wording sits between the brackets, so the fixed text before and after it is
  // checked separately.
  EXPECT_NE(log.find("[Migration] Skipping company 'Broken' — company.json unreadable/unparseable ("), std::string::npos)
      << log;
  EXPECT_NE(log.find("). Fix the file and re-run.\n"), std::string::npos) << log;
  // Arbo must be listed afterwards with its name and type, and the skipped company must not show
  // up.
  auto orgs = ok("get_all_companies");
  ASSERT_TRUE(orgs.is_array());
  ASSERT_EQ(orgs.size(), 1u);
  EXPECT_EQ(orgs[0]["name"], "Arbo");
  EXPECT_EQ(orgs[0]["organization_type"], "arbodienst");
}

// Three companies each have an "a.json", so the names clash in the shared folder. The remaining
// files cover content that is not an object, content that does not parse, and a name with a double
// suffix.
TEST_F(Migration, MovesToDosIntoTheVaultWideFolder) {
  company("Acme", R"({"name": "Acme"})");
  company("Beta", R"({"name": "Beta"})");
  company("Gamma", R"({"name": "Gamma"})");
  // The existing notes are kept behind a line naming the company, and the company scope is
  // replaced by the general one.
  spit(root / "Acme" / "_todos" / "a.json",
       R"({"title": "t", "notes": "call", "scope": {"type": "company", "name": "Acme"}})");
  spit(root / "Acme" / "_todos" / "list.json", "[1, 2]");
  spit(root / "Acme" / "_todos" / "bad.json", "{nope");
  // With no notes of its own, the to-do gets the origin line followed by an empty rest.
  spit(root / "Beta" / "_todos" / "a.json", R"({"title": "u"})");
  spit(root / "Gamma" / "_todos" / "a.json", "3");
  // This name is already taken in the shared folder. Gamma's file of the same name must become
  // "b_2.json": both ".json" endings are dropped before the number is added.
  spit(root / "_general_todos" / "b.json.json", "{\"kept\": true}");
  spit(root / "Gamma" / "_todos" / "b.json.json", "{}");
  // A directory listing has no guaranteed order, so the order is read before the run and used to
  // work out which company gets which free name.
  std::vector<std::string> listing_before;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "_general_todos") listing_before.push_back(e.path().filename());

  auto [r, log] = migrate();
  ASSERT_TRUE(r.ok) << r.value.dump();
  // Three "a.json", one "list.json" and one "b.json.json" make five; the unparseable file is not
  // counted.
  EXPECT_EQ(r.value["todos_migrated"], 5);
  const fs::path general = root / "_general_todos";
  // The companies' "a.json" take the free names in the order the root lists them.
  const std::map<std::string, std::string> a_of = {
      {"Acme", "{\n  \"notes\": \"[Migrated from company: Acme]\\ncall\",\n  \"scope\": {\n    \"type\": \"general\"\n  },"
               "\n  \"title\": \"t\"\n}"},
      {"Beta", "{\n  \"notes\": \"[Migrated from company: Beta]\\n\",\n  \"scope\": {\n    \"type\": \"general\"\n  },"
               "\n  \"title\": \"u\"\n}"},
      {"Gamma", "3"},
  };
  const std::vector<std::string>& names = listing_before;
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(slurp(general / "a.json"), a_of.at(names[0]));
  EXPECT_EQ(slurp(general / "a_2.json"), a_of.at(names[1]));
  EXPECT_EQ(slurp(general / "a_3.json"), a_of.at(names[2]));
  // A list has no field for the origin note, so it is moved without one and just laid out again.
  EXPECT_EQ(slurp(general / "list.json"), "[\n  1,\n  2\n]");
  EXPECT_EQ(slurp(general / "b_2.json"),
            "{\n  \"notes\": \"[Migrated from company: Gamma]\\n\",\n  \"scope\": {\n    \"type\": \"general\"\n  }\n}");
  EXPECT_EQ(slurp(general / "b.json.json"), "{\"kept\": true}");
  // The unreadable to-do keeps its bytes and its place, so nothing is lost by the run.
  EXPECT_EQ(slurp(root / "Acme" / "_todos" / "bad.json"), "{nope");
  // Beta held nothing but its to-do, so its folder goes.
  EXPECT_FALSE(fs::exists(root / "Beta"));
  EXPECT_NE(log.find("[Migration] NOT migrating unparseable todo " + (root / "Acme" / "_todos" / "bad.json").string() +
                     " — left in place.\n"),
            std::string::npos)
      << log;
  // The folder cannot be removed while bad.json is in it. The reason after the colon comes from
  // the system, so the check stops before it.
  EXPECT_NE(log.find("[Migration] Could not remove dir " + (root / "Acme" / "_todos").string() + ": "),
            std::string::npos)
      << log;
}

// The first run fails halfway, and a second run on what it left must reach the same result as one
// clean run.
TEST_F(Migration, AnInterruptedRunCompletesWhenRunAgain) {
  company("Acme", R"({"name": "Acme"})");
  for (auto name : {"19800101 - Anna", "19810202 - Bert", "19820303 - Carl"}) episode(root / "Acme" / name, "Episode_1");
  spit(root / "Acme" / "_todos" / "one.json", R"({"title": "one"})");
  // A to-do staged by a run stopped after its original went.
  spit(root / "Acme" / "_todos" / "two.json.migrating", R"({"title": "two"})");
  // Bert's person folder is blocked by a file: the run stops there.
  spit(root / "Bert (1981-02-02)", "in the way");

  // A plain file has the name Bert's person folder needs, so the run ends with an error.
  auto [r, log] = migrate();
  ASSERT_FALSE(r.ok);
  // Detection must still report the old layout; otherwise the user would not be offered the run
  // that finishes the job.
  EXPECT_EQ(version()["version"], 1);

  fs::remove(root / "Bert (1981-02-02)");
  json done = migrated();
  // One to-do is an ordinary file and the other the staged one, which must be picked up although
  // its original is gone.
  EXPECT_EQ(done["todos_migrated"], 2);
  for (auto person : {"Anna (1980-01-01)", "Bert (1981-02-02)", "Carl (1982-03-03)"}) {
    EXPECT_TRUE(fs::exists(root / person / "Occupational Medicine" / "Episode_1" / "Reports" / "r.md")) << person;
    auto record = commands::persons::read_person_metadata(root, person);
    ASSERT_TRUE(record && record->has_value()) << person;
    ASSERT_EQ((*record)->companies.size(), 1u) << person;  // no link lost, none twice
    EXPECT_EQ((*record)->companies[0].name, "Acme");
  }
  EXPECT_FALSE(fs::exists(root / "Acme"));
  std::vector<std::string> todos;
  for (const auto& e : fs::directory_iterator(root / "_general_todos")) todos.push_back(e.path().filename());
  std::sort(todos.begin(), todos.end());
  // The staged file ends up under its proper name, without the ".migrating" ending, and neither
  // to-do appears twice.
  EXPECT_EQ(todos, (std::vector<std::string>{"one.json", "two.json"}));
  EXPECT_EQ(version()["version"], 2);
}

// Person folders without a record get one made from the folder name: "Solo (1990-09-09)" yields
// the birth date 1990-09-09 and no company link.
TEST_F(Migration, WritesRecordsForPersonFoldersThatLackOne) {
  fs::create_directories(root / "Solo (1990-09-09)");
  // This record does not parse, but it exists, so the migration must not replace it.
  spit(root / "Kept (1990-01-01)" / "person.md", "---\nname: [broken\n---\n");
  fs::create_directories(root / "NoParens");
  json r = migrated();
  // Adding a missing record does not count as migrating a patient.
  EXPECT_EQ(r["patients_migrated"], 0);
  auto record = commands::persons::read_person_metadata(root, "Solo (1990-09-09)");
  ASSERT_TRUE(record && record->has_value());
  EXPECT_EQ((*record)->date_of_birth, "1990-09-09");
  EXPECT_TRUE((*record)->companies.empty());
  EXPECT_TRUE(fs::is_directory(root / "Solo (1990-09-09)" / "Occupational Medicine"));
  EXPECT_TRUE(fs::is_directory(root / "Solo (1990-09-09)" / "Lab"));
  EXPECT_EQ(slurp(root / "Kept (1990-01-01)" / "person.md"), "---\nname: [broken\n---\n");
  // Without a date in brackets the folder is not taken for a person and gets no record.
  EXPECT_FALSE(fs::exists(root / "NoParens" / "person.md"));
}

// Unlike detection, which answers version 0, the migration reports a missing vault as an error,
// and it must do so before writing anything there.
TEST_F(Migration, AMissingVaultIsAnErrorAndCreatesNothing) {
  auto r = call("migrate_vault", {{"vaultPath", (root / "missing").string()}});
  EXPECT_TRUE(is_error(r, "FileNotFound", "Vault directory does not exist")) << r.value.dump();
  EXPECT_FALSE(fs::exists(root / "missing"));
}

}  // namespace
}  // namespace orvane::testing
