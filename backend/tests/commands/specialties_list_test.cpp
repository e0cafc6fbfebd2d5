/*
 * Checks how a vault's list of specialties is read, validated and written back. Tests plant raw
 * text in `_meta/specialties.json` under the fixture's root, run a command by name through ok or
 * call, and then compare the JSON reply, the error or the bytes on disk. Two functions are also
 * called directly: parse_specialties_list for the rules of the format, and get_primary_specialty,
 * which gives a name even where the list command gives an error. The file is the state that passes
 * from one call to the next, so several refused saves are followed by a look at its bytes.
 */
#include <gtest/gtest.h>

#include "commands/specialties.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace sp = orvane::commands::specialties;

namespace {

class SpecialtyList : public VaultTest {
 protected:
  fs::path file() const { return root / "_meta" / "specialties.json"; }
  void write_list(std::string_view text) { spit(file(), text); }
  // Builds an entry with the camelCase keys. isPrimary is left out unless asked for, so a plain
  // entry covers the case where the key is missing rather than false.
  json entry(std::string name, bool episodes, bool primary = false) {
    json e{{"name", name}, {"icon", "X"}, {"hasEpisodes", episodes}, {"alwaysCreate", false}};
    if (primary) e["isPrimary"] = true;
    return e;
  }
};

TEST_F(SpecialtyList, DefaultsWithoutFileAndNothingCreated) {
  json list = ok("get_specialties_list");
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list[0]["name"], "Occupational Medicine");
  EXPECT_EQ(list[0]["isPrimary"], true);
  EXPECT_EQ(list[1]["name"], "Lab");
  EXPECT_EQ(list[1]["alwaysCreate"], true);
  EXPECT_FALSE(list[1].contains("isPrimary"));
  EXPECT_EQ(list[19]["name"], "Occupational Therapy");
  EXPECT_EQ(list[19]["icon"], "Wrench");
  int always = 0;
  for (const auto& s : list) always += s["alwaysCreate"].get<bool>() ? 1 : 0;
  EXPECT_EQ(always, 2);
  // Answering with the defaults must not write them: a read leaves the vault without a `_meta`
  // folder.
  EXPECT_FALSE(fs::exists(root / "_meta"));
  EXPECT_EQ(sp::get_primary_specialty(root), "Occupational Medicine");
}

// Marks in the file are kept, under either spelling of the key, and the first one gives the
// primary name. Without a mark, the entry named Occupational Medicine is marked whatever its
// hasEpisodes says, and failing that the first entry with episodes. A without episodes and B with
// them gives B; A alone leaves nothing marked, and the primary name falls back to Occupational
// Medicine.
TEST_F(SpecialtyList, PrimaryMarkingOfTheFileList) {
  struct Case {
    const char* label;
    std::string file;
    std::vector<std::string> marked;  // names that come back primary
    std::string primary;
  } cases[] = {
      {"empty", R"({"specialties": []})", {}, "Occupational Medicine"},
      {"fallback name marked whatever its episodes",
       R"({"specialties": [{"name":"Lab","hasEpisodes":true,"alwaysCreate":true},
                           {"name":"X","hasEpisodes":true,"alwaysCreate":false},
                           {"name":"Occupational Medicine","hasEpisodes":false,"alwaysCreate":false}]})",
       {"Occupational Medicine"},
       "Occupational Medicine"},
      {"first with episodes",
       R"({"specialties": [{"name":"A","hasEpisodes":false,"alwaysCreate":false},
                           {"name":"B","hasEpisodes":true,"alwaysCreate":false}]})",
       {"B"},
       "B"},
      {"none with episodes",
       R"({"specialties": [{"name":"A","hasEpisodes":false,"alwaysCreate":false}]})",
       {},
       "Occupational Medicine"},
      {"two marked, first wins",
       R"({"specialties": [{"name":"A","hasEpisodes":false,"alwaysCreate":false},
                           {"name":"B","hasEpisodes":true,"alwaysCreate":false,"isPrimary":true},
                           {"name":"C","hasEpisodes":true,"alwaysCreate":false,"is_primary":true}]})",
       {"B", "C"},
       "B"},
      {"fallback name compared exactly",
       R"({"specialties": [{"name":"occupational medicine","hasEpisodes":false,"alwaysCreate":false},
                           {"name":"Lab","hasEpisodes":true,"alwaysCreate":false}]})",
       {"Lab"},
       "Lab"},
      {"broken file", R"({"specialties": [{"name":"A","alwaysCreate":false}]})", {}, "Occupational Medicine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_list(c.file);
    // Asked directly, this reports no error: for the broken file, whose entry lacks hasEpisodes,
    // it falls back to Occupational Medicine although the command below gives a ParseError.
    EXPECT_EQ(sp::get_primary_specialty(root), c.primary);
    auto r = call("get_specialties_list");
    if (std::string(c.label) == "broken file") {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.value["type"], "ParseError");
      continue;
    }
    ASSERT_TRUE(r.ok) << r.value.dump();
    std::vector<std::string> marked;
    for (const auto& s : r.value)
      if (s.value("isPrimary", false)) marked.push_back(s["name"]);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(slurp(file()), c.file) << "a read never rewrites the file";
  }
}

// A known field may appear once, counting its alias as the same field, so hasEpisodes next to
// has_episodes is refused like name given twice. Unknown keys are looser: x given twice keeps the
// last value, and a `name` inside the value of x does not count as the entry's own name.
TEST_F(SpecialtyList, ReadingRulesOfTheFile) {
  struct Case {
    const char* label;
    const char* file;
    bool parses;
  } cases[] = {
      {"root is an array", R"([{"name":"A","hasEpisodes":true,"alwaysCreate":true}])", false},
      {"no specialties key", R"({"other": 1})", false},
      {"missing name", R"({"specialties":[{"hasEpisodes":true,"alwaysCreate":true}]})", false},
      {"text for a boolean", R"({"specialties":[{"name":"A","hasEpisodes":"yes","alwaysCreate":true}]})", false},
      {"number for a text", R"({"specialties":[{"name":7,"hasEpisodes":true,"alwaysCreate":true}]})", false},
      {"field and its alias", R"({"specialties":[{"name":"A","hasEpisodes":true,"has_episodes":true,"alwaysCreate":true}]})",
       false},
      {"field twice", R"({"specialties":[{"name":"A","name":"B","hasEpisodes":true,"alwaysCreate":true}]})", false},
      {"specialties twice", R"({"specialties":[],"specialties":[]})", false},
      {"further key twice keeps the last", R"({"specialties":[{"name":"A","x":1,"x":2,"hasEpisodes":true,"alwaysCreate":true}]})",
       true},
      {"same key in a further value", R"({"specialties":[{"name":"A","x":{"name":1},"hasEpisodes":true,"alwaysCreate":true}]})",
       true},
      {"aliases and null prompt", R"({"specialties":[{"name":"A","has_episodes":true,"always_create":false,"systemPrompt":null}]})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = sp::parse_specialties_list(c.file);
    EXPECT_EQ(r.has_value(), c.parses) << (r ? "" : r.error());
  }
  // has_episodes and always_create are aliases but system_prompt is not: it lands in extra as an
  // ordinary unknown key and leaves the system_prompt field unset. The missing icon becomes an
  // empty string, and x holds 2, the later of its two values.
  auto list = sp::parse_specialties_list(
      R"({"specialties":[{"name":"A","x":1,"x":2,"has_episodes":true,"always_create":false,"system_prompt":"p"}]})");
  ASSERT_TRUE(list);
  const auto& a = list->specialties.at(0);
  EXPECT_TRUE(a.has_episodes);
  EXPECT_EQ(a.icon, "");
  EXPECT_FALSE(a.system_prompt);
  EXPECT_EQ(a.extra.at("x"), 2);
  EXPECT_EQ(a.extra.at("system_prompt"), "p");
}

TEST_F(SpecialtyList, SaveRefusesAnythingButOnePrimaryWithEpisodes) {
  write_list(R"({"specialties": []})");
  std::vector<json> refused = {
      json::array(),
      json::array({entry("A", true)}),
      json::array({entry("A", true, true), entry("B", true, true)}),
      json::array({entry("A", false, true)}),
  };
  for (const auto& list : refused) {
    EXPECT_TRUE(is_error(call("save_specialties_list", {{"specialties", list}}), "ValidationError",
                         "Exactly one domain must be marked as primary and have episodes enabled"))
        << list.dump();
    EXPECT_EQ(slurp(file()), R"({"specialties": []})");
  }
  // The check comes before the vault path is looked at.
  EXPECT_TRUE(is_error(call("save_specialties_list", {{"specialties", json::array()}, {"vaultPath", "../x"}}),
                       "ValidationError", "Exactly one domain must be marked as primary and have episodes enabled"));
  // The rule counts entries that are both primary and have episodes. A is primary without episodes
  // and adds nothing, B adds one, so the list passes. The primary name is then the first marked
  // entry, A, whatever its episodes.
  ok("save_specialties_list", {{"specialties", json::array({entry("A", false, true), entry("B", true, true)})}});
  EXPECT_EQ(sp::get_primary_specialty(root), "A");
}

TEST_F(SpecialtyList, SaveWritesTheExactFormAndKeepsFurtherKeys) {
  write_list(R"({"zeta": [1, 2], "specialties": [], "alpha": {"b": 1, "a": 2}})");
  json given = json::array({
      {{"name", "Lab"},
       {"has_episodes", true},
       {"alwaysCreate", true},
       {"is_primary", true},
       {"starred", true},
       {"aaa", "x"},
       {"systemPrompt", ""}},
      {{"name", "Psy"}, {"hasEpisodes", false}, {"alwaysCreate", false}, {"isPrimary", false}, {"systemPrompt", nullptr}},
  });
  ok("save_specialties_list", {{"specialties", given}});
  // Known fields come first in a fixed order, under their camelCase names, then the further keys
  // sorted: aaa before starred although given the other way round. At the top level specialties
  // comes first, then alpha before zeta, while the inside of alpha keeps b before a. An empty
  // systemPrompt is written, but a null one and a false isPrimary are left out. A missing icon is
  // written as an empty string.
  EXPECT_EQ(slurp(file()),
            "{\n"
            "  \"specialties\": [\n"
            "    {\n"
            "      \"name\": \"Lab\",\n"
            "      \"icon\": \"\",\n"
            "      \"hasEpisodes\": true,\n"
            "      \"alwaysCreate\": true,\n"
            "      \"systemPrompt\": \"\",\n"
            "      \"isPrimary\": true,\n"
            "      \"aaa\": \"x\",\n"
            "      \"starred\": true\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"Psy\",\n"
            "      \"icon\": \"\",\n"
            "      \"hasEpisodes\": false,\n"
            "      \"alwaysCreate\": false\n"
            "    }\n"
            "  ],\n"
            "  \"alpha\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": 2\n"
            "  },\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    2\n"
            "  ]\n"
            "}");
  json read = ok("get_specialties_list");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]["starred"], true);
  EXPECT_EQ(read[0]["systemPrompt"], "");
  EXPECT_FALSE(read.dump().contains("zeta")) << "the list's further keys stay in the file";
  // The list must be the sole entry in the folder, so a save may leave no temporary file behind.
  for (const auto& e : fs::directory_iterator(root / "_meta")) EXPECT_EQ(e.path().filename(), "specialties.json");

  // An old file that does not parse is replaced, its further keys gone.
  write_list("{ not json");
  ok("save_specialties_list", {{"specialties", json::array({entry("A", true, true)})}});
  EXPECT_FALSE(slurp(file()).contains("zeta"));
  EXPECT_EQ(sp::get_primary_specialty(root), "A");
}

TEST_F(SpecialtyList, SaveCreatesTheMetaFolderAndRefusesBadEntries) {
  fs::path vault = root / "new" / "vault";
  ok("save_specialties_list", {{"specialties", json::array({entry("A", true, true)})}, {"vaultPath", vault.string()}});
  EXPECT_EQ(sp::get_primary_specialty(vault), "A");
  // A string in place of the array, a missing hasEpisodes and a number for a boolean fail while
  // the arguments are being read, so they give the invalid-arguments error and not the
  // ValidationError of the primary rule.
  for (json bad : {json("x"), json::array({{{"name", "A"}, {"alwaysCreate", true}}}),
                   json::array({{{"name", "A"}, {"hasEpisodes", 1}, {"alwaysCreate", true}}})})
    EXPECT_TRUE(is_invalid_args(call("save_specialties_list", {{"specialties", bad}}))) << bad.dump();
  EXPECT_TRUE(is_invalid_args(call("save_specialties_list", json::object())));
}

TEST_F(SpecialtyList, SaveRefusesANameNoFolderCanCarry) {
  write_list(R"({"specialties": []})");
  struct Case {
    std::string name;
    std::string message;
  };
  for (const auto& [name, message] : std::vector<Case>{
           {"", "Specialty name cannot be empty"},
           {"Sub/Dir", "Specialty name contains invalid path characters"},
           {"Sub\\Dir", "Specialty name contains invalid path characters"},
           {"..", "Specialty name contains invalid path characters"},
           {"Tab\there", "Specialty name contains invalid path characters"},
           {"_meta", "Specialty name must not start with '_'"},
       }) {
    // A satisfies the primary rule, so the second entry's name is the one thing left to refuse.
    json list = json::array({entry("A", true, true), entry(name, true)});
    EXPECT_TRUE(is_error(call("save_specialties_list", {{"specialties", list}}), "ValidationError", message)) << name;
    EXPECT_EQ(slurp(file()), R"({"specialties": []})") << name;
  }
  // Names a folder can carry pass as they are, untrimmed.
  ok("save_specialties_list", {{"specialties", json::array({entry("A", true, true), entry(" Arbeid & Zorg: 2e lijn ", true),
                                                            entry(".hidden", true)})}});
  EXPECT_EQ(ok("get_specialties_list")[1]["name"], " Arbeid & Zorg: 2e lijn ");
}

TEST_F(SpecialtyList, AnUnreadableFileIsAnErrorNotTheDefaults) {
  // A folder at the file's path makes the path exist while reading it as a file fails, which is
  // different from the file being absent.
  fs::create_directories(file());
  auto r = call("get_specialties_list");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value["type"], "FileReadError") << r.value.dump();
  EXPECT_EQ(sp::get_primary_specialty(root), "Occupational Medicine");
  fs::create_directories(root / "Jan");
  // Creating a folder checks the name against the list, and Lab is among the defaults, so this
  // error shows that the defaults do not stand in for a list that cannot be read.
  EXPECT_EQ(call("create_specialty_folder", {{"patient", "Jan"}, {"specialtyName", "Lab"}}).value["type"],
            "FileReadError");
}

TEST_F(SpecialtyList, DefaultVaultAndRefusedVaultPath) {
  app.state().default_vault = root;
  // A null vaultPath on save and an empty one on read both mean the default vault. The size of 1
  // instead of the 20 defaults shows that the read found what the save wrote.
  ok("save_specialties_list", {{"specialties", json::array({entry("A", true, true)})}, {"vaultPath", nullptr}});
  EXPECT_EQ(ok("get_specialties_list", {{"vaultPath", ""}}).size(), 1u);
  EXPECT_TRUE(is_error(call("get_specialties_list", {{"vaultPath", "a/../b"}}), "ValidationError",
                       "Vault path must not contain '..' components"));
}

}  // namespace
