// The tracking commands on a scratch vault: argument rules, the order of
// their checks, concurrent changes of one episode, and killed rewrites.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "commands/practice_fixture.hpp"

namespace orvane::testing {
namespace {

namespace tracking = commands::tracking;

class TrackingCommands : public PracticeTest {
 protected:
  // Extra fields are merged last, so a test can also replace the patient, specialty or episode
  // itself.
  json ep(json more = json::object()) const {
    json a = {{"patient", "Jan"}, {"specialty", "OM"}, {"episode", "Back pain"}};
    a.update(more);
    return a;
  }
  fs::path file() const { return root / "Jan" / "OM" / "Back pain" / "tracking.json"; }
  // Adds a valid note and returns it as the command answers it, so tests can take the new id from
  // it.
  json add(json more = json::object()) {
    json a = {{"date", "2025-01-02"}, {"kind", "note"}, {"title", "T"}};
    a.update(more);
    return ok("add_tracking_entry", ep(a));
  }
  // The file as stored, which every command answer must match.
  json stored() const { return json::parse(slurp(file())); }
};

// A missing file reads as a full record with empty lists, so callers need no special case, and
// neither the file nor its folders are created.
TEST_F(TrackingCommands, ReadingWithoutAFileGivesTheEmptyRecordAndCreatesNothing) {
  EXPECT_EQ(ok("get_tracking_data", ep()),
            json::parse(R"({"entries":[],"medications":[],"medicationsConfirmedAt":null})"));
  EXPECT_EQ(tree(), std::vector<std::string>{});
}

TEST_F(TrackingCommands, AddCreatesTheEpisodeAndNormalisesFields) {
  // The nested keys are given out of order to show that the stored data is sorted at both levels.
  auto e = add({{"time", ""}, {"kind", " scan "}, {"title", " MRI "}, {"detail", " d "}, {"reportPath", ""},
                {"data", {{"b", 1}, {"a", {{"y", 1}, {"x", 2}}}}}});
  EXPECT_EQ(e["time"], nullptr);
  EXPECT_EQ(e["kind"], "scan");
  EXPECT_EQ(e["title"], "MRI");
  EXPECT_EQ(e["detail"], "d");
  // An empty report path is kept as it is when adding, while the empty time becomes null. An
  // update with a blank path clears it to null instead.
  EXPECT_EQ(e["reportPath"], "");
  EXPECT_EQ(e["attachments"], json::array());
  // A new entry has equal times; an update later changes the second and keeps the first.
  EXPECT_EQ(e["createdAt"], e["updatedAt"]);
  EXPECT_TRUE(e["id"].get<std::string>().starts_with("trk_"));
  EXPECT_EQ(stored()["entries"][0], e);
  // The written text is exactly the record's written form.
  auto read = tracking::read_tracking_file(file().parent_path());
  ASSERT_TRUE(read);
  EXPECT_EQ(slurp(file()), tracking::tracking_text(*read));
  EXPECT_NE(slurp(file()).find("\"a\": {\n          \"x\": 2,\n          \"y\": 1\n        },\n        \"b\": 1"),
            std::string::npos);
}

TEST_F(TrackingCommands, AddChecksInOrderBeforeReading) {
  // With a file that cannot be parsed, a validation message proves that the arguments were checked
  // before the file was read.
  spit(file(), "not json");
  struct Case {
    json args;
    // The first case has three faults and reports the date, the next reports the time before the
    // kind, and the third the kind before the title. The time is trimmed first, so its message
    // shows 9:5 without spaces.
    const char* message;
  } cases[] = {
      {{{"date", "2025-13-01"}, {"time", "99:99"}, {"kind", ""}}, "Date must be YYYY-MM-DD, got: 2025-13-01"},
      {{{"time", " 9:5 "}, {"kind", ""}}, "Time must be HH:MM, got: 9:5"},
      {{{"kind", "  "}, {"title", ""}}, "Entry kind is required"},
      {{{"title", " "}}, "Give this entry a short title"},
  };
  for (auto& c : cases) {
    json a = {{"date", "2025-01-02"}, {"kind", "note"}, {"title", "T"}};
    a.update(c.args);
    EXPECT_TRUE(is_error(call("add_tracking_entry", ep(a)), "ValidationError", c.message)) << c.message;
  }
  // With valid arguments the read is reached and fails. The unreadable file must then stay as it
  // was, not be replaced by a new one.
  auto r = call("add_tracking_entry", ep({{"date", "2025-01-02"}, {"kind", "note"}, {"title", "T"}}));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value["type"], "ParseError");
  EXPECT_EQ(slurp(file()), "not json");
}

TEST_F(TrackingCommands, UpdateAppliesOnlyGivenFields) {
  auto e = add({{"time", "08:00"}, {"reportPath", "r.md"}, {"data", {{"k", 1}}}});
  std::string id = e["id"];
  // A null time means that the field was not given, so 08:00 stays; the empty string in the next
  // update is what clears it. Data is replaced as a whole, so the old key k is gone.
  auto u = ok("update_tracking_entry", ep({{"entryId", id}, {"data", {{"z", true}}}, {"time", nullptr}}));
  // The expected entry is a copy of the first answer with just the data and the update time
  // changed, which catches a change to a field that was not sent.
  json want = e;
  want["data"] = {{"z", true}};
  want["updatedAt"] = u["updatedAt"];
  EXPECT_EQ(u, want);
  // Attachments are trimmed and empty ones dropped, so three become two. The date check accepts
  // 2024-02-31, as it does not compare the day with the length of the month.
  u = ok("update_tracking_entry",
         ep({{"entryId", id}, {"time", ""}, {"reportPath", "  "}, {"title", " New "}, {"detail", " x "},
             {"attachments", {" a.pdf ", "", "b.png"}}, {"date", "2024-02-31"}}));
  EXPECT_EQ(u["time"], nullptr);
  EXPECT_EQ(u["reportPath"], nullptr);
  EXPECT_EQ(u["title"], "New");
  EXPECT_EQ(u["detail"], "x");
  EXPECT_EQ(u["attachments"], json({"a.pdf", "b.png"}));
  EXPECT_EQ(u["date"], "2024-02-31");
  EXPECT_EQ(u["kind"], e["kind"]);
  EXPECT_EQ(u["createdAt"], e["createdAt"]);
  EXPECT_EQ(stored()["entries"][0], u);
}

TEST_F(TrackingCommands, UpdateFailuresLeaveTheFileAsItWas) {
  std::string id = add()["id"];
  const std::string before = slurp(file());
  // The date is valid but the title is not, and neither may be stored: one bad field refuses the
  // whole update.
  EXPECT_TRUE(is_error(call("update_tracking_entry", ep({{"entryId", id}, {"date", "2025-01-01"}, {"title", " "}})),
                       "ValidationError", "Give this entry a short title"));
  // The entry is looked up before its new values are checked, so an unknown id hides the bad date.
  EXPECT_TRUE(is_error(call("update_tracking_entry", ep({{"entryId", "trk_nope"}, {"date", "bad"}})),
                       "FileNotFound", "Tracking entry not found: trk_nope"));
  // Ids are compared exactly; a trailing space makes a different id.
  EXPECT_TRUE(is_error(call("update_tracking_entry", ep({{"entryId", id + " "}})), "FileNotFound",
                       "Tracking entry not found: " + id + " "));
  EXPECT_TRUE(is_invalid_args(call("update_tracking_entry", ep({{"entryId", id}, {"attachments", "a"}}))));
  EXPECT_EQ(slurp(file()), before);
}

// Ids are not forced to be unique in the file. An update stops at the first match, but a delete
// removes both, after which a second delete finds nothing and leaves the file alone.
TEST_F(TrackingCommands, SharedIdsUpdateTheFirstAndDeleteAll) {
  spit(file(), R"({"entries":[{"id":"x","date":"2025-01-01","kind":"k","title":"one","createdAt":1,"updatedAt":1},
    {"id":"y","date":"2025-01-01","kind":"k","title":"keep","createdAt":1,"updatedAt":1},
    {"id":"x","date":"2025-01-01","kind":"k","title":"two","createdAt":1,"updatedAt":1}]})");
  ok("update_tracking_entry", ep({{"entryId", "x"}, {"title", "changed"}}));
  EXPECT_EQ(stored()["entries"][0]["title"], "changed");
  EXPECT_EQ(stored()["entries"][2]["title"], "two");
  EXPECT_TRUE(ok("delete_tracking_entry", ep({{"entryId", "x"}})).is_null());
  EXPECT_EQ(stored()["entries"].size(), 1u);
  EXPECT_EQ(stored()["entries"][0]["id"], "y");
  const std::string before = slurp(file());
  EXPECT_TRUE(is_error(call("delete_tracking_entry", ep({{"entryId", "x"}})), "FileNotFound",
                       "Tracking entry not found: x"));
  EXPECT_EQ(slurp(file()), before);
}

TEST_F(TrackingCommands, MedicationListIsNormalisedAndConfirmed) {
  // This entry is here to show that replacing the medications leaves the entries in place.
  std::string id = add()["id"];
  // The row with a blank name is dropped, and a blank id is replaced by a new one: med_ has 4
  // characters and 8 follow, which makes 12. Names are trimmed, but dose and note keep their
  // spaces, and a given id stays.
  auto f = ok("set_medication_list",
              ep({{"medications", json::array({{{"id", ""}, {"name", "  "}},
                                               {{"id", " "}, {"name", " Ibuprofen "}, {"dose", " 400 "}},
                                               {{"id", "med_keep"}, {"name", "B"}, {"note", " n "}}})},
                  {"confirmedAt", "2025-02-31"}}));
  ASSERT_EQ(f["medications"].size(), 2u);
  EXPECT_TRUE(f["medications"][0]["id"].get<std::string>().starts_with("med_"));
  EXPECT_EQ(f["medications"][0]["id"].get<std::string>().size(), 12u);
  EXPECT_EQ(f["medications"][0]["name"], "Ibuprofen");
  EXPECT_EQ(f["medications"][0]["dose"], " 400 ");
  EXPECT_EQ(f["medications"][1], json({{"id", "med_keep"}, {"name", "B"}, {"dose", ""}, {"purpose", ""}, {"note", " n "}}));
  EXPECT_EQ(f["entries"][0]["id"], id);
  EXPECT_EQ(f, stored());
  // An empty list is a valid answer too: it clears the medications and still records the date of
  // confirmation.
  f = ok("set_medication_list", ep({{"medications", json::array()}, {"confirmedAt", "2025-03-01"}}));
  EXPECT_EQ(f["medications"], json::array());
  EXPECT_EQ(f["medicationsConfirmedAt"], "2025-03-01");
  // The broken file shows that the date is checked before the file is read, as otherwise a parse
  // error would come back.
  spit(file(), "{");
  EXPECT_TRUE(is_error(call("set_medication_list", ep({{"medications", json::array()}, {"confirmedAt", "2025-13-01"}})),
                       "ValidationError", "Date must be YYYY-MM-DD, got: 2025-13-01"));
  // A medication must carry an id, even a blank one. Leaving the key out is an error in the
  // arguments, while a missing dose or purpose becomes an empty string.
  EXPECT_TRUE(is_invalid_args(
      call("set_medication_list", ep({{"medications", json::array({{{"name", "x"}}})}, {"confirmedAt", "2025-01-01"}}))));
}

// The last case has a bad vault path and a bad episode, and the vault path is reported. In the
// first, the patient comes before the specialty.
TEST_F(TrackingCommands, PathChecksComeAfterTheVaultPath) {
  struct Case {
    json args;
    const char* message;
  } cases[] = {
      {{{"patient", ""}, {"specialty", ""}}, "Person name cannot be empty"},
      {{{"specialty", "a/b"}}, "Domain name contains invalid path characters"},
      {{{"episode", ".."}}, "Episode name contains invalid path characters"},
      {{{"episode", ".."}, {"vaultPath", "/x/../y"}}, "Vault path must not contain '..' components"},
  };
  for (auto& c : cases)
    EXPECT_TRUE(is_error(call("get_tracking_data", ep(c.args)), "ValidationError", c.message)) << c.message;
  // A missing title is refused while the arguments are decoded; a title that is present but blank
  // gets the validation message instead.
  EXPECT_TRUE(is_invalid_args(call("add_tracking_entry", ep({{"date", "2025-01-01"}, {"kind", "k"}}))));
  EXPECT_EQ(tree(), std::vector<std::string>{});
}

TEST_F(TrackingCommands, ParallelAddsToOneEpisodeKeepEveryEntry) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so a thread writes to its own slot and the vector never grows
  // while others use it.
  std::vector<std::string> ids(16);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] { ids[i] = add({{"title", "t" + std::to_string(i)}})["id"]; });
  for (auto& t : threads) t.join();
  auto entries = stored()["entries"];
  ASSERT_EQ(entries.size(), 16u);
  std::set<std::string> stored_ids;
  for (const auto& e : entries) stored_ids.insert(e["id"].get<std::string>());
  // Compared as sets because the threads may finish in any order. With 16 stored entries, equal
  // sets also mean that no id was given twice or lost.
  EXPECT_EQ(stored_ids, std::set<std::string>(ids.begin(), ids.end()));
}

// A child process rewrites both files without pause until it is killed at some moment. Afterwards
// the parent must be able to read both files in full, so a rewrite has to show either the old
// content or the new.
TEST_F(TrackingCommands, KilledRewritesNeverLeaveATornFile) {
  const fs::path dir = file().parent_path();
  const fs::path log = commands::time_tracking::time_log_path(root);
  // The title of 3000 characters makes the tracking file larger, so that more of the child's time
  // goes into writing it.
  tracking::NewEntry n{"2025-01-01", std::nullopt, "note", std::string(3000, 'x'), std::nullopt, std::nullopt, {}};
  // These first two entries are not deleted by the child, so each file must hold at least one
  // entry in every round.
  ASSERT_TRUE(tracking::add_tracking_entry_impl(dir, n));
  ASSERT_TRUE(commands::time_tracking::add_time_entry_impl(root, {"2025-01-01", 5, "private", {}, {}, {}}));
  // A fixed seed repeats the same waits on each run, though the point in the child's work where
  // the signal lands still varies.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child adds and deletes in turn, so the files stay small. It leaves through _exit so that
    // it does not run the parent's cleanup or go on with the tests.
    if (child == 0) {
      for (;;) {
        auto e = tracking::add_tracking_entry_impl(dir, n);
        auto t = commands::time_tracking::add_time_entry_impl(root, {"2025-01-01", 5, "private", {}, {}, {}});
        // The two adds are checked first, because the deletes read the new ids out of their
        // results.
        if (!e || !t || !tracking::delete_tracking_entry_impl(dir, e->id) ||
            !commands::time_tracking::delete_time_entry_impl(root, t->id))
          ::_exit(3);
      }
    }
    ::usleep(std::uniform_int_distribution<unsigned>(500, 20000)(rng));
    ::kill(child, SIGKILL);
    // The child must have died from the signal. A normal exit, such as code 3 after a failed
    // command, would mean that the round did not interrupt a working writer.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own, status " << status;
    auto f = tracking::read_tracking_file(dir);
    ASSERT_TRUE(f) << "round " << round << ": " << f.error().display();
    // A kill between the add and the delete leaves an extra entry behind, so the count has a lower
    // limit but no exact value.
    EXPECT_GE(f->entries.size(), 1u);
    auto t = commands::time_tracking::read_time_entries(root);
    ASSERT_TRUE(t) << "round " << round << ": " << t.error().display();
    EXPECT_GE(t->size(), 1u);
    for (const auto& folder : {dir, log.parent_path()})
      for (const auto& e : fs::directory_iterator(folder)) {
        // A killed rewrite may leave a helper file behind, but its name must start with a dot so
        // that it is not taken for a data file.
        auto name = e.path().filename().string();
        EXPECT_TRUE(name == "tracking.json" || name == "time_tracking.json" || name.starts_with('.')) << name;
      }
  }
}

}  // namespace
}  // namespace orvane::testing
