// Building the store, finding reports, and the file and folder operations.
#include <gtest/gtest.h>

#include <chrono>

#include "vault_fixture.hpp"

using namespace orvane;
using namespace orvane::test_support;
using modules::reports::LocalReportStorage;
namespace fs = std::filesystem;

namespace {

// The episode folder relative to the vault root; it must match the arguments "P", "OM", "E1"
// passed to the store.
const std::string kEp = "P/OM/E1";

TEST(ReportStore, OpenCreatesAMissingRootAndLeavesAFileAlone) {
  TempDir d;
  auto deep = d / "a/b/vault";
  ASSERT_TRUE(LocalReportStorage::open(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // Opening must be repeatable, because an existing folder is a normal start.
  ASSERT_TRUE(LocalReportStorage::open(deep));  // again: nothing changes

  write_file(d / "plain", "x");
  auto on_file = LocalReportStorage::open(d / "plain");
  // Opening succeeds even when the root is a plain file, and the file keeps its content. The error
  // only comes up when the vault is listed, as a FileReadError.
  ASSERT_TRUE(on_file);
  EXPECT_EQ(read_file(d / "plain"), "x");
  auto index = on_file->get_vault_index();
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().kind(), ErrorKind::FileReadError);
}

TEST(ReportStore, ResolvesReportsBeforeLegacyFolder) {
  // The same name in both folders, with different text, tells which one wins; b.md exists only in
  // the lower-case folder and so needs the second lookup.
  Vault v;
  v.put(kEp + "/Reports/a.md", "upper");
  v.put(kEp + "/reports/a.md", "lower");
  v.put(kEp + "/reports/b.md", "lower only");
  v.mkdir(kEp + "/Reports/dir.md");
  EXPECT_EQ(v.store.resolve_report_path("P", "OM", "E1", "a.md"), v.path(kEp + "/Reports/a.md"));
  EXPECT_EQ(v.store.resolve_report_path("P", "OM", "E1", "b.md"), v.path(kEp + "/reports/b.md"));
  // Resolving asks whether the name exists, not what it is: a folder called dir.md resolves like a
  // report. The failure comes later, when its content is read.
  EXPECT_EQ(v.store.resolve_report_path("P", "OM", "E1", "dir.md"), v.path(kEp + "/Reports/dir.md"));
  EXPECT_FALSE(v.store.resolve_report_path("P", "OM", "E1", "none.md"));
  auto read_dir = v.store.get_report_content("P", "OM", "E1", "dir.md");
  ASSERT_FALSE(read_dir);
  EXPECT_EQ(read_dir.error().kind(), ErrorKind::FileReadError);
}

TEST(ReportStore, TimestampIsWholeSecondsNow) {
  // The clock is read before the call, so the timestamp can't be smaller than now. The upper bound
  // of 1 allows for the second changing between the two reads.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto t = modules::reports::get_timestamp();
  EXPECT_LE(static_cast<std::int64_t>(t) - now.count(), 1);
  EXPECT_GE(static_cast<std::int64_t>(t), now.count());
}

TEST(ReportStore, RefusesUnsafeReportFileNamesInEveryOperation) {
  Vault v;
  v.put(kEp + "/Reports/ok.md", report("title: x\n"));
  v.put("P/OM/secret.md", report("title: secret\n"));
  // Both kinds of slash, the parent folder and control characters. The explicit length 6 keeps the
  // zero byte inside the name; without it the string would end after "a".
  const std::string bad[] = {"../secret.md", "a/b.md", "a\\b.md", "..", std::string("a\0b.md", 6), "a\nb.md",
                             "a\x7f.md"};
  auto& s = v.store;
  for (const auto& name : bad) {
    SCOPED_TRACE(name);
    // Every operation that takes a report name gets the bad one with otherwise plain arguments.
    // Rename is called twice, since the old and the new name both need the check; ok.md exists, so
    // in the second call only the new name can be the cause.
    std::vector<Status> results = {
        status_of(s.get_report_content("P", "OM", "E1", name)),
        s.update_report_content("P", "OM", "E1", name, "x"),
        s.update_appointment_datetime("P", "OM", "E1", name, "2024-01-01"),
        s.update_work_capacity("P", "OM", "E1", name, std::nullopt, std::nullopt, std::nullopt, "t", std::nullopt,
                               std::nullopt, std::nullopt),
        status_of(s.update_report_status("P", "OM", "E1", name, std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
        s.delete_vault_file("P", "OM", "E1", name),
        s.rename_vault_file("P", "OM", "E1", name, "new.md"),
        s.rename_vault_file("P", "OM", "E1", "ok.md", name),
        status_of(s.get_dossier_context("P", "OM", "E1", name, true)),
    };
    for (const auto& r : results) {
      ASSERT_FALSE(r);
      // The same message is wanted everywhere. A "not found" here would mean that the operation
      // had looked for the file before checking its name.
      EXPECT_EQ(r.error(), OrvaneError::validation("Filename contains invalid path characters"));
    }
  }
  EXPECT_EQ(v.get("P/OM/secret.md"), report("title: secret\n"));
  // The refused renames must not have moved the valid report.
  EXPECT_TRUE(v.has(kEp + "/Reports/ok.md"));
}

TEST(FileOperations, DeleteRemovesTheReportAndItsJobSidecar) {
  Vault v;
  // The sidecar is named by a dot, the report name without its last extension, and ".job.json". So
  // a.b.md belongs with .a.b.job.json; cutting at the first dot would look for .a.job.json and
  // leave the sidecar behind.
  v.put(kEp + "/reports/a.b.md", "x");
  v.put(kEp + "/reports/.a.b.job.json", "{}");
  v.put(kEp + "/Reports/c.md", "x");
  ASSERT_TRUE(v.store.delete_vault_file("P", "OM", "E1", "a.b.md"));
  EXPECT_FALSE(v.has(kEp + "/reports/a.b.md"));
  EXPECT_FALSE(v.has(kEp + "/reports/.a.b.job.json"));
  ASSERT_TRUE(v.store.delete_vault_file("P", "OM", "E1", "c.md"));  // no sidecar: fine
  // The file went with the previous call, so a second delete is an error and not a silent success.
  EXPECT_EQ(v.store.delete_vault_file("P", "OM", "E1", "c.md").error(), OrvaneError::report_not_found("c.md"));
}

TEST(FileOperations, RenameRefusesATakenNameAndKeepsTheFolder) {
  Vault v;
  v.put(kEp + "/reports/a.md", "A");
  v.put(kEp + "/reports/b.md", "B");
  v.put(kEp + "/reports/.a.job.json", "{}");
  // Renaming to the same name counts as taken too: the target exists, and no exception is made for
  // it being the source.
  EXPECT_EQ(v.store.rename_vault_file("P", "OM", "E1", "a.md", "a.md").error(),
            OrvaneError::validation("File a.md already exists"));
  EXPECT_EQ(v.store.rename_vault_file("P", "OM", "E1", "a.md", "b.md").error(),
            OrvaneError::validation("File b.md already exists"));
  // The refused rename must not have overwritten the target.
  EXPECT_EQ(v.get(kEp + "/reports/b.md"), "B");
  EXPECT_EQ(v.store.rename_vault_file("P", "OM", "E1", "zz.md", "c.md").error(),
            OrvaneError::report_not_found("zz.md"));
  ASSERT_TRUE(v.store.rename_vault_file("P", "OM", "E1", "a.md", "c.md"));
  // The report stays in the folder where it was found, here the lower-case one, and is not moved
  // to Reports.
  EXPECT_EQ(v.get(kEp + "/reports/c.md"), "A");
  EXPECT_TRUE(v.has(kEp + "/reports/.a.job.json"));  // the sidecar keeps its name
}

TEST(FolderOperations, ChecksAndMessagesInOrder) {
  Vault v;
  v.mkdir("P/OM/E1");
  v.mkdir("P/OM/E2");
  v.mkdir("Q");
  v.put("F", "plain file");
  v.put("P/OM/Efile", "plain file");
  auto& s = v.store;
  // The operations run while the array is being built, from top to bottom, and the loop below only
  // compares the outcomes. Each one has to fail without changing the vault, because the later
  // cases rely on the same folders.
  struct Case {
    const char* what;
    Status got;
    OrvaneError want;
  };
  // The order of the checks shows where two things are wrong at once: with specialty Nope and
  // episode E9 both missing, the specialty is the one reported. A blank name is refused whether it
  // is the empty string or three spaces.
  Case cases[] = {
      {"delete missing person", s.delete_patient_dir("Nobody"),
       OrvaneError::file_not_found("Patient folder 'Nobody' not found")},
      {"delete person file", s.delete_patient_dir("F"), OrvaneError::validation("'F' is not a directory")},
      {"delete missing episode", s.delete_episode_dir("P", "OM", "E9"),
       OrvaneError::file_not_found("Episode folder 'E9' not found for patient 'P'")},
      {"delete episode file", s.delete_episode_dir("P", "OM", "Efile"),
       OrvaneError::validation("'Efile' is not a directory")},
      {"rename person blank", s.rename_patient_dir("P", "   "), OrvaneError::validation("Patient name cannot be empty")},
      {"rename missing person", s.rename_patient_dir("Nobody", "X"),
       OrvaneError::file_not_found("Patient folder 'Nobody' not found")},
      {"rename person file", s.rename_patient_dir("F", "X"), OrvaneError::validation("'F' is not a directory")},
      {"rename person taken", s.rename_patient_dir("P", "Q"),
       OrvaneError::validation("A patient folder named 'Q' already exists")},
      {"rename episode blank", s.rename_episode_dir("P", "OM", "", "E3"),
       OrvaneError::validation("Episode name cannot be empty")},
      {"rename in missing specialty", s.rename_episode_dir("P", "Nope", "E9", "E3"),
       OrvaneError::file_not_found("Specialty folder 'Nope' not found for patient 'P'")},
      {"rename missing episode", s.rename_episode_dir("P", "OM", "E9", "E3"),
       OrvaneError::file_not_found("Episode folder 'E9' not found")},
      {"rename episode file", s.rename_episode_dir("P", "OM", "Efile", "E3"),
       OrvaneError::validation("'Efile' is not a directory")},
      {"rename episode taken", s.rename_episode_dir("P", "OM", "E1", "E2"),
       OrvaneError::validation("An episode folder named 'E2' already exists")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error(), c.want);
  }
  EXPECT_EQ(v.get("F"), "plain file");
  // Only the test for a blank name disregards spaces; the name itself goes to disk as given, so
  // "Q" and "Q " are two different folders.
  ASSERT_TRUE(s.rename_patient_dir("Q", "Q "));  // names are used untrimmed
  EXPECT_TRUE(fs::is_directory(v.path("Q ")));
  ASSERT_TRUE(s.rename_episode_dir("P", "OM", "E1", "E3"));
  EXPECT_TRUE(fs::is_directory(v.path("P/OM/E3")));
  ASSERT_TRUE(s.delete_episode_dir("P", "OM", "E3"));
  ASSERT_TRUE(s.delete_patient_dir("P"));
  EXPECT_FALSE(v.has("P"));
}

TEST(FolderOperations, RemovalNeverFollowsALinkAndRefusesLinkedTargets) {
  Vault v;
  TempDir outside;
  write_file(outside / "keep.txt", "precious");
  fs::create_directories(outside / "sub");
  write_file(outside / "sub/keep.txt", "precious");
  v.put("P/OM/E1/Reports/a.md", "x");
  // One link lies deep inside an episode and one directly under the person, so that removing P
  // meets links at two levels; "Linked" is itself a link at the level of the person folders.
  fs::create_directory_symlink(outside.path(), v.path("P/OM/E1/link-to-outside"));
  fs::create_directory_symlink(outside.path(), v.path("Linked"));
  fs::create_directory_symlink(outside.path(), v.path("P/Linked specialty"));

  auto linked_person = v.store.delete_patient_dir("Linked");
  ASSERT_FALSE(linked_person);
  EXPECT_EQ(linked_person.error().kind(), ErrorKind::ValidationError);
  EXPECT_FALSE(v.store.rename_patient_dir("Linked", "Other"));
  // The folder "sub" is a real directory, but it is reached through a linked specialty. Checking
  // the last part of the path alone would pass it and delete outside the vault.
  EXPECT_FALSE(v.store.delete_episode_dir("P", "Linked specialty", "sub"));
  EXPECT_FALSE(v.store.rename_episode_dir("P", "Linked specialty", "sub", "moved"));
  // A single dot would stand for the vault root, so accepting it would remove every person.
  EXPECT_FALSE(v.store.delete_patient_dir("."));

  // Deleting P must remove the two links themselves, not what they point to; the two checks on the
  // outside files below prove it.
  ASSERT_TRUE(v.store.delete_patient_dir("P"));
  EXPECT_FALSE(v.has("P"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "precious");
  EXPECT_EQ(read_file(outside / "sub/keep.txt"), "precious");
}

}  // namespace
