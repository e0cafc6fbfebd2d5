/*
 * Tests how episodes of a patient are tied to a case through the case id in each episode's
 * metadata file. The tests call the commands by name, then read the files back to see what was
 * written. They cover the whole life of a link: writing, replacing and removing it, converting
 * older metadata, refusing bad input, and collecting the texts of all episodes in a case. The last
 * two run commands from many threads at once, since linking rewrites a whole file and must not
 * lose other fields or undo a newer link.
 */
#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "modules/reports/storage.hpp"
#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace cs = orvane::commands::cases;

namespace {

class CaseLinks : public VaultTest {
 protected:
  // Builds the arguments for an episode of the default patient and specialty. The extra members
  // are merged last, so they can also replace a default, as the empty specialty below does.
  json where(const std::string& episode, json extra = json::object()) {
    json a{{"patient", "Jan"}, {"specialty", "OM"}, {"episode", episode}};
    a.update(extra);
    return a;
  }
  fs::path episode_dir(const std::string& e) const { return root / "Jan" / "OM" / e; }
  // The outer result is empty when reading failed and the inner one when there is no record.
  // Either fails the test but still returns a default record, so the caller carries on.
  cs::EpisodeMetadata meta(const std::string& e) {
    auto m = modules::reports::read_episode_metadata_opt(episode_dir(e));
    EXPECT_TRUE(m && *m) << e;
    return m && *m ? **m : cs::EpisodeMetadata{};
  }
};

TEST_F(CaseLinks, LinkWritesOrReplacesTheCaseId) {
  const auto before = cs::now_timestamp();
  // Neither the episode folder nor a case with this id exists. Linking creates the record and does
  // not require the case.
  ok("link_episode_to_case", where("New", {{"caseId", "case_nofile1"}}));
  auto fresh = meta("New");
  EXPECT_EQ(fresh.case_id, "case_nofile1");
  EXPECT_GE(fresh.created_at, before);
  EXPECT_EQ(fresh.created_at, fresh.updated_at);
  EXPECT_EQ(fresh.patient_info, "");
  // Compares the file byte for byte, which fixes the key order, the quoted empty strings and the
  // blank line after the header.
  EXPECT_EQ(slurp(episode_dir("New") / "episode.md"),
            "---\nfirst_sick_day_date: \"\"\nis_preventative: false\npatient_info: \"\"\ncase_id: case_nofile1\ncreated_at: " +
                std::to_string(fresh.created_at) + "\nupdated_at: " + std::to_string(fresh.updated_at) + "\n---\n\n")
      << "fresh record";

  ok("link_episode_to_case", where("New", {{"caseId", "case_second"}}));
  EXPECT_EQ(meta("New").case_id, "case_second");
  // Replacing the link keeps the creation time, so the record was updated and not made anew.
  EXPECT_EQ(meta("New").created_at, fresh.created_at);

  ok("unlink_episode_from_case", where("New"));
  EXPECT_EQ(meta("New").case_id, std::nullopt);
  // Removing a link that was never there succeeds and must not create a folder or record as a side
  // effect.
  EXPECT_TRUE(call("unlink_episode_from_case", where("Never")).ok);
  EXPECT_FALSE(fs::exists(episode_dir("Never")));
}

// The old JSON record is converted on the first link: its values move to episode.md and the old
// file disappears, so that two records cannot disagree.
TEST_F(CaseLinks, LinkTurnsALegacyFileIntoEpisodeMd) {
  spit(episode_dir("Old") / "episode_metadata.json",
       R"({"first_sick_day_date":"2023-01-01","is_preventative":true,"patient_info":"legacy","created_at":3,"updated_at":4})");
  ok("link_episode_to_case", where("Old", {{"caseId", "case_x"}}));
  EXPECT_FALSE(fs::exists(episode_dir("Old") / "episode_metadata.json"));
  auto m = meta("Old");
  EXPECT_EQ(m.case_id, "case_x");
  EXPECT_EQ(m.patient_info, "legacy");
  EXPECT_TRUE(m.is_preventative);
  EXPECT_EQ(m.created_at, 3u);
}

TEST_F(CaseLinks, BrokenMetadataIsNeverOverwritten) {
  // The word maybe is not a boolean, so the header cannot be read. Both commands must stop there,
  // since rewriting from a partial read would destroy what the user had in the file.
  spit(episode_dir("Bad") / "episode.md", "---\nis_preventative: maybe\n---\n\n");
  const std::string before = slurp(episode_dir("Bad") / "episode.md");
  EXPECT_EQ(call("link_episode_to_case", where("Bad", {{"caseId", "case_1"}})).value["type"], "FrontmatterInvalidYaml");
  EXPECT_EQ(call("unlink_episode_from_case", where("Bad")).value["type"], "FrontmatterInvalidYaml");
  EXPECT_EQ(slurp(episode_dir("Bad") / "episode.md"), before);
  struct Case {
    json args;
    const char* message;
  } refused[] = {
      {where("E", {{"caseId", ""}}), "Case ID cannot be empty"},
      {where("E", {{"caseId", "../x"}}), "Case ID contains invalid path characters"},
      {where("a/b", {{"caseId", "c"}}), "Episode contains invalid path characters"},
      {where("E", {{"specialty", ""}, {"caseId", "c"}}), "Specialty cannot be empty"},
  };
  for (const auto& c : refused)
    EXPECT_TRUE(is_error(call("link_episode_to_case", c.args), "ValidationError", c.message)) << c.args.dump();
  // A missing caseId is refused as invalid arguments, whereas an empty one gets as far as
  // validation.
  EXPECT_TRUE(is_invalid_args(call("link_episode_to_case", where("E"))));
}

// The files below are laid out so that each one tests a rule for being taken in or left out. Paths
// in the result drop the Reports or Files folder but keep a consultation folder's name.
TEST_F(CaseLinks, ContextGathersTheCaseEpisodesFiles) {
  fs::path jan = root / "Jan";
  fs::create_directories(jan / "_cases");
  spit(jan / "person.md", "---\nname: Jan\n---\n");
  ok("link_episode_to_case", where("E1", {{"caseId", "case_a"}}));
  ok("link_episode_to_case", where("E2", {{"caseId", "case_b"}}));
  ok("link_episode_to_case", {{"patient", "Jan"}, {"specialty", "Lab"}, {"episode", "L1"}, {"caseId", "case_a"}});
  fs::path e1 = episode_dir("E1");
  // The header is cut off together with the blank line after it, so the content starts at "#
  // Heading". The file without a header further down comes back unchanged, including its leading
  // blanks.
  spit(e1 / "Reports" / "r.md", "---\ntitle: R\n---\n\n# Heading\ntext");
  // Files other than Markdown are listed by name in a placeholder, and their content is not read
  // into the result. The same holds for the .txt file.
  spit(e1 / "Reports" / "scan.pdf", "%PDF");
  spit(e1 / "Files" / "plain.md", "  no header\n");
  spit(e1 / "Files" / "t.txt", "transcript");
  spit(e1 / "Files" / ".hidden.md", "x");
  // The byte 0xFF is not UTF-8. This file is missing from the result, and the command still
  // succeeds for the others.
  spit(e1 / "files" / "bad.md", "\xff");
  spit(e1 / "Consultation_2024-05-01" / "note.md", "---\ntitle: N\n---\n\nNote");
  // Without the underscore the folder does not count as a consultation. The next entry has the
  // right prefix but is a file, so it is left out too.
  spit(e1 / "Consultation2024" / "skip.md", "x");
  spit(e1 / "Consultation_x.md", "x");
  spit(e1 / "Recordings" / "a.md", "x");
  spit(e1 / "Attachments" / "b.md", "x");
  spit(episode_dir("E2") / "Reports" / "other.md", "x");
  // A lower-case folder name is accepted as well, and another specialty of the same patient
  // belongs to the case if its episode is linked.
  spit(jan / "Lab" / "L1" / "reports" / "lab.md", "Lab text");
  // An episode folder without metadata is passed over and does not make the command fail.
  fs::create_directories(episode_dir("E3"));

  json items = ok("get_case_context", {{"patient", "Jan"}, {"caseId", "case_a"}});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& i : items) got.emplace_back(i["path"], i["content"]);
  // Sorted so that the test does not depend on the order in which folders are read.
  std::sort(got.begin(), got.end());
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Lab/L1/lab.md", "Lab text"},
      {"OM/E1/Consultation_2024-05-01/note.md", "Note"},
      {"OM/E1/plain.md", "  no header\n"},
      {"OM/E1/r.md", "# Heading\ntext"},
      {"OM/E1/scan.pdf", "[File: scan.pdf]"},
      {"OM/E1/t.txt", "[File: t.txt]"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(items[0].size(), 2u);

  // An unknown case gives an empty list, whereas an unknown patient is an error.
  EXPECT_EQ(ok("get_case_context", {{"patient", "Jan"}, {"caseId", "case_none"}}), json::array());
  EXPECT_TRUE(is_error(call("get_case_context", {{"patient", "Piet"}, {"caseId", "case_a"}}), "FileNotFound",
                       "Patient folder 'Piet' not found"));
  EXPECT_TRUE(is_error(call("get_case_context", {{"patient", "Jan"}, {"caseId", "a\\b"}}), "ValidationError",
                       "Case ID contains invalid path characters"));
}

// Eight threads link the same episode ten times each. Every link reads the record, changes it and
// writes it back, so overlapping runs could drop fields. The unknown key zeta is there to show
// that keys outside the known fields survive as well.
TEST_F(CaseLinks, ConcurrentLinksOfOneEpisodeLoseNothing) {
  spit(episode_dir("Shared") / "episode.md",
       "---\nfirst_sick_day_date: 2024-01-02\nis_preventative: false\npatient_info: kept\nreferences:\n"
       "- specialty: Lab\n  episode: L1\ncreated_at: 1\nupdated_at: 1\nzeta: [1, 2]\n---\n\n");
  const auto before = meta("Shared");
  constexpr int kCases = 8;
  constexpr int kRounds = 10;
  std::set<std::string> ids;
  for (int c = 0; c < kCases; ++c) ids.insert("case_" + std::to_string(c));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const auto& id : ids)
    threads.emplace_back([&, id] {
      for (int i = 0; i < kRounds; ++i) {
        auto r = call("link_episode_to_case", where("Shared", {{"caseId", id}}));
        if (!r.ok) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto after = meta("Shared");
  ASSERT_TRUE(after.case_id);
  EXPECT_TRUE(ids.contains(*after.case_id));
  // Any of the eight ids may win and the update time moves on. These two fields are set back so
  // that one comparison covers all the rest.
  after.case_id = before.case_id;
  after.updated_at = before.updated_at;
  EXPECT_EQ(after, before) << "every other field and key survives";
  for (const auto& e : fs::directory_iterator(episode_dir("Shared")))
    EXPECT_EQ(e.path().filename(), "episode.md") << "no temporary file left behind";
}

// Deleting a case clears the links that point to it while other threads move the same episodes to
// a new case. If the link comes first, the sweep must notice that the id has changed; if the sweep
// comes first, the link is written afterwards. Both orders must end with case_new.
TEST_F(CaseLinks, LinkRacingTheSweepOfADeletedCaseIsKept) {
  constexpr int kEpisodes = 16;
  fs::create_directories(root / "Jan");
  for (int round = 0; round < 3; ++round) {
    std::string old_id = ok("create_case", {{"patient", "Jan"}, {"label", "old"}})["id"];
    // Later rounds reuse the same episodes, so each round first points them back at the case that
    // is about to be deleted.
    for (int e = 0; e < kEpisodes; ++e) ok("link_episode_to_case", where("E" + std::to_string(e), {{"caseId", old_id}}));
    std::vector<std::thread> threads;
    threads.emplace_back([&] { EXPECT_TRUE(call("delete_case", {{"patient", "Jan"}, {"caseId", old_id}}).ok); });
    for (int e = 0; e < kEpisodes; ++e)
      threads.emplace_back([&, e] { ok("link_episode_to_case", where("E" + std::to_string(e), {{"caseId", "case_new"}})); });
    for (auto& t : threads) t.join();
    for (int e = 0; e < kEpisodes; ++e) EXPECT_EQ(meta("E" + std::to_string(e)).case_id, "case_new") << "E" << e;
  }
}

}  // namespace
