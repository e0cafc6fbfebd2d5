/*
 * Runs the case commands create_case, get_cases, update_case and delete_case against a vault
 * folder on disk. A test calls a command by name, then compares the JSON answer with the files
 * under root/Jan/_cases. Input that the commands themselves would not produce, such as broken or
 * legacy files, is written straight to disk first. The episode and case_of helpers cover the other
 * side of a case: the episode.md files whose case_id points at it. One test swaps the shared
 * rename hook of the front matter module and has to put it back before later writes can work.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/reports/storage.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace cs = orvane::commands::cases;

namespace {

// Each test starts with an empty patient folder Jan, because create_case answers FileNotFound when
// the patient has no folder.
class Cases : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    fs::create_directories(root / "Jan");
  }
  fs::path cases_dir() const { return root / "Jan" / "_cases"; }
  // Null notes leave the key out of the arguments altogether, while an empty string is sent as it
  // is, so the two can be tested as separate inputs.
  json create(const std::string& label, json notes = nullptr) {
    json args{{"patient", "Jan"}, {"label", label}};
    if (!notes.is_null()) args["notes"] = notes;
    return ok("create_case", args);
  }
  json cases() { return ok("get_cases", {{"patient", "Jan"}}); }
  // Without a case_id the key is left out rather than written as null. The extra text goes in just
  // before the closing fence, so it has to be whole YAML lines ending in a newline. The fixed
  // updated_at of 2 lets a test see whether a command rewrote the episode.
  void episode(const std::string& specialty, const std::string& name, std::optional<std::string> case_id,
               const std::string& extra = "") {
    std::string text = "---\nfirst_sick_day_date: ''\nis_preventative: false\npatient_info: info\n";
    if (case_id) text += "case_id: " + *case_id + "\n";
    text += "created_at: 1\nupdated_at: 2\n" + extra + "---\n\n";
    spit(root / "Jan" / specialty / name / "episode.md", text);
  }
  // Both the read and the record inside it must be there. If not, the helper records a failure and
  // answers nullopt, which is also the answer for an unlinked episode; the recorded failure is
  // what tells the two apart.
  std::optional<std::string> case_of(const std::string& specialty, const std::string& name) {
    auto m = modules::reports::read_episode_metadata_opt(root / "Jan" / specialty / name);
    EXPECT_TRUE(m && *m);
    return m && *m ? (*m)->case_id : std::nullopt;
  }
};

TEST_F(Cases, CreateWritesTheFileAndGetListsIt) {
  EXPECT_EQ(cases(), json::array());
  EXPECT_FALSE(fs::exists(cases_dir())) << "readers never create the folder";
  // A colon followed by a space would read as a mapping in plain YAML, so this label forces the
  // writer to quote it.
  json c = create("Knee: left", "Notes");
  std::string id = c["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("case_[0-9a-f]{8}"))) << id;
  EXPECT_EQ(c["label"], "Knee: left");
  EXPECT_EQ(c["createdAt"], c["updatedAt"]);
  EXPECT_EQ(c["notes"], "Notes");
  // Pins the exact bytes: key order, the blank line after the closing fence and the newline added
  // to the notes. The times come from the answer because they depend on the clock.
  EXPECT_EQ(slurp(cases_dir() / (id + ".md")),
            "---\nid: " + id + "\nlabel: \"Knee: left\"\ncreatedAt: " + c["createdAt"].dump() +
                "\nupdatedAt: " + c["updatedAt"].dump() + "\n---\n\nNotes\n");
  EXPECT_EQ(cases(), json::array({c}));
  EXPECT_TRUE(is_error(call("create_case", {{"patient", "Piet"}, {"label", "x"}}), "FileNotFound",
                       "Patient folder 'Piet' not found"));
  // The refused call must not create the missing patient's folder as a side effect.
  EXPECT_FALSE(fs::exists(root / "Piet"));
  EXPECT_TRUE(is_error(call("get_cases", {{"patient", "a/b"}}), "ValidationError",
                       "Patient name contains invalid path characters"));
}

// Follows notes from the argument to the file and back. A final newline is added just when there
// is none: "plain" gains one, "two\n\n" stays as it is. Reading strips trailing newlines but not a
// carriage return, so "a\r\n" comes back as "a\r". Empty notes give an empty body and no notes
// key.
TEST_F(Cases, NotesBody) {
  struct Case {
    json notes;
    const char* file_end;
    json returned;  // what get_cases gives back; null: no key
  } cases_[] = {
      {nullptr, "---\n\n", nullptr},
      {"", "---\n\n", nullptr},
      {"two\n\n", "---\n\ntwo\n\n", "two"},
      {"plain", "---\n\nplain\n", "plain"},
      {"a\r\n", "---\n\na\r\n", "a\r"},
  };
  for (const auto& c : cases_) {
    SCOPED_TRACE(c.notes.dump());
    // Clears the case of the round before, so that the first listed record is the one just made.
    fs::remove_all(cases_dir());
    json made = create("L", c.notes);
    EXPECT_TRUE(slurp(cases_dir() / (made["id"].get<std::string>() + ".md")).ends_with(c.file_end));
    json listed = cases().at(0);
    if (c.returned.is_null()) EXPECT_FALSE(listed.contains("notes"));
    else EXPECT_EQ(listed["notes"], c.returned);
  }
}

TEST_F(Cases, UpdateAppliesLabelAndNotes) {
  std::string id = create("Old", "keep")["id"];
  // Merges the given keys over the two required ones, so each call below shows just the fields it
  // changes.
  auto update = [&](json extra) {
    json a{{"patient", "Jan"}, {"caseId", id}};
    a.update(extra);
    return ok("update_case", a);
  };
  // A null label is accepted, and notes that are not mentioned keep their stored text.
  EXPECT_EQ(update({{"label", nullptr}})["notes"], "keep");
  // The two fields treat blank text differently: an empty label is stored, blank notes are
  // removed.
  json emptied = update({{"label", ""}, {"notes", "   "}});
  EXPECT_EQ(emptied["label"], "");
  EXPECT_FALSE(emptied.contains("notes"));
  // Spaces around real text survive, so blankness is tested without trimming what is stored.
  EXPECT_EQ(update({{"notes", " spaced "}})["notes"], " spaced ");
  EXPECT_EQ(cases().at(0)["notes"], " spaced ");
  EXPECT_TRUE(is_error(call("update_case", {{"patient", "Jan"}, {"caseId", "case_00000000"}}), "FileNotFound",
                       "Case 'case_00000000' not found for patient 'Jan'"));
  // The id becomes part of a file name, so ".." is refused as invalid instead of being looked up
  // and reported as not found.
  EXPECT_TRUE(is_error(call("update_case", {{"patient", "Jan"}, {"caseId", ".."}}), "ValidationError",
                       "Case ID contains invalid path characters"));
}

TEST_F(Cases, FurtherKeysAliasesAndBrokenFiles) {
  // Three files: one valid with snake_case times and unknown keys, one without a label, and one
  // that gives the creation time under both spellings. Only the first can be listed.
  spit(cases_dir() / "case_aaaaaaaa.md",
       "---\nzeta: [1, 2]\nid: case_aaaaaaaa\nlabel: A\ncreated_at: 5\nupdated_at: 6\nalpha: {k: v}\n---\n\nN\n");
  spit(cases_dir() / "case_bbbbbbbb.md", "---\nid: case_bbbbbbbb\ncreatedAt: 9\nupdatedAt: 9\n---\n\n");
  spit(cases_dir() / "case_cccccccc.md",
       "---\nid: case_cccccccc\nlabel: C\ncreatedAt: 1\ncreated_at: 2\nupdatedAt: 3\n---\n\n");
  const std::string missing_label = slurp(cases_dir() / "case_bbbbbbbb.md");
  json listed = cases();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["createdAt"], 5);
  EXPECT_EQ(listed[0]["zeta"], json::array({1, 2}));
  // Skipping a broken file must leave its bytes alone.
  EXPECT_EQ(slurp(cases_dir() / "case_bbbbbbbb.md"), missing_label);

  json updated = ok("update_case", {{"patient", "Jan"}, {"caseId", "case_aaaaaaaa"}, {"label", "A2"}});
  EXPECT_EQ(updated["alpha"]["k"], "v");
  std::string text = slurp(cases_dir() / "case_aaaaaaaa.md");
  // The rewrite turns the snake_case keys into camelCase and keeps the creation time of 5. The
  // unknown keys follow the known ones in alphabetical order, although zeta came first in the
  // file.
  EXPECT_TRUE(text.starts_with("---\nid: case_aaaaaaaa\nlabel: A2\ncreatedAt: 5\nupdatedAt: ")) << text;
  EXPECT_LT(text.find("updatedAt"), text.find("alpha"));
  EXPECT_LT(text.find("alpha"), text.find("zeta"));

  // The listing skips this file, but an update names it directly and so has to report why it
  // cannot be read.
  auto dup = call("update_case", {{"patient", "Jan"}, {"caseId", "case_cccccccc"}});
  EXPECT_EQ(dup.value["type"], "FrontmatterInvalidYaml") << dup.value.dump();
  EXPECT_TRUE(dup.value["message"]["message"].get<std::string>().contains("duplicate field")) << dup.value.dump();
  spit(cases_dir() / "case_dddddddd.md", "no front matter");
  EXPECT_EQ(call("update_case", {{"patient", "Jan"}, {"caseId", "case_dddddddd"}}).value["type"], "FrontmatterMissing");
}

TEST_F(Cases, LegacyJsonAndWhichFilesAreCases) {
  spit(cases_dir() / "case_11111111.json",
       R"({"id":"case_11111111","label":"Old","createdAt":3,"updatedAt":3,"notes":"  "})");
  // The same id in both formats: the .md file wins, so the label JSON must not show up in the
  // listing.
  spit(cases_dir() / "case_22222222.md", "---\nid: case_22222222\nlabel: MD\ncreatedAt: 3\nupdatedAt: 3\n---\n\n");
  spit(cases_dir() / "case_22222222.json", R"({"id":"case_22222222","label":"JSON","createdAt":3,"updatedAt":3})");
  // The contents are valid front matter, so just the names can rule these files out: the extension
  // has to match in lower case, and temporary files and files without an extension do not count.
  for (const char* ignored : {"case_x.MD", "case_y.Json", ".case_z.md.1a2b.tmp", "case_w"})
    spit(cases_dir() / ignored, "---\nid: x\nlabel: bad\ncreatedAt: 1\nupdatedAt: 1\n---\n\n");
  json listed = cases();
  std::set<std::string> labels;
  for (const auto& c : listed) labels.insert(c["label"]);
  EXPECT_EQ(labels, (std::set<std::string>{"Old", "MD"}));
  for (const auto& c : listed)
    if (c["label"] == "Old") {
      EXPECT_EQ(c["notes"], "  ") << "the converted record comes back as parsed";
    }
  EXPECT_TRUE(fs::exists(cases_dir() / "case_11111111.md"));
  EXPECT_FALSE(fs::exists(cases_dir() / "case_11111111.json"));
  EXPECT_TRUE(fs::exists(cases_dir() / "case_22222222.json")) << "stays until that case is written";
  // An update that changes no field still writes the case, and that write removes the JSON twin.
  ok("update_case", {{"patient", "Jan"}, {"caseId", "case_22222222"}});
  EXPECT_FALSE(fs::exists(cases_dir() / "case_22222222.json"));

  // No .md file exists for this id, so the update falls back to the JSON file and reports its
  // parse error.
  spit(cases_dir() / "case_33333333.json", "{broken");
  EXPECT_EQ(call("update_case", {{"patient", "Jan"}, {"caseId", "case_33333333"}}).value["type"], "ParseError");
}

TEST_F(Cases, NewestFirstWithTiesInListingOrder) {
  for (auto [id, at] : {std::pair{"case_a0000000", 5}, {"case_b0000000", 9}, {"case_c0000000", 5}})
    spit(cases_dir() / (std::string(id) + ".md"), "---\nid: " + std::string(id) + "\nlabel: x\ncreatedAt: " +
                                                      std::to_string(at) + "\nupdatedAt: 1\n---\n\n");
  // The file system decides the order of a directory listing, so the test reads it rather than
  // assuming an order by name.
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(cases_dir())) listing.push_back(e.path().stem().string());
  // Takes out the newest case, created at 9, leaving the two created at 5 in the order the answer
  // must follow.
  listing.erase(std::remove(listing.begin(), listing.end(), "case_b0000000"), listing.end());
  json listed = cases();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "case_b0000000");
  EXPECT_EQ(listed[1]["id"], listing[0]);
  EXPECT_EQ(listed[2]["id"], listing[1]);
}

TEST_F(Cases, DeleteUnlinksExactlyThatCase) {
  std::string id = create("A")["id"];
  std::string upper = id;
  // The cast avoids undefined behaviour for negative char values. The upper-cased id differs at
  // least in its "CASE" prefix, so E3 shows that links are compared case-sensitively.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  episode("OM", "E1", id, "zz: keep\n");
  episode("OM", "E2", "case_other");
  episode("OM", "E3", upper);
  // Folders starting with a dot are searched for links, those starting with an underscore are not;
  // E4 loses its link and E5 keeps it.
  episode(".hidden", "E4", id);
  episode("_reserved", "E5", id);
  spit(root / "Jan" / "person.md", "---\nname: Jan\n---\n");
  ok("delete_case", {{"patient", "Jan"}, {"caseId", id}});
  EXPECT_FALSE(fs::exists(cases_dir() / (id + ".md")));
  EXPECT_EQ(case_of("OM", "E1"), std::nullopt);
  EXPECT_EQ(case_of(".hidden", "E4"), std::nullopt);
  EXPECT_EQ(case_of("OM", "E2"), "case_other");
  EXPECT_EQ(case_of("OM", "E3"), upper);
  EXPECT_EQ(case_of("_reserved", "E5"), id);
  auto e1 = modules::reports::read_episode_metadata_opt(root / "Jan" / "OM" / "E1");
  EXPECT_EQ((*e1)->patient_info, "info");
  // Unlinking rewrites the episode with a new time but keeps its other fields, unknown keys
  // included.
  EXPECT_NE((*e1)->updated_at, 2u);
  EXPECT_TRUE((*e1)->extra.contains("zz"));

  // Episode E2 refers to this id, yet no such case file exists. The call has to fail before it
  // touches the link.
  EXPECT_TRUE(is_error(call("delete_case", {{"patient", "Jan"}, {"caseId", "case_other"}}), "FileNotFound",
                       "Case 'case_other' not found for patient 'Jan'"));
  EXPECT_EQ(case_of("OM", "E2"), "case_other");

  spit(cases_dir() / "case_12345678.json", R"({"id":"case_12345678","label":"J","createdAt":1,"updatedAt":1})");
  ok("delete_case", {{"patient", "Jan"}, {"caseId", "case_12345678"}});
  EXPECT_FALSE(fs::exists(cases_dir() / "case_12345678.json"));
}

// Fails the rename of one episode's file, as a full or read-only disk would.
int fail_e2_rename(int dir, const char* from, const char* to) {
  // The target name is relative to the open folder, so the full path is put together to recognise
  // this one episode.
  if ((test_support::folder_of_fd(dir) + "/" + to).ends_with("/E2/episode.md")) {
    errno = EIO;
    return -1;
  }
  return ::renameat(dir, from, dir, to);
}

// Episodes are unlinked first and the case file goes last. A failure in between therefore leaves
// the case in place, and the same call can be repeated to finish the work.
TEST_F(Cases, DeleteKeepsTheCaseWhenAnEpisodeCannotBeUnlinked) {
  std::string id = create("A")["id"];
  episode("OM", "E1", id);
  episode("OM", "E2", id);
  auto& ops = modules::frontmatter::detail::file_ops();
  const auto saved = ops;
  ops.rename = fail_e2_rename;
  auto r = call("delete_case", {{"patient", "Jan"}, {"caseId", id}});
  // Restored before the first assertion, since a failing ASSERT leaves the test and the hook would
  // stay in place for later ones.
  ops = saved;
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value["type"], "FileWriteError");
  EXPECT_TRUE(r.value["message"].get<std::string>().contains("OM/E2")) << r.value.dump();
  EXPECT_FALSE(r.value["message"].get<std::string>().contains("OM/E1")) << r.value.dump();
  EXPECT_TRUE(fs::exists(cases_dir() / (id + ".md")));
  // Work done before the failure is kept: E1 is already unlinked while E2 still points at the
  // case.
  EXPECT_EQ(case_of("OM", "E1"), std::nullopt);
  EXPECT_EQ(case_of("OM", "E2"), id);
  ok("delete_case", {{"patient", "Jan"}, {"caseId", id}});
  EXPECT_FALSE(fs::exists(cases_dir() / (id + ".md")));
}

}  // namespace
