// The organisation commands through the dispatcher: queries, changes, the
// persons' links of a rename, departments, and changes that run at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/companies.hpp"
#include "commands/persons.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace fm = orvane::modules::frontmatter;

namespace {

// The answer for an organisation of only a name, with `changes` put in.
json fresh(const std::string& name, const json& changes = json::object()) {
  // These are the values the reader fills in: client and direct for the two types, null for the
  // rest. The name is added below, so a lookup of an unknown company can be compared as well.
  json j = json::parse(R"({"organization_type":"client","referral_type":"direct",)"
                       R"("referral_agency_name":null,"notes":null,"departments":null,"deadline_hours":null,)"
                       R"("care_types":null,"professionals":null,"contact":null,"average_wait_time_days":null,)"
                       R"("accepts_bedrijfsarts_referral":null,"insurance_notes":null})");
  j["name"] = name;
  // Replaces or adds keys at the top level, so a key outside the known fields, such as zeta, can
  // be expected too.
  j.update(changes);
  return j;
}

// Registers the person commands beside the company commands, because the rename tests read the
// changed links back through get_patient_metadata.
class CompanyCommands : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    commands::companies::register_commands(table);
    commands::persons::register_commands(table);
  }
  fs::path dir() const { return root / "_meta" / "companies"; }
  // Keeps the order of the answer, so comparing the result also checks the sorting.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& c : ok("get_all_companies")) out.push_back(c["name"]);
    return out;
  }
  // Meant for saves that must succeed; refused saves go through call directly so that the error
  // can be inspected.
  void save(json metadata) { ok("save_company_metadata", {{"metadata", std::move(metadata)}}); }
  json company(const std::string& name) { return ok("get_company_metadata", {{"companyName", name}}); }
};

TEST_F(CompanyCommands, QueriesOfAnEmptyAndAFilledVault) {
  EXPECT_EQ(ok("get_all_companies"), json::array());
  EXPECT_EQ(ok("get_organizations_by_type", {{"organizationType", "client"}}), json::array());
  // An unknown name is answered with a default record instead of an error, and none of these
  // queries creates the _meta folder.
  EXPECT_EQ(company("Acme"), fresh("Acme"));
  EXPECT_FALSE(fs::exists(root / "_meta"));

  save({{"name", "Acme"}, {"deadline_hours", 24}, {"zeta", 1}});
  // Names are stored with their outer spaces. In the list " Zorg " then comes first, because a
  // space sorts before letters.
  save({{"name", " Zorg "}, {"organization_type", "referral"}});
  save({{"name", "acme"}, {"organization_type", "referral"}});
  EXPECT_EQ(company("Acme"), fresh("Acme", {{"deadline_hours", 24}, {"zeta", 1}}));
  // The lookup does not trim: "Acme " misses the stored Acme and gets defaults under the name that
  // was asked for.
  EXPECT_EQ(company("Acme "), fresh("Acme "));
  auto all = names();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], " Zorg ");
  // The type is matched without regard to case but is not trimmed, as the refusal of " client"
  // shows. The expected value is an array: two plain strings in braces do not form a JSON object.
  EXPECT_EQ(ok("get_organizations_by_type", {{"organizationType", "REFERRAL"}}), json({" Zorg ", "acme"}));
  EXPECT_TRUE(is_error(call("get_organizations_by_type", {{"organizationType", " client"}}), "ValidationError",
                       "Unknown organization type:  client"));
  // Both arguments are wrong here, and the answer names the path, so the path has to be checked
  // before the type.
  EXPECT_TRUE(is_error(call("get_organizations_by_type", {{"organizationType", "x"}, {"vaultPath", "a/../b"}}),
                       "ValidationError", "Vault path must not contain '..' components"));
  EXPECT_TRUE(is_invalid_args(call("get_company_metadata", {})));
}

// A save replaces the record with the same exact name and does not merge into it; fields left out
// of the new record go back to null.
TEST_F(CompanyCommands, SaveReplacesWholeRecordsByExactName) {
  EXPECT_TRUE(is_error(call("save_company_metadata", {{"metadata", {{"name", "   "}}}}), "ValidationError",
                       "Company name cannot be empty"));
  EXPECT_FALSE(fs::exists(root / "_meta"));
  save({{"name", "Acme"}, {"departments", {{{"name", "Sales"}}}}, {"notes", "n"}});
  save({{"name", "B"}});
  save({{"name", "Acme"}, {"insurance_notes", "i"}});
  json acme = company("Acme");
  EXPECT_EQ(acme["departments"], nullptr);
  EXPECT_EQ(acme["notes"], nullptr);
  EXPECT_EQ(acme["insurance_notes"], "i");
  // Differs from Acme only in case, so it is a third organisation. Its file stem acme is taken,
  // which leads to acme-2.
  save({{"name", "ACME"}});
  EXPECT_EQ(names().size(), 3u);
  EXPECT_TRUE(fs::exists(dir() / "acme-2.md"));

  // Wrong shapes fail while the arguments are read. Unlike the organizationType argument, the type
  // inside a record must have its exact lower-case spelling, so "Client" is refused.
  for (json bad : {json{{"name", 1}}, json{{"name", "A"}, {"organization_type", "Client"}}, json::array({"A"}),
                   json(nullptr)})
    EXPECT_TRUE(is_invalid_args(call("save_company_metadata", {{"metadata", bad}}))) << bad.dump();
  // A value nested deeper than the readers take is refused before it is copied.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The text is parsed here, so the nested value reaches the command ready-made and the command's
  // own depth check has to stop it.
  auto r = call("save_company_metadata", json::parse(R"({"metadata":{"name":"D","extra":)" + deep + "}}"));
  ASSERT_TRUE(is_invalid_args(r));
  EXPECT_NE(r.value.get<std::string>().find("nest deeper than 128"), std::string::npos);
}

// Two files can carry the same name when they are written by hand. The delete removes both, but
// matches case exactly: "acme" finds nothing and leaves all three organisations.
TEST_F(CompanyCommands, DeleteRemovesEveryOrganisationOfTheName) {
  spit(dir() / "one.md", "---\nname: Acme\n---\n");
  spit(dir() / "two.md", "---\nname: Acme\n---\n");
  save({{"name", "Beta"}});
  EXPECT_TRUE(is_error(call("delete_company_metadata", {{"companyName", "acme"}}), "FileNotFound",
                       "Company 'acme' not found in metadata"));
  EXPECT_EQ(names().size(), 3u);
  ok("delete_company_metadata", {{"companyName", "Acme"}});
  EXPECT_EQ(names(), std::vector<std::string>{"Beta"});
  EXPECT_FALSE(fs::exists(dir() / "one.md"));
  EXPECT_FALSE(fs::exists(dir() / "two.md"));
}

TEST_F(CompanyCommands, EnsureAddsOnlyNewNames) {
  // A blank name answers false although the type and the path are wrong too, so it is checked
  // before either of them.
  EXPECT_EQ(ok("ensure_organization_exists", {{"name", " "}, {"organizationType", "x"}, {"vaultPath", "a/../b"}}),
            false);
  EXPECT_EQ(ok("ensure_organization_exists", {{"name", "Acme"}, {"organizationType", "REFERRAL"}}), true);
  const std::string written = slurp(dir() / "acme.md");
  // Replacing a file by renaming a new one into place changes its inode number. Equal numbers
  // before and after therefore show that the second call wrote nothing.
  struct stat before {};
  ::stat((dir() / "acme.md").c_str(), &before);
  EXPECT_EQ(ok("ensure_organization_exists", {{"name", "Acme"}, {"organizationType", "client"}}), false);
  struct stat after {};
  ::stat((dir() / "acme.md").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // A new referral organisation starts with an empty care_types list and
  // accepts_bedrijfsarts_referral set to true, where a client has null for both. The later call
  // with type client did not change that.
  EXPECT_EQ(company("Acme"), fresh("Acme", {{"organization_type", "referral"},
                                            {"care_types", json::array()},
                                            {"accepts_bedrijfsarts_referral", true}}));
  // The trailing space keeps the type from being recognised, and the organisation is created as a
  // plain client. Upper case alone is no obstacle, as REFERRAL above and Arbodienst below show.
  EXPECT_EQ(ok("ensure_organization_exists", {{"name", "acme"}, {"organizationType", "referral "}}), true);
  EXPECT_EQ(company("acme"), fresh("acme"));
  EXPECT_EQ(ok("ensure_organization_exists", {{"name", "Arbo"}, {"organizationType", "Arbodienst"}}), true);
  EXPECT_EQ(company("Arbo")["organization_type"], "arbodienst");
}

// Two commands that add organisations run against each other on sixteen threads. If one worked
// from a list read before another's change, a name would be lost and the count would fall short.
TEST_F(CompanyCommands, ChangesAtOnceLoseNothing) {
  constexpr int kCalls = 16;
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([this, i] {
      const std::string name = "Org " + std::to_string(i);
      // Odd numbers use ensure and even ones use save, so eight calls of each kind compete.
      if (i % 2) call("ensure_organization_exists", {{"name", name}, {"organizationType", "client"}});
      else call("save_company_metadata", {{"metadata", {{"name", name}, {"deadline_hours", i}}}});
    });
  // The count is taken after every thread has ended, so no change can still be under way.
  for (auto& t : threads) t.join();
  EXPECT_EQ(names().size(), static_cast<std::size_t>(kCalls));
}

TEST_F(CompanyCommands, RenameRules) {
  EXPECT_TRUE(is_error(call("rename_company", {{"oldName", "A"}, {"newName", " \t"}}), "ValidationError",
                       "New company name cannot be empty"));
  // Equal names succeed even though no such company exists, so that comparison comes before the
  // lookup.
  ok("rename_company", {{"oldName", "Nobody"}, {"newName", "Nobody"}});
  save({{"name", "Acme"}, {"notes", "kept"}});
  save({{"name", "Beta"}});
  EXPECT_TRUE(is_error(call("rename_company", {{"oldName", "Acme"}, {"newName", "Beta"}}), "ValidationError",
                       "Company 'Beta' already exists"));
  // Neither name exists. This has to stay an error, unlike a repeated rename whose new name is
  // already in the vault.
  EXPECT_TRUE(is_error(call("rename_company", {{"oldName", "X"}, {"newName", "Y"}}), "FileNotFound",
                       "Company 'X' not found in metadata"));
  // Only the case changes, so the stem stays acme and the file must survive. The next rename gives
  // a new stem, and the old file goes.
  ok("rename_company", {{"oldName", "Acme"}, {"newName", "ACME"}});
  EXPECT_TRUE(fs::exists(dir() / "acme.md"));
  ok("rename_company", {{"oldName", "ACME"}, {"newName", "Zeta"}});
  EXPECT_FALSE(fs::exists(dir() / "acme.md"));
  EXPECT_EQ(company("Zeta")["notes"], "kept");
  EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "Zeta"}));
}

// Links are renamed where an entry of companies is a record with exactly the old name. Other
// spellings, plain strings and the organisation of a treater stay as they are.
TEST_F(CompanyCommands, RenameCarriesTheNameIntoPersonLinks) {
  save({{"name", "Acme"}});
  spit(root / "Jan (1980)" / "person.md",
       "---\nname: Jan\ndate_of_birth: '1980'\ncompanies:\n- name: Acme\n- name: acme\ntreaters:\n"
       "- organization: Acme\n---\n\nMy notes\n");
  // Mixes two matching records, a plain string and another spelling, with keys out of order, so
  // that the rewritten text further down shows which entries changed and how it is formatted.
  const std::string listed = R"({"zeta": 1, "companies": [{"name": "Acme", "x": 1}, "Acme", {"name": "ACME"},)"
                             R"( {"name": "Acme"}], "alpha": true})";
  spit(root / "Old" / "person.json", listed);
  // The double space would disappear if the file were parsed and written again, so it shows
  // whether a person without the link is left untouched.
  const std::string unlinked = R"({"companies": [{"name": "Other"}],  "b": 1})";
  spit(root / "Other" / "person.json", unlinked);
  spit(root / "Patient" / "patient.json", R"({"companies": []})");
  // When a folder has both file names, person.json is the one that counts; patient.json must keep
  // the old name.
  spit(root / "Both" / "patient.json", R"({"companies": [{"name": "Acme"}]})");
  spit(root / "Both" / "person.json", R"({"companies": [{"name": "Acme"}]})");
  spit(root / "Broken" / "person.json", "{");
  fs::create_directories(root / "elsewhere" / "Linked");
  spit(root / "elsewhere" / "Linked" / "person.json", R"({"companies": [{"name": "Acme"}]})");
  // Linked is a symbolic link to a folder one level deeper. The rename has to skip it, and so must
  // leave the file behind it alone.
  fs::create_directory_symlink(root / "elsewhere" / "Linked", root / "Linked");

  ::testing::internal::CaptureStderr();
  // The rename succeeds as a whole; a folder that cannot be handled costs a line on standard
  // error, not the command.
  ok("rename_company", {{"oldName", "Acme"}, {"newName", "New Co"}});
  std::string err = ::testing::internal::GetCapturedStderr();

  json jan = ok("get_patient_metadata", {{"patient", "Jan (1980)"}});
  EXPECT_EQ(jan["companies"][0]["name"], "New Co");
  EXPECT_EQ(jan["companies"][1]["name"], "acme");
  EXPECT_EQ(jan["treaters"][0]["organization"], "Acme");
  EXPECT_EQ(jan["notes"], "My notes");
  // The rewritten file has sorted keys, two spaces of indentation and no newline at the end. Both
  // records named Acme changed, and the extra key x stayed.
  EXPECT_EQ(slurp(root / "Old" / "person.json"),
            "{\n  \"alpha\": true,\n  \"companies\": [\n    {\n      \"name\": \"New Co\",\n      \"x\": 1\n    },\n"
            "    \"Acme\",\n    {\n      \"name\": \"ACME\"\n    },\n    {\n      \"name\": \"New Co\"\n    }\n  ],\n"
            "  \"zeta\": 1\n}");
  EXPECT_EQ(slurp(root / "Other" / "person.json"), unlinked);
  // A folder with just patient.json gets it renamed to person.json even without a link to change,
  // and the text stays byte for byte the same.
  EXPECT_EQ(slurp(root / "Patient" / "person.json"), R"({"companies": []})");
  EXPECT_FALSE(fs::exists(root / "Patient" / "patient.json"));
  EXPECT_EQ(slurp(root / "Both" / "patient.json"), R"({"companies": [{"name": "Acme"}]})");
  EXPECT_NE(slurp(root / "Both" / "person.json").find("New Co"), std::string::npos);
  EXPECT_EQ(slurp(root / "elsewhere" / "Linked" / "person.json"), R"({"companies": [{"name": "Acme"}]})");
  for (const auto& e : fs::recursive_directory_iterator(root))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  EXPECT_NE(err.find("[Companies] Skipping person folder \"Linked\""), std::string::npos) << err;
  EXPECT_NE(err.find("[Companies] Skipping person folder \"Broken\""), std::string::npos) << err;
}

// Fails every creation of a file in the folder of person B.
struct FailingPersonWrites {
  FailingPersonWrites() {
    // The plus sign turns the lambda into a plain function pointer, which is possible because it
    // captures nothing.
    fm::detail::file_ops().open = +[](int dir, const char* name, int flags, unsigned mode) {
      // Only opens that may create a file fail, so person B can still be read. The added slash
      // makes the folder itself match, not just folders below it.
      if ((flags & O_CREAT) && (test_support::folder_of_fd(dir) + "/").find("/Person B/") != std::string::npos) {
        errno = EIO;
        return -1;
      }
      return ::openat(dir, name, flags, static_cast<mode_t>(mode));
    };
  }
  // Puts the real operations back when the scope ends, also when a failing assertion leaves the
  // test early.
  ~FailingPersonWrites() { fm::detail::file_ops() = fm::detail::real_file_ops(); }
};

// The organisation itself is renamed before the persons' links. After a failure the new name is
// stored while some persons still carry the old one, and repeating the call has to finish those.
TEST_F(CompanyCommands, AnInterruptedRenameIsFinishedByTheNextCall) {
  save({{"name", "Acme"}});
  for (const char* person : {"Person A", "Person B", "Person C"})
    spit(root / person / "person.md", "---\nname: P\ndate_of_birth: x\ncompanies:\n- name: Acme\n---\n");
  {
    // Lives just for this block, so the repeated call below runs with working file operations.
    FailingPersonWrites inject;
    auto r = call("rename_company", {{"oldName", "Acme"}, {"newName", "New"}});
    ASSERT_FALSE(r.ok);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"New"});
  // Acme is gone and New exists by now. The command takes this as a rename to be completed and
  // does not answer that Acme was not found.
  ok("rename_company", {{"oldName", "Acme"}, {"newName", "New"}});
  for (const char* person : {"Person A", "Person B", "Person C"})
    EXPECT_EQ(ok("get_patient_metadata", {{"patient", person}})["companies"][0]["name"], "New") << person;
  // With both names taken it stays a refusal.
  save({{"name", "Acme"}});
  EXPECT_TRUE(is_error(call("rename_company", {{"oldName", "Acme"}, {"newName", "New"}}), "ValidationError",
                       "Company 'New' already exists"));
}

TEST_F(CompanyCommands, Departments) {
  // The company is unknown and the vault path is wrong as well, yet the empty department path is
  // what gets reported, so it is checked first.
  EXPECT_TRUE(is_error(call("add_department", {{"companyName", "Nobody"},
                                               {"departmentPath", json::array()},
                                               {"vaultPath", "a/../b"}}),
                       "ValidationError", "Department path cannot be empty"));
  save({{"name", "Acme"}});
  EXPECT_TRUE(is_error(call("add_department", {{"companyName", "acme"}, {"departmentPath", {"X"}}}), "FileNotFound",
                       "Company 'acme' not found"));
  auto add = [&](json path) { ok("add_department", {{"companyName", "Acme"}, {"departmentPath", path}}); };
  auto tree = [&] { return company("Acme")["departments"]; };
  // Levels that do not exist yet are created on the way down; here both Sales and North are new.
  add({"Sales", "North"});
  const json two = json::parse(R"([{"name":"Sales","children":[{"name":"North","children":[]}]}])");
  EXPECT_EQ(tree(), two);
  // Adding a path that is already there changes nothing.
  add({"Sales", "North"});
  EXPECT_EQ(tree(), two);
  // Department names are compared exactly, so "sales" becomes a second root. An empty string is
  // accepted as a name too; just a path without elements is refused.
  add({"sales"});
  add({""});
  EXPECT_EQ(tree(), json::parse(R"([{"name":"Sales","children":[{"name":"North","children":[]}]},)"
                                R"({"name":"sales","children":[]},{"name":"","children":[]}])"));

  // The tree may also arrive in a short form where a node is an array of its name and, optionally,
  // its children. With two roots named A, the path A, C goes into the first one.
  ok("save_departments", {{"companyName", "Acme"}, {"departments", json::parse(R"([["A"],["A",[["B"]]]])")}});
  add({"A", "C"});
  EXPECT_EQ(tree(), json::parse(R"([{"name":"A","children":[{"name":"C","children":[]}]},)"
                                R"({"name":"A","children":[{"name":"B","children":[]}]}])"));
  // An empty list is stored as null, so it reads back the same as departments that were never set.
  // A null argument is refused all the same.
  ok("save_departments", {{"companyName", "Acme"}, {"departments", json::array()}});
  EXPECT_EQ(tree(), nullptr);
  EXPECT_NE(slurp(dir() / "acme.md").find("departments: null\n"), std::string::npos);
  EXPECT_TRUE(is_error(call("save_departments", {{"companyName", "ACME"}, {"departments", json::array()}}),
                       "FileNotFound", "Company 'ACME' not found"));
  EXPECT_TRUE(is_invalid_args(call("save_departments", {{"companyName", "Acme"}, {"departments", json::object()}})));
  EXPECT_TRUE(is_invalid_args(call("save_departments", {{"companyName", "Acme"}, {"departments", nullptr}})));

  // A path deeper than a file can hold is refused, and the tree stays.
  json long_path = json::array();
  for (int i = 0; i < 5000; ++i) long_path.push_back("L" + std::to_string(i));
  auto r = call("add_department", {{"companyName", "Acme"}, {"departmentPath", long_path}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value["type"], "ValidationError");
  // Still null from the empty list saved above: none of the 5000 levels was stored.
  EXPECT_EQ(tree(), nullptr);
}

}  // namespace
