// The person commands through the dispatcher: creation, the record commands
// and the queries over all person folders.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/persons.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;

namespace {

// record() goes through a command, while person() writes person.md directly, so a test can also
// place content that does not parse, such as the YAML "name: [".
class PersonCommands : public VaultTest {
 protected:
  // gtest calls just this override, so the set-up of the base has to be called by hand, before the
  // commands go into the table.
  void SetUp() override {
    VaultTest::SetUp();
    commands::persons::register_commands(table);
  }
  // Not a pure read: if person.md has no id, the command makes one and stores it in the file.
  json record(const std::string& folder) { return ok("get_patient_metadata", {{"patient", folder}}); }
  void person(const std::string& folder, const std::string& yaml, const std::string& body = "") {
    // The yaml has to end with a newline, because the closing --- is put directly behind it.
    spit(root / folder / "person.md", "---\n" + yaml + "---\n\n" + body);
  }
};

TEST_F(PersonCommands, CreatePatientBuildsFolderRecordAndDefaultFolders) {
  // Name and date are trimmed before they form the folder name; the company name keeps its spaces,
  // as the link below shows.
  json folder = ok("create_patient", {{"name", "  Jan de Vries "},
                                      {"dateOfBirth", " 1980-02-03 "},
                                      {"companyName", " Acme "},
                                      {"department", "Sales"}});
  ASSERT_EQ(folder, "Jan de Vries (1980-02-03)");
  EXPECT_TRUE(fs::is_directory(root / "Jan de Vries (1980-02-03)" / "Occupational Medicine"));
  EXPECT_TRUE(fs::is_directory(root / "Jan de Vries (1980-02-03)" / "Lab"));
  json r = record(folder);
  EXPECT_EQ(r["name"], "Jan de Vries");
  EXPECT_EQ(r["date_of_birth"], "1980-02-03");
  EXPECT_EQ(r["person_roles"], json::array({"client"}));
  EXPECT_EQ(r["companies"], json::parse(R"([{"name":" Acme ","department":"Sales","start_date":null,)"
                                        R"("end_date":null,"active":true,"relationship":"employed"}])"));
  EXPECT_EQ(r["person_id"].get<std::string>().size(), 36u);
  EXPECT_GT(r["created_at"].get<std::uint64_t>(), 1700000000u);
  EXPECT_FALSE(r.contains("big_registration"));

  EXPECT_TRUE(is_error(call("create_patient", {{"name", "Jan de Vries"}, {"dateOfBirth", "1980-02-03"}}),
                       "ValidationError", "Patient folder 'Jan de Vries (1980-02-03)' already exists"));
  // A plain file with the wanted name blocks the creation just as a folder does.
  spit(root / "File (1)", "x");
  EXPECT_TRUE(is_error(call("create_patient", {{"name", "File"}, {"dateOfBirth", "1"}}), "ValidationError",
                       "Patient folder 'File (1)' already exists"));
}

// Left out and sent empty are different things: without personRoles the role is client, but []
// stores no roles, and an empty bigRegistration is stored as it is. A blank company name gives no
// link, and the department sent with it is dropped.
TEST_F(PersonCommands, CreatePatientArguments) {
  struct {
    json args;
    std::function<void(const json&)> check;
  } cases[] = {
      {{{"name", "A"}, {"dateOfBirth", "1"}, {"personRoles", json::array()}},
       [](const json& r) { EXPECT_EQ(r["person_roles"], json::array()); }},
      {{{"name", "B"}, {"dateOfBirth", "1"}, {"personRoles", {"professional", "client"}}},
       [](const json& r) { EXPECT_EQ(r["person_roles"], json({"professional", "client"})); }},
      {{{"name", "C"}, {"dateOfBirth", "1"}, {"bigRegistration", ""}, {"companyName", "  "}, {"department", "X"}},
       [](const json& r) {
         EXPECT_EQ(r["big_registration"], "");
         EXPECT_EQ(r["companies"], json::array());
       }},
  };
  for (auto& c : cases) {
    json folder = ok("create_patient", c.args);
    c.check(record(folder));
  }
  // The first row has a blank name, a blank date and an odd vault path, and gets the message for
  // the name, so that check comes first. The last two names end in the control characters U+0001
  // and U+0080.
  struct {
    json args;
    const char* message;
  } errors[] = {
      {{{"name", "  "}, {"dateOfBirth", " "}, {"vaultPath", "a/../b"}}, "Patient name cannot be empty"},
      {{{"name", "A"}, {"dateOfBirth", "\t"}}, "Date of birth cannot be empty"},
      {{{"name", "A"}, {"dateOfBirth", "03/02/1980"}}, "Patient folder name contains invalid path characters"},
      {{{"name", "A\x01"}, {"dateOfBirth", "1"}}, "Patient folder name contains invalid path characters"},
      {{{"name", "A\xc2\x80"}, {"dateOfBirth", "1"}}, "Patient folder name contains invalid path characters"},
  };
  for (auto& e : errors) EXPECT_TRUE(is_error(call("create_patient", e.args), "ValidationError", e.message));
  EXPECT_TRUE(is_invalid_args(call("create_patient", {{"name", "A"}})));
  EXPECT_TRUE(is_invalid_args(call("create_patient", {{"name", "A"}, {"dateOfBirth", "1"}, {"personRoles", "x"}})));

  // The record is written before the specialties are read: the reply is a ParseError, yet
  // person.md exists. The unreadable file stays in the vault, so this step has to come last.
  spit(root / "_meta" / "specialties.json", "{");
  auto broken = call("create_patient", {{"name", "D"}, {"dateOfBirth", "1"}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.value["type"], "ParseError");
  EXPECT_TRUE(fs::exists(root / "D (1)" / "person.md"));
}

TEST_F(PersonCommands, ParallelCreationsOfOneNameGiveOneFolder) {
  // Sized once and not resized while threads run, because each thread writes to its own element
  // through a reference. The replies may be read only after the joins.
  std::vector<bridge::Reply> replies(16);
  std::vector<std::thread> threads;
  for (auto& r : replies)
    threads.emplace_back([&] { r = call("create_patient", {{"name", "Same"}, {"dateOfBirth", "2000-01-01"}}); });
  for (auto& t : threads) t.join();
  int won = 0;
  // The fifteen losers must get exactly this message, not some other error from a folder that is
  // still being filled.
  for (const auto& r : replies) {
    if (r.ok) ++won;
    else EXPECT_EQ(r.value["message"], "Patient folder 'Same (2000-01-01)' already exists");
  }
  EXPECT_EQ(won, 1);

  replies.assign(16, {});
  threads.clear();
  for (auto& r : replies)
    threads.emplace_back([&] { r = call("create_private_consultation", {{"appointmentDatetime", "2024-05-01T14:30"}}); });
  for (auto& t : threads) t.join();
  std::set<std::string> folders;
  for (const auto& r : replies) {
    ASSERT_TRUE(r.ok) << r.value.dump();
    folders.insert(r.value.get<std::string>());
  }
  // Sixteen different names show that no two calls shared a folder. The first gets no number and
  // the second (2), so the last is (16).
  EXPECT_EQ(folders.size(), 16u);
  EXPECT_TRUE(folders.contains("Private 2024-05-01 1430 (16)"));
}

TEST_F(PersonCommands, PrivateConsultations) {
  // In the folder name the T becomes a space and the colon goes: 2024-05-01T14:30 gives 2024-05-01
  // 1430. A taken name is numbered from (2) on instead of being refused. The time is trimmed, but
  // sex is stored with its spaces unless it is blank.
  EXPECT_EQ(ok("create_private_consultation", {{"appointmentDatetime", " 2024-05-01T14:30 "}, {"sex", " F "}, {"age", 42}}),
            "Private 2024-05-01 1430");
  EXPECT_EQ(ok("create_private_consultation", {{"appointmentDatetime", "2024-05-01T14:30"}, {"sex", "  "}}),
            "Private 2024-05-01 1430 (2)");
  json r = record("Private 2024-05-01 1430");
  EXPECT_EQ(r["name"], "Private 2024-05-01 1430");
  EXPECT_EQ(r["date_of_birth"], "");
  EXPECT_EQ(r["gender"], " F ");
  EXPECT_EQ(r["age"], 42);
  EXPECT_EQ(r["is_private"], true);
  EXPECT_EQ(r["appointment_datetime"], "2024-05-01T14:30");
  json second = record("Private 2024-05-01 1430 (2)");
  EXPECT_EQ(second["name"], "Private 2024-05-01 1430 (2)");
  EXPECT_FALSE(second.contains("gender"));
  EXPECT_FALSE(second.contains("age"));

  // A slash in the time part is dropped like the colon, so this call meets the same name and
  // becomes (3). In the date part, two calls further on, a slash stays and is refused.
  EXPECT_EQ(ok("create_private_consultation", {{"appointmentDatetime", "2024-05-01T14/30"}}), "Private 2024-05-01 1430 (3)");
  EXPECT_TRUE(is_error(call("create_private_consultation", {{"appointmentDatetime", " "}}), "ValidationError",
                       "Appointment date and time are required for a private consultation"));
  EXPECT_TRUE(is_error(call("create_private_consultation", {{"appointmentDatetime", "2024/05/01T14:30"}}),
                       "ValidationError", "Private consultation folder name contains invalid path characters"));
  for (json age : {json(42.5), json(-1), json(4294967296)})
    EXPECT_TRUE(is_invalid_args(call("create_private_consultation", {{"appointmentDatetime", "x"}, {"age", age}})));
}

TEST_F(PersonCommands, GetPatientMetadata) {
  // Without a person.md the answer is derived from the folder name, split at the last bracket: "A
  // (B) (C)" gives the name A (B) and the date C. Nothing is stored, so each read gives a new id.
  fs::create_directories(root / "A (B) (C)");
  json derived = record("A (B) (C)");
  EXPECT_EQ(derived.size(), 6u);
  EXPECT_EQ(derived["name"], "A (B)");
  EXPECT_EQ(derived["date_of_birth"], "C");
  EXPECT_EQ(derived["person_roles"], json::array());
  EXPECT_NE(record("A (B) (C)")["person_id"], derived["person_id"]);
  EXPECT_FALSE(fs::exists(root / "A (B) (C)" / "person.md"));
  // The folder need not even exist; the name comes back with its trailing space and no folder is
  // made.
  EXPECT_EQ(record("Nobody ")["name"], "Nobody ");
  EXPECT_FALSE(fs::exists(root / "Nobody "));

  // With a person.md the missing id is made on the first read and saved, so the second read
  // returns the same one. The single space in S counts as an id and is left alone.
  person("E", "name: E\ndate_of_birth: x\n");
  std::string id = record("E")["person_id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(record("E")["person_id"], id);
  EXPECT_NE(slurp(root / "E" / "person.md").find(id), std::string::npos);
  person("S", "person_id: ' '\nname: S\ndate_of_birth: x\n");
  EXPECT_EQ(record("S")["person_id"], " ");

  person("Broken", "name: [\n");
  EXPECT_EQ(call("get_patient_metadata", {{"patient", "Broken"}}).value["type"], "FrontmatterInvalidYaml");
  EXPECT_TRUE(is_error(call("get_patient_metadata", {{"patient", ""}}), "ValidationError", "Patient name cannot be empty"));
  for (const char* bad : {"a/b", "a\\b", "..", ".", "a\x7f"})
    EXPECT_TRUE(is_error(call("get_patient_metadata", {{"patient", bad}}), "ValidationError",
                         "Patient name contains invalid path characters"));
  EXPECT_TRUE(ok("get_patient_metadata", {{"patient", ".hidden"}}).is_object());
}

TEST_F(PersonCommands, SavePatientMetadataStoresTheRecordAsSent) {
  // Undeclared keys survive at the top level of the record, as firstName does, but are lost inside
  // a company link.
  ASSERT_EQ(ok("save_patient_metadata",
               {{"patient", "New (1)"},
                {"metadata", {{"name", "X"}, {"date_of_birth", "y"}, {"firstName", "camel"}, {"notes", "n"},
                              {"companies", {{{"name", "A"}, {"foreign", 1}}}}}}}),
            nullptr);
  json r = record("New (1)");
  EXPECT_EQ(r["firstName"], "camel");
  EXPECT_EQ(r["notes"], "n");
  EXPECT_EQ(r["person_roles"], json::array({"client"}));
  EXPECT_FALSE(r["companies"][0].contains("foreign"));
  // The notes are kept as the text below the front matter, and record() has read them back from
  // there.
  EXPECT_TRUE(slurp(root / "New (1)" / "person.md").ends_with("---\n\nn\n"));
  for (json bad : {json{{"date_of_birth", "y"}}, json{{"name", "X"}, {"date_of_birth", "y"}, {"companies", {{{"name", "A"}, {"active", nullptr}}}}}})
    EXPECT_TRUE(is_invalid_args(call("save_patient_metadata", {{"patient", "Other"}, {"metadata", bad}})));
  EXPECT_FALSE(fs::exists(root / "Other"));
  auto missing = call("save_patient_metadata", {{"patient", "Other"}, {"metadata", {{"date_of_birth", "y"}}}});
  EXPECT_EQ(missing.value, "invalid args `metadata` for command `save_patient_metadata`: missing field `name`");
}

TEST_F(PersonCommands, LinkPatientToCompany) {
  person("P", "person_id: id\nname: P\ndate_of_birth: x\ncompanies:\n- name: Acme\n  department: Sales\n"
              "  start_date: 2024-01-01\n  end_date: 2024-06-30\n  active: false\n  relationship: professional\n"
              "- name: Acme\n  active: false\n");
  // Linking again reopens the first link whose name matches: active is set and the end date
  // cleared, while department, start date and relationship stay unless new values are sent. The
  // second Acme link is not touched.
  ASSERT_EQ(ok("link_patient_to_company", {{"patient", "P"}, {"companyName", "Acme"}}), nullptr);
  json links = record("P")["companies"];
  EXPECT_EQ(links[0], json::parse(R"({"name":"Acme","department":"Sales","start_date":"2024-01-01",)"
                                  R"("end_date":null,"active":true,"relationship":"professional"})"));
  EXPECT_EQ(links[1]["active"], false);
  ok("link_patient_to_company", {{"patient", "P"}, {"companyName", "Acme"}, {"department", "Ops"}, {"startDate", "2025"}});
  links = record("P")["companies"];
  EXPECT_EQ(links[0]["department"], "Ops");
  EXPECT_EQ(links[0]["start_date"], "2025");
  // Company names are compared with their case, so acme becomes a third link.
  ok("link_patient_to_company", {{"patient", "P"}, {"companyName", "acme"}});
  EXPECT_EQ(record("P")["companies"].size(), 3u);

  // With no record to load, the command starts from one derived from the folder name, Q from Q
  // (2000), and stores it with the link.
  ok("link_patient_to_company", {{"patient", "Q (2000)"}, {"companyName", ""}});
  json q = record("Q (2000)");
  EXPECT_EQ(q["name"], "Q");
  EXPECT_EQ(q["companies"][0]["name"], "");
  EXPECT_EQ(q["companies"][0]["relationship"], "employed");
  person("Broken", "name: [\n");
  EXPECT_FALSE(call("link_patient_to_company", {{"patient", "Broken"}, {"companyName", "A"}}).ok);
  // A record that cannot be read must stay byte for byte as it was, not be replaced by a derived
  // one.
  EXPECT_EQ(slurp(root / "Broken" / "person.md"), "---\nname: [\n---\n\n");
}

TEST_F(PersonCommands, QueriesScanThePersonFolders) {
  person("bram", "name: bram\ndate_of_birth: x\nperson_roles: [client, professional]\n");
  person("Anna", "name: Anna\ndate_of_birth: x\nperson_roles: [Professional]\n");
  person("Emile", "name: \xc3\x89mile\ndate_of_birth: x\nprofessional_type: GP\ncan_supervise: true\n", "Notes\n");
  // The scan passes over _meta but not .dot. Broken and file.md are left out without making the
  // query fail.
  person("_meta", "name: Hidden\ndate_of_birth: x\n");
  person(".dot", "name: Dot\ndate_of_birth: x\nprofessional_type: ''\n");
  person("Broken", "name: [\n");
  spit(root / "file.md", "x");
  // Has no person.md, just a person.json with a link in array form. The scan reads it and leaves a
  // person.md behind, as checked below.
  spit(root / "Legacy" / "person.json", R"({"name":"Leg","date_of_birth":"x","companies":[["Acme"]]})");

  json all = ok("get_all_persons_summary");
  std::vector<std::string> names;
  for (const auto& s : all) names.push_back(s["name"]);
  // Dot and Émile have a professional type, even if Dot's is empty, and come before the three
  // without one. Case does not count in the order of those three: by bytes, bram would follow Leg.
  EXPECT_EQ(names, (std::vector<std::string>{"Dot", "\xc3\x89mile", "Anna", "bram", "Leg"}));
  EXPECT_EQ(all[1], json::parse(R"({"person_id":"","name":"Émile","folder_name":"Emile","professional_type":"GP",)"
                                R"("qualified_specialties":[],"can_supervise":true,"big_registration":null,"notes":"Notes"})"));
  EXPECT_TRUE(fs::exists(root / "Legacy" / "person.md"));

  // The role has to be exactly professional: Anna's capital P does not match, and Emile's
  // professional type alone is not enough.
  json pros = ok("get_professionals");
  ASSERT_EQ(pros.size(), 1u);
  EXPECT_EQ(pros[0]["folder_name"], "bram");

  // Written only now, so that the lists above do not contain them. An ended link still counts, two
  // links to Acme list the folder once, and acme or 'Acme ' is another company.
  person("anna (1990-01-01)", "name: a\ndate_of_birth: x\ncompanies:\n- name: Acme\n  active: false\n  end_date: 2020\n");
  person("Bram (1980-01-01)", "name: b\ndate_of_birth: x\ncompanies:\n- name: Acme\n- name: Acme\n");
  person("Other", "name: o\ndate_of_birth: x\ncompanies:\n- name: acme\n- name: 'Acme '\n");
  EXPECT_EQ(ok("get_patients_by_company", {{"companyName", "Acme"}}),
            json({"anna (1990-01-01)", "Bram (1980-01-01)", "Legacy"}));

  // Last names match without regard to case and outer spaces. Dates are trimmed and compared as
  // text, so 03-02-1980 is not found for 1980-02-03. First names play no part.
  person("Vries (1)", "name: Jan\ndate_of_birth: 1980-02-03\nlast_name: De Vries\n");
  person("vries (2)", "name: Other\ndate_of_birth: ' 1980-02-03'\nlast_name: ' de vries'\n");
  person("Vries (3)", "name: Jan\ndate_of_birth: 03-02-1980\nlast_name: De Vries\n");
  EXPECT_EQ(ok("check_duplicate_person", {{"lastName", "  DE VRIES "}, {"dateOfBirth", " 1980-02-03 "}}),
            json({"Vries (1)", "vries (2)"}));
  EXPECT_EQ(ok("check_duplicate_person", {{"lastName", "de vries"}, {"dateOfBirth", "1980-02-03"}, {"excludePatient", "Vries (1)"}}),
            json({"vries (2)"}));
  // The excluded folder name is compared with its case, so VRIES (1) excludes nobody and both
  // matches remain.
  EXPECT_EQ(ok("check_duplicate_person", {{"lastName", "de vries"}, {"dateOfBirth", "1980-02-03"}, {"excludePatient", "VRIES (1)"}}).size(),
            2u);
  EXPECT_EQ(ok("check_duplicate_person", {{"lastName", " "}, {"dateOfBirth", "1980-02-03"}}), json::array());

  // A vault folder that does not exist gives an empty list, not an error.
  for (const char* cmd : {"get_all_persons_summary", "get_professionals"})
    EXPECT_EQ(ok(cmd, {{"vaultPath", (root / "missing").string()}}), json::array());
  EXPECT_EQ(ok("get_patients_by_company", {{"companyName", "Acme"}, {"vaultPath", (root / "missing").string()}}), json::array());
  EXPECT_TRUE(is_invalid_args(call("get_patients_by_company", json::object())));
  EXPECT_TRUE(is_invalid_args(call("check_duplicate_person", {{"lastName", "x"}})));
}

}  // namespace
