// The vault index: persons, their record summary, cases and the tree of
// specialties, episodes and file names.
#include <set>

#include <gtest/gtest.h>

#include "error.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using nlohmann::json;

namespace {

// Builds small vaults on disk and checks the index the store derives from them, mostly as dumped
// JSON text. Comparing whole dumps works because the JSON library keeps object keys sorted, so the
// order does not depend on how the disk lists its folders. A person's entry joins data from the
// record file, the case files and the folder tree. The search text is made of the record's values
// in key order, each followed by a space, which is why it ends in one. The last test checks that
// the directly produced text equals the parsed and re-rendered document.
TEST(VaultIndex, TheWorkedExampleAsExactJson) {
  Vault v;
  const std::string ep = "Doe (1980-01-01)/Occupational Medicine/2024-03 Back pain";
  v.put("Doe (1980-01-01)/person.md",
        "---\nname: Doe\nage: 40\ncompanies:\n- name: Acme\n  active: true\n---\n\nNotes are not searched.\n");
  v.put(ep + "/Reports/202403051430 Consultation.md", report("type: consultation\n"));
  v.put(ep + "/Recordings/202403051430 Consultation.webm", "audio");
  v.put(ep + "/episode.md", "---\nfirst_sick_day_date: ''\n---\n\n");
  EXPECT_EQ(v.store.get_vault_index().value().dump(),
            R"j({"Doe (1980-01-01)":{"cases":[],"companies":["Acme"],"searchText":"40 Acme Doe ",)j"
            R"j("specialties":{"Occupational Medicine":{"episodes":{"2024-03 Back pain":)j"
            R"j({"files":["202403051430 Consultation.md"],"recordings":["202403051430 Consultation.webm"]}},)j"
            R"j("type":"episodes"}}}})j");
}

TEST(VaultIndex, PersonRecords) {
  Vault v;
  // Folders such as _meta and files at the top level are no persons, but a folder that starts with
  // a dot is.
  v.mkdir("_meta/companies");
  v.mkdir(".dot");
  v.put("root-file.md", "x");
  v.mkdir("NoRecord/_cases");
  // A person.md that does not parse still wins over the JSON file beside it, so the search text
  // stays empty and the name Legacy does not appear.
  v.put("Broken/person.md", "---\nname: [broken\n---\n");
  v.put("Broken/person.json", R"({"name": "Legacy"})");
  v.put("Old/patient.json", R"({"name": "Patient file"})");
  // person.json takes precedence over patient.json. Its is_private is text and not a boolean, so
  // it is searchable but does not mark the person as private.
  v.put("Both/person.json", R"({"name": "Person file", "is_private": "true"})");
  v.put("Both/patient.json", R"({"name": "Patient file"})");
  // Only companies with a name are listed, and 7 stays a number. The search text takes in every
  // entry of the list, named or not, but leaves out booleans and nulls.
  v.put("Private/person.md",
        "---\nis_private: true\nappointment_datetime: ''\nscore: 40.0\nnothing: ~\nflag: false\n"
        "companies:\n- name: A\n- just text\n- other: x\n- name: 7\n---\n");
  json index = v.store.get_vault_index().value();
  std::vector<std::string> persons;
  for (auto& [k, _] : index.items()) persons.push_back(k);
  EXPECT_EQ(persons, (std::vector<std::string>{".dot", "Both", "Broken", "NoRecord", "Old", "Private"}));
  EXPECT_EQ(index["NoRecord"].dump(), R"({"cases":[],"companies":[],"searchText":"","specialties":{}})");
  EXPECT_EQ(index["Broken"]["searchText"], "");
  EXPECT_EQ(index["Old"]["searchText"], "Patient file ");
  EXPECT_EQ(index["Both"]["searchText"], "true Person file ");
  EXPECT_FALSE(index["Both"].contains("is_private"));
  EXPECT_EQ(index["Private"]["is_private"], true);
  EXPECT_EQ(index["Private"]["appointment_datetime"], "");
  EXPECT_EQ(index["Private"]["companies"].dump(), R"(["A",7])");
  EXPECT_EQ(index["Private"]["searchText"], " A just text x 7 40.0 ");  // the empty text counts too
}

// A case body that is not blank replaces the notes with its trimmed text; in c1 the body is only
// white space, so the notes survive.
TEST(VaultIndex, Cases) {
  Vault v;
  v.put("P/_cases/c1.md", "---\nid: c1\nnotes: kept\n---\n\n  \n");
  v.put("P/_cases/c2.md", "---\nid: c2\nnotes: replaced\n---\n\n  word \n");
  // Cases differ from persons here: when c3.md does not parse, c3.json steps in. c1.json is
  // ignored because c1.md is readable, and bad.json is dropped without failing the index.
  v.put("P/_cases/c3.md", "---\nid: [broken\n---\n");
  v.put("P/_cases/c3.json", R"({"id": "c3 from json"})");
  v.put("P/_cases/c1.json", R"({"id": "c1 from json"})");
  v.put("P/_cases/bad.json", "{");
  json cases = v.store.get_vault_index().value()["P"]["cases"];
  ASSERT_EQ(cases.size(), 3u);
  std::map<std::string, json> by_id;
  for (auto& c : cases) by_id[c["id"]] = c;
  EXPECT_EQ(by_id["c1"]["notes"], "kept");
  EXPECT_EQ(by_id["c2"]["notes"], "word");
  EXPECT_TRUE(by_id.count("c3 from json"));
  EXPECT_EQ(cases[2]["id"], "c3 from json");  // .md cases first
}

// An episode with nothing to show is an empty list; otherwise it is an object holding only the
// groups that exist. Hidden files, names with a leading underscore, the episode's own metadata and
// unknown subfolders are left out.
TEST(VaultIndex, EpisodeShapes) {
  Vault v;
  const std::string s = "P/OM/";
  v.mkdir(s + "Empty");
  v.mkdir(s + "OnlyConsultation/Consultation_2024-01-01");
  v.put(s + "Mixed/Consultation_2024-02-01/b.txt", "x");
  v.put(s + "Mixed/Consultation_2024-02-01/a.txt", "x");
  v.put(s + "Mixed/Consultation_2024-02-01/.hidden", "x");
  v.put(s + "Mixed/consultation_lower/x.txt", "x");
  v.put(s + "Mixed/Reports/2024-01 a.md", "x");
  v.put(s + "Mixed/Reports/2024-02 b.md", "x");
  // The same name is in Reports too, and the merged list shows it once. That list runs in
  // descending order, while consultation files run in ascending order.
  v.put(s + "Mixed/Files/2024-01 a.md", "x");
  v.put(s + "Mixed/Files/.tmp", "x");
  v.put(s + "Mixed/Recordings/_partial.webm", "x");
  v.put(s + "Mixed/recordings/r.webm", "x");
  v.put(s + "Mixed/episode.md", "x");
  v.put(s + "Mixed/episode_metadata.json", "x");
  v.put(s + "Mixed/_private.txt", "x");
  v.put(s + "Mixed/.hidden", "x");
  v.put(s + "Mixed/own.pdf", "x");
  v.put(s + "Mixed/Other/deep.md", "x");
  // Files lying directly in the specialty appear under the key Legacy, and the content of a real
  // folder with that name does not show.
  v.mkdir(s + "Legacy/ignored");
  v.put(s + "loose-b.pdf", "x");
  v.put(s + "loose-a.pdf", "x");
  v.put(s + ".loose", "x");
  json episodes = v.store.get_vault_index().value()["P"]["specialties"]["OM"]["episodes"];
  EXPECT_EQ(episodes.dump(),
            R"({"Empty":[],"Legacy":["loose-a.pdf","loose-b.pdf"],)"
            R"("Mixed":{"consultations":{"Consultation_2024-02-01":["a.txt","b.txt"]},)"
            R"("files":["own.pdf","2024-02 b.md","2024-01 a.md"],"recordings":["r.webm"]},)"
            R"("OnlyConsultation":{"consultations":{"Consultation_2024-01-01":[]}}})");
}

// Nested objects are walked in key order as well, so y under a comes before 1 under z. List items
// keep their own order.
TEST(VaultIndex, SearchStringsOfAValue) {
  std::string out;
  modules::reports::collect_search_strings(
      json::parse(R"({"name": "N", "age": 40, "f": 40.5, "n": null, "b": true, "l": ["x", {"z": 1, "a": "y"}]})"),
      out);
  EXPECT_EQ(out, "40 40.5 x y 1 N ");  // keys: age b f l n name
}

// More persons than one walk's batch, with names that sort and escape in
// every way: the reply's text is the sorted document's own text.
TEST(VaultIndex, TextOfAManyPersonVaultIsTheSortedDocumentsText) {
  Vault v;
  std::set<std::string> expected;
  for (int i = 0; i < 700; ++i) {
    // 7919 and 1000 share no factor, so the 700 numbers are all different and come in scattered
    // order: 0, 919, 838. The two spellings of the first word test sorting by byte.
    std::string name = (i % 3 ? "Person " : "person ") + std::to_string(i * 7919 % 1000);
    if (i % 50 == 0) name += " \"quoted\" \\ back";
    if (i % 70 == 0) name = "Zoë " + std::to_string(i);
    expected.insert(name);
    v.put(name + "/person.md", "---\nname: " + std::to_string(i) + "\nscore: 1.5\n---\n");
    if (i % 4 == 0) v.put(name + "/OM/E1/Reports/r" + std::to_string(i) + ".md", report("type: x\n"));
    if (i % 5 == 0) v.put(name + "/OM/E1/Consultation_1/n.md", "x");
    // The control character has to be escaped in the JSON text.
    if (i % 6 == 0) v.put(name + "/_cases/c.md", "---\nid: c\n---\n\nnote \x01\n");
  }
  v.mkdir("_meta");
  v.put("loose file.md", "x");
  // Names that are not UTF-8 are left out: no command could address them.
  v.mkdir("Same \xff");
  v.mkdir("Same \xfe");

  std::string text = v.store.get_vault_index_text().value();
  json index = json::parse(text);
  // Parsing sorts the keys and merges duplicates, so the texts agree only if the store already
  // wrote them sorted, unique and escaped in the same way.
  EXPECT_EQ(text, json_text(index));
  std::set<std::string> got;
  for (auto& [k, _] : index.items()) got.insert(k);
  EXPECT_EQ(got, expected);
  // Number 0 is divisible by 4, 5 and 6, so this person has a report, a consultation and a case.
  EXPECT_EQ(index["Zoë 0"]["specialties"]["OM"]["episodes"]["E1"].dump(),
            R"({"consultations":{"Consultation_1":["n.md"]},"files":["r0.md"]})");
}

}  // namespace
