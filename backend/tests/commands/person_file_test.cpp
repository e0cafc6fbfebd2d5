// The person file with its legacy conversion, folder names, the default
// specialty folders and the orders of person lists.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "commands/persons.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;
using namespace orvane::commands::persons;

namespace {

class PersonFile : public VaultTest {
 protected:
  Result<std::optional<PersonMetadata>> read(std::string_view folder = "P") {
    return read_person_metadata(root, folder);
  }
  PersonMetadata read_ok(std::string_view folder = "P") {
    auto r = read(folder);
    EXPECT_TRUE(r && *r) << (r ? "no record" : r.error().display());
    return r && *r ? **r : PersonMetadata{};
  }
  static PersonMetadata person(std::optional<std::string> notes = std::nullopt) {
    PersonMetadata p;
    p.name = "A";
    p.notes = std::move(notes);
    return p;
  }
};

TEST_F(PersonFile, NotesTravelAsTheBody) {
  struct {
    std::optional<std::string> notes;
    const char* body;
  } written[] = {{"a", "a\n"}, {"a\n", "a\n"}, {"a\n\n", "a\n\n"}, {"", ""}, {std::nullopt, ""}};
  for (const auto& w : written) {
    ASSERT_TRUE(write_person_metadata(root, "P", person(w.notes)));
    std::string text = slurp(root / "P" / "person.md");
    EXPECT_TRUE(text.ends_with("---\n\n" + std::string(w.body))) << text;
    EXPECT_EQ(text.find("notes:"), std::string::npos);
  }
  struct {
    const char* body;
    std::optional<std::string> notes;
  } read_back[] = {{"a\n\n\n", "a"}, {"\n", std::nullopt}, {"", std::nullopt}, {"a\r\n", "a\r"}, {"  ", "  "}};
  for (const auto& r : read_back) {
    spit(root / "P" / "person.md", "---\nname: A\ndate_of_birth: x\nnotes: x\n---\n\n" + std::string(r.body));
    EXPECT_EQ(read_ok().notes, r.notes) << r.body;
  }
}

TEST_F(PersonFile, WritesTheDeclaredKeysThenTheExtraOnes) {
  PersonMetadata p = person();
  p.extra["zeta"] = modules::frontmatter::Node::unsigned_int(1);
  p.extra["alpha"] = modules::frontmatter::Node::text("x");
  ASSERT_TRUE(write_person_metadata(root / "new vault", "P", p));
  EXPECT_EQ(slurp(root / "new vault" / "P" / "person.md"),
            "---\nperson_id: \"\"\nname: A\ndate_of_birth: \"\"\ncompanies: []\nperson_roles:\n- client\n"
            "created_at: 0\nalpha: x\nzeta: 1\n---\n\n");
  auto back = read_person_metadata(root / "new vault", "P");
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, p);
}

TEST_F(PersonFile, BrokenFilesAreErrorsAndStayAsTheyAre) {
  spit(root / "P" / "person.json", R"({"name":"J","date_of_birth":"x"})");
  struct {
    const char* text;
    const char* type;
  } cases[] = {
      {"name: A\n", "FrontmatterMissing"},
      {"---\nname: A\n", "FrontmatterMissing"},
      {"---\nname: [\n---\n", "FrontmatterInvalidYaml"},
      {"---\ndate_of_birth: x\n---\n", "FrontmatterInvalidYaml"},
      {"---\nname: A\ndate_of_birth: x\n---\n\xff", "FileReadError"},
  };
  for (const auto& c : cases) {
    spit(root / "P" / "person.md", c.text);
    auto r = read();
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().type_name(), c.type) << c.text;
    EXPECT_EQ(slurp(root / "P" / "person.md"), c.text);
  }
  EXPECT_TRUE(fs::exists(root / "P" / "person.json"));
}

TEST_F(PersonFile, LegacyFilesAreConvertedOnce) {
  // patient.json beside person.json is never read; person.json wins.
  spit(root / "P" / "patient.json", "not json");
  spit(root / "P" / "person.json",
       R"({"name":"J","date_of_birth":"1980-02-03","profession":"Nurse","job_title":"",)"
       R"("companies":[{"name":"A","active":false}],"linked_organizations":["A","B","A","b"],"notes":"n\n\n"})");
  auto first = read_ok();
  EXPECT_EQ(first.job_title, "Nurse");
  EXPECT_FALSE(first.extra.contains("profession"));
  ASSERT_EQ(first.companies.size(), 3u);
  EXPECT_FALSE(first.companies[0].active);
  EXPECT_EQ(first.companies[1].name, "B");
  EXPECT_EQ(first.companies[2].name, "b");
  EXPECT_EQ(first.companies[2].relationship, "professional");
  EXPECT_TRUE(first.linked_organizations.empty());
  EXPECT_FALSE(fs::exists(root / "P" / "person.json"));
  EXPECT_FALSE(fs::exists(root / "P" / "patient.json"));
  auto second = read_ok();
  EXPECT_EQ(second.notes, "n");
  second.notes = first.notes;
  EXPECT_EQ(second, first);
}

TEST_F(PersonFile, ProfessionRules) {
  struct {
    const char* json;
    std::optional<std::string> job_title;
  } cases[] = {
      {R"({"name":"J","date_of_birth":"","profession":"Nurse"})", "Nurse"},
      {R"({"name":"J","date_of_birth":"","profession":"Nurse","job_title":null})", "Nurse"},
      {R"({"name":"J","date_of_birth":"","profession":"Nurse","job_title":"Welder"})", "Welder"},
      {R"({"name":"J","date_of_birth":"","profession":""})", std::nullopt},
      {R"({"name":"J","date_of_birth":"","profession":42})", std::nullopt},
  };
  for (const auto& c : cases) {
    spit(root / "P" / "patient.json", c.json);
    auto p = read_ok();
    EXPECT_EQ(p.job_title, c.job_title) << c.json;
    EXPECT_TRUE(p.extra.empty()) << c.json;
    EXPECT_TRUE(fs::exists(root / "P" / "person.md"));
    fs::remove(root / "P" / "person.md");
  }
}

TEST_F(PersonFile, LegacyFailuresLeaveTheJsonForTheNextRead) {
  struct {
    const char* json;
    const char* message;
  } cases[] = {
      {"{", "[json.exception.parse_error"},
      {"[]", "invalid type: sequence, expected struct PersonMetadata"},
      {R"({"name":"J"})", "missing field `date_of_birth`"},
      {R"({"name":"J","name":"K","date_of_birth":""})", "duplicate field `name`"},
  };
  for (const auto& c : cases) {
    spit(root / "P" / "patient.json", c.json);
    auto r = read();
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().type_name(), "ParseError");
    EXPECT_TRUE(r.error().text().starts_with(c.message)) << r.error().text();
    EXPECT_EQ(slurp(root / "P" / "person.json"), c.json);
    fs::remove(root / "P" / "person.json");
  }
  auto none = read("nobody");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(root / "nobody"));
}

TEST_F(PersonFile, DeepOrExpandingYamlIsAParseErrorWithinBoundedMemory) {
  std::string deep = "---\nname: A\ndate_of_birth: x\nk: " + std::string(200, '[') + std::string(200, ']') + "\n---\n";
  spit(root / "Deep" / "person.md", deep);
  auto r = read("Deep");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().type_name(), "FrontmatterInvalidYaml");

  // Ten levels of ten aliases each would be 10^10 nodes.
  std::string bomb = "---\nname: A\ndate_of_birth: x\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 10; ++i) {
    std::string p = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + p;
    for (int k = 1; k < 10; ++k) bomb += ", " + p;
    bomb += "]\n";
  }
  spit(root / "Bomb" / "person.md", bomb + "---\n");
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  r = read("Bomb");
  getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().type_name(), "FrontmatterInvalidYaml");
  EXPECT_NE(r.error().text().find("aliases expand beyond"), std::string::npos) << r.error().text();
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB";
}

TEST(PersonFolderNames, FollowTheTable) {
  struct {
    const char* name;
    const char* extra;
    const char* folder;
  } formats[] = {
      {"Alex Example", "1980-01-01", "Alex Example (1980-01-01)"},
      {"  Alex Example ", "  1980-01-01 ", "Alex Example (1980-01-01)"},
      {"Alex Example", "   ", "Alex Example"},
      {"", "1980-01-01", " (1980-01-01)"},
      {"\xc2\xa0" "Ann\xe3\x80\x80", "\t1\n", "Ann (1)"},
  };
  for (const auto& f : formats) EXPECT_EQ(format_person_folder_name(f.name, f.extra), f.folder);
  struct {
    const char* folder;
    const char* name;
    const char* extra;
  } parses[] = {
      {"Alex Example (1980-01-01)", "Alex Example", "1980-01-01"},
      {"Alex Example ( 1980-01-01 )", "Alex Example", "1980-01-01"},
      {"Alex (Al) Example (1980-01-01)", "Alex (Al) Example", "1980-01-01"},
      {"Alex Example ()", "Alex Example", ""},
      {"Alex Example (1980-01-01) ", "Alex Example (1980-01-01) ", ""},
      {"  Alex  ", "  Alex  ", ""},
      {"Alex (1980", "Alex (1980", ""},
      {"A (B)C)", "A", "B)C"},
      {"Private 2024-05-01 1430", "Private 2024-05-01 1430", ""},
  };
  for (const auto& p : parses)
    EXPECT_EQ(parse_person_folder_name(p.folder), (std::pair<std::string, std::string>(p.name, p.extra))) << p.folder;
  struct {
    const char* appointment;
    const char* folder;
  } privates[] = {
      {"2024-05-01T14:30", "Private 2024-05-01 1430"},
      {"2024-05-01 09:05:33", "Private 2024-05-01 0905"},
      {"2024-05-01T14:30:00+02:00", "Private 2024-05-01 1430"},
      {"2024-05-01T9:5", "Private 2024-05-01 95"},
      {"2024-05-01 14h", "Private 2024-05-01 14"},
      {"2024-05-01", "Private 2024-05-01"},
      {"  2024-05-01T  ", "Private 2024-05-01"},
      {"2024-05-01  14:30", "Private 2024-05-01 1430"},
      {"2024-05-01t14:30", "Private 2024-05-01t14:30"},
      {"Tuesday 10:00", "Private  1000"},
      {"2024-05-01\t14:30", "Private 2024-05-01\t14:30"},
      {"2024-05-01T\xd9\xa1\xd9\xa2", "Private 2024-05-01"},
  };
  for (const auto& p : privates) EXPECT_EQ(format_private_folder_name(p.appointment), p.folder) << p.appointment;
}

TEST(PersonListOrders, LowerCasedBytesThenProfessionalsFirst) {
  std::vector<std::string> names{"bob (1990-02-03)", "Zoë", "Anna", " Zed", "Émile", "anna", "Ann",
                                 "ANNA", "Bob (1990-02-03)", "bob (1980-01-01)"};
  sort_by_name(names);
  EXPECT_EQ(names, (std::vector<std::string>{" Zed", "Ann", "Anna", "anna", "ANNA", "bob (1980-01-01)",
                                             "bob (1990-02-03)", "Bob (1990-02-03)", "Zoë", "Émile"}));
  auto summary = [](const char* name, std::optional<std::string> type) {
    ProfessionalSummary s;
    s.name = name;
    s.professional_type = std::move(type);
    return s;
  };
  std::vector<ProfessionalSummary> list{summary("bram", std::nullopt), summary("Émile", "GP"),
                                        summary("Anna", std::nullopt), summary("zed", "")};
  sort_professionals_first(list);
  std::vector<std::string> order;
  for (const auto& s : list) order.push_back(s.name);
  EXPECT_EQ(order, (std::vector<std::string>{"zed", "Émile", "Anna", "bram"}));
}

class DefaultSpecialtyFolders : public VaultTest {
 protected:
  Status create(const char* folder = "P") {
    return create_default_specialty_folders(root, *modules::vault::PersonAddress::from_args(folder));
  }
  std::vector<std::string> folders(const char* folder = "P") {
    std::vector<std::string> out;
    if (fs::exists(root / folder))
      for (const auto& e : fs::directory_iterator(root / folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void list(const char* json_text) { spit(root / "_meta" / "specialties.json", json_text); }
};

TEST_F(DefaultSpecialtyFolders, FollowTheVaultsList) {
  ASSERT_TRUE(create());
  EXPECT_EQ(folders(), (std::vector<std::string>{"Lab", "Occupational Medicine"}));

  list(R"({"specialties":[{"name":"Lab","hasEpisodes":true,"alwaysCreate":false}]})");
  ASSERT_TRUE(create("Q"));
  EXPECT_FALSE(fs::exists(root / "Q"));

  list("{");
  auto broken = create("Q");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().type_name(), "ParseError");

  list(R"({"specialties":[{"name":"A","hasEpisodes":true,"alwaysCreate":true},)"
       R"({"name":"../x","hasEpisodes":true,"alwaysCreate":true},{"name":"B","hasEpisodes":true,"alwaysCreate":true}]})");
  auto bad = create("Q");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Validation error: Specialty contains invalid path characters");
  EXPECT_EQ(folders("Q"), std::vector<std::string>{"A"});
  EXPECT_FALSE(fs::exists(root / "x"));
}

}  // namespace
