// Vaults built to attack the commands: links out of the vault, reserved names,
// alias bombs, deep JSON. Each is answered with its error, and nothing beside
// the vault changes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "commands/patient_memory.hpp"
#include "commands/persons.hpp"
#include "commands/reports.hpp"
#include "modules/vault/grants.hpp"
#include "platform/process.hpp"
#include "vault_fixture.hpp"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that children get
// this process's environment.
extern char** environ;

using namespace orvane;
using namespace orvane::testing;

namespace {

// Nine lines that would expand to 10^9 nodes.
std::string alias_bomb(std::string_view head) {
  // The first list holds ten scalars and each later one names the list before it ten times, so a1
  // stands for 100 and a2 for 1,000, while the text itself stays below a kilobyte. HEAD supplies
  // the keys a record of its kind would have; it must end with a newline when it is not empty.
  std::string y = "---\n" + std::string(head) + "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    std::string p = "*a" + std::to_string(i - 1);
    y += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + p;
    // Counts from 1 because the first reference was written along with the opening bracket, which
    // makes ten in all.
    for (int k = 1; k < 10; ++k) y += ", " + p;
    y += "]\n";
  }
  return y + "---\nbody\n";
}

// For 3 levels this gives [[[]]]. The text is well-formed JSON, so its depth is the one thing a
// parser can refuse. It takes two bytes a level: 160,000 for 80,000 levels.
std::string deep_json(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Adds three groups of commands to the vault fixture and a second temporary folder beside the
// vault. The links in the tests point into that folder, and its files carry texts that can be
// searched for in a reply.
class HostileVault : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    commands::persons::register_commands(table);
    commands::reports::register_commands(table);
    commands::patient_memory::register_commands(table);
    spit(out / "dir" / "secret.txt", "secret");
    spit(out / "dir" / "secret.md", "---\ntitle: s\n---\nsecret text\n");
    spit(out / "key", "PRIVATE KEY");
    fs::create_directories(root / "Jan" / "Lab");
  }
  test_support::TempDir outside;
  // Has to stay below `outside`: members are initialised in the order they are declared, and this
  // one reads the other's path.
  const fs::path out = outside.path();
};

TEST_F(HostileVault, EachIsRefusedAndNothingBesideTheVaultChanges) {
  using Make = std::function<void(const fs::path& root, const fs::path& out)>;
  // One row is one vault and one command. `make` adds to a vault that already has Jan/Lab; a
  // nullptr there becomes an empty function, which the loop skips. `args` goes to the command as
  // it stands.
  struct Case {
    const char* label;
    Make make;
    const char* command;
    json args;
    const char* type;     // nullptr: succeeds
    const char* message;  // part of the error's message, or of the answer
  } cases[] = {
      {"specialty linking out, delete", [](auto& r, auto& o) { fs::create_directory_symlink(o / "dir", r / "Jan" / "Out"); },
       "delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Out"}, {"filename", "secret.txt"}},
       "FileNotFound", "Specialty folder 'Out' not found"},
      {"specialty linking out, listing", [](auto& r, auto& o) { fs::create_directory_symlink(o / "dir", r / "Jan" / "Out"); },
       "get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Out"}}, "FileNotFound", "not found"},
      {"specialty linking out, upload", [](auto& r, auto& o) { fs::create_directory_symlink(o / "dir", r / "Jan" / "Out"); },
       "upload_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Out"}, {"sourcePath", "/etc/hostname"}},
       "FileNotFound", "not found"},
      {"person linking out, create case", [](auto& r, auto& o) { fs::create_directory_symlink(o / "dir", r / "Ann"); },
       "create_case", {{"patient", "Ann"}, {"label", "x"}}, "FileNotFound", "Patient folder 'Ann' not found"},
      {"consultation linking out, save note",
       [](auto& r, auto& o) {
         fs::create_directories(r / "Jan" / "S" / "E");
         // The folders above the link are real, so checking the person or the episode alone would
         // not find it. The path has to be resolved down to the consultation.
         fs::create_directory_symlink(o / "dir", r / "Jan" / "S" / "E" / "Consultation_2024-01-01");
       },
       "save_consultation_note",
       {{"patient", "Jan"}, {"specialty", "S"}, {"episode", "E"}, {"consultation", "Consultation_2024-01-01"},
        {"filename", ""}, {"title", "t"}, {"content", "c"}},
       "ValidationError", "Path leads outside the vault"},
      {"consultation linking out, read note",
       [](auto& r, auto& o) {
         fs::create_directories(r / "Jan" / "S" / "E");
         fs::create_directory_symlink(o / "dir", r / "Jan" / "S" / "E" / "Consultation_2024-01-01");
       },
       "read_consultation_note",
       {{"patient", "Jan"}, {"specialty", "S"}, {"episode", "E"}, {"consultation", "Consultation_2024-01-01"},
        {"filename", "secret.md"}},
       "ValidationError", "Path leads outside the vault"},
      {"report folder and report linking out, case context",
       [](auto& r, auto& o) {
         // The episode's case_id matches the case file written below, which ties the episode to
         // the case asked for. The row expects an answer holding the real file's text and nothing
         // from the two links, so links leading out are left out without failing the whole
         // command.
         spit(r / "Jan" / "S" / "E" / "episode.md",
              "---\nfirst_sick_day_date: \"\"\nis_preventative: false\npatient_info: \"\"\ncase_id: case_1\n"
              "created_at: 1\nupdated_at: 1\n---\n\n");
         fs::create_directory_symlink(o / "dir", r / "Jan" / "S" / "E" / "Reports");
         spit(r / "Jan" / "S" / "E" / "Files" / "mine.md", "mine");
         fs::create_symlink(o / "dir" / "secret.md", r / "Jan" / "S" / "E" / "Files" / "theirs.md");
         spit(r / "Jan" / "_cases" / "case_1.md", "---\nid: case_1\nlabel: L\ncreatedAt: 1\nupdatedAt: 1\n---\n");
       },
       "get_case_context", {{"patient", "Jan"}, {"caseId", "case_1"}}, nullptr, "mine"},
      // A save makes its folders below the link only once it is known to stay inside.
      {"person linking out, save report", [](auto& r, auto& o) { fs::create_directory_symlink(o / "dir", r / "Ann"); },
       "save_report", {{"title", "t"}, {"content", "c"}, {"reportType", "x"}, {"patientName", "Ann"}, {"episodeName", "E"}},
       "ValidationError", "Path leads outside the vault"},
      {"episode linking out, save report",
       [](auto& r, auto& o) {
         // The arguments name no specialty. The link is laid under this folder because that is
         // where the save looks for the episode.
         fs::create_directories(r / "Jan" / "Occupational Medicine");
         fs::create_directory_symlink(o / "dir", r / "Jan" / "Occupational Medicine" / "E");
       },
       "save_report", {{"title", "t"}, {"content", "c"}, {"reportType", "x"}, {"patientName", "Jan"}, {"episodeName", "E"}},
       "ValidationError", "Path leads outside the vault"},
      {"specialty linking inside the vault is followed",
       [](auto& r, auto&) {
         // The link's target is relative, so it resolves from Jan, the folder holding the link, to
         // Jan/Lab. This row keeps the refusals from growing into a ban on all links.
         spit(r / "Jan" / "Lab" / "a.txt", "a");
         fs::create_directory_symlink("Lab", r / "Jan" / "Lab2");
       },
       "get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Lab2"}}, nullptr, "a.txt"},
      {"reserved person", nullptr, "create_case", {{"patient", "_meta"}, {"label", "x"}}, "ValidationError",
       "Patient name must not start with '_'"},
      {"reserved specialty", [](auto& r, auto&) { spit(r / "Jan" / "_cases" / "case_1.md", "x"); },
       "delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "_cases"}, {"filename", "case_1.md"}},
       "ValidationError", "Specialty name must not start with '_'"},
      {"false extension", nullptr, "delete_specialty_file",
       {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "a\u202Etxt.exe"}}, "ValidationError",
       "Filename contains invalid path characters"},
      {"alias bomb in a case file",
       [](auto& r, auto&) { spit(r / "Jan" / "_cases" / "case_b.md", alias_bomb("id: case_b\nlabel: L\n")); },
       "update_case", {{"patient", "Jan"}, {"caseId", "case_b"}, {"label", "x"}}, "FrontmatterInvalidYaml",
       "aliases expand beyond"},
      {"alias bomb in a case file, listing",
       [](auto& r, auto&) { spit(r / "Jan" / "_cases" / "case_b.md", alias_bomb("id: case_b\nlabel: L\n")); },
       "get_cases", {{"patient", "Jan"}}, nullptr, "[]"},
      {"deep legacy case file", [](auto& r, auto&) { spit(r / "Jan" / "_cases" / "case_d.json", deep_json(80000)); },
       "update_case", {{"patient", "Jan"}, {"caseId", "case_d"}, {"label", "x"}}, "ParseError",
       "collections nest deeper than 128 levels"},
      {"deep legacy person file", [](auto& r, auto&) { spit(r / "Ann" / "person.json", deep_json(80000)); },
       "get_all_persons_summary", json::object(), nullptr, "[]"},
      {"deep legacy person file, index", [](auto& r, auto&) { spit(r / "Ann" / "person.json", deep_json(80000)); },
       "get_vault_index", json::object(), nullptr, "Jan"},
      {"alias bomb in person.md", [](auto& r, auto&) { spit(r / "Ann" / "person.md", alias_bomb("name: Ann\n")); },
       "get_patient_metadata", {{"patient", "Ann"}}, "FrontmatterInvalidYaml", "aliases expand beyond"},
      {"vault is the file-system root", nullptr, "delete_specialty_file",
       {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "x"}, {"vaultPath", "/"}}, "ValidationError",
       "Vault path must not be the file-system root, the home folder or a folder above it"},
      {"relative vault", nullptr, "get_cases", {{"patient", "Jan"}, {"vaultPath", "."}}, "ValidationError",
       "Vault path must be absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts from a new vault. remove_all deletes a symbolic link itself and does not go
    // through it, so the folder outside survives the links of the row before.
    fs::remove_all(root);
    fs::create_directories(root / "Jan" / "Lab");
    if (c.make) c.make(root, out);
    // Taken after `make` and before the command, so a difference found later can come only from
    // the command.
    auto before = test_support::tree_snapshot(out);
    auto r = call(c.command, c.args);
    if (c.type) {
      ASSERT_FALSE(r.ok) << r.value.dump();
      EXPECT_EQ(r.value.value("type", ""), c.type) << r.value.dump();
      // Searching the dumped value works whatever type the message has. If it is absent, indexing
      // yields null and the check fails with the full reply instead of throwing.
      EXPECT_NE(r.value["message"].dump().find(c.message), std::string::npos) << r.value.dump();
    } else {
      ASSERT_TRUE(r.ok) << r.value.dump();
      EXPECT_NE(r.value.dump().find(c.message), std::string::npos) << r.value.dump();
    }
    // Runs for answers as well as errors. The first row passes secret.txt as its filename, so its
    // error must not repeat that name either.
    for (const char* leaked : {"secret text", "secret.txt", "PRIVATE KEY"})
      EXPECT_EQ(r.value.dump().find(leaked), std::string::npos) << r.value.dump();
    EXPECT_EQ(test_support::tree_snapshot(out), before);
  }
}

// The page reads, writes, deletes and renames only in vaults the user gave
// it, and uploads only files the user picked.
TEST_F(HostileVault, PageKeepsToGrantedVaultsAndFiles) {
  test_support::TempDir data;
  // Points the application data at a temporary folder. The choice remembered below is stored there
  // and read back by a second handle.
  app.state().data_dir_override = data.path();
  spit(root / "Jan" / "Lab" / "a.txt", "a");
  const json del = {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "a.txt"}};
  // The source lies outside the vault and is used for three uploads: before the page is served,
  // before the grants and after them.
  const json up = {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"sourcePath", (out / "key").string()}};
  const std::string not_chosen = "The vault '" + root.string() +
                                 "' is not the default vault, the --vault folder or a folder chosen in the folder "
                                 "dialog";

  // Typed by the user (no page): any vault passing the rules, any file.
  ASSERT_TRUE(call("upload_specialty_file", up).ok);
  // From here on the requests count as the page's, so the upload that has just succeeded is
  // refused.
  modules::vault::serve_page(app);
  // The vault has not been chosen yet either, but the message names the source path, so for an
  // upload that check answers first.
  EXPECT_TRUE(is_error(call("upload_specialty_file", up), "ValidationError",
                       "Refused `sourcePath`: '" + (out / "key").string() + "' is not a file you picked or dropped"));
  EXPECT_TRUE(is_error(call("delete_specialty_file", del), "ValidationError", not_chosen));
  // The refusal has to come before the deletion, so the file must still be there.
  EXPECT_TRUE(fs::exists(root / "Jan" / "Lab" / "a.txt"));
  EXPECT_TRUE(is_error(call("get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Lab"}}),
                       "ValidationError", not_chosen));
  EXPECT_TRUE(is_error(call("create_case", {{"patient", "Jan"}, {"label", "x"}}), "ValidationError", not_chosen));
  // The refused create_case must not have made its folder.
  EXPECT_FALSE(fs::exists(root / "Jan" / "_cases"));

  // The two grants are separate: this one covers a single file to upload, the next one the vault.
  // Its result is asserted because each later step depends on it.
  modules::vault::grant_picked_file(app, out / "key");
  ASSERT_TRUE(modules::vault::remember_chosen_folder(app, root));
  // The first upload left a file of this name in Lab, and nothing has removed it since. The repeat
  // must succeed all the same.
  EXPECT_TRUE(call("upload_specialty_file", up).ok);
  EXPECT_TRUE(call("delete_specialty_file", del).ok);
  EXPECT_TRUE(call("get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Lab"}}).ok);

  // Remembered across runs, in the application data folder.
  AppHandle next;
  // A second handle over the same data folder takes the part of a later run. It is given no grant
  // of its own, so the deletion below can succeed only through what was stored.
  next.state().data_dir_override = data.path();
  modules::vault::serve_page(next);
  spit(root / "Jan" / "Lab" / "b.txt", "b");
  // call() works through the fixture's `app`, so the new handle has to take its place.
  std::swap(app, next);
  EXPECT_TRUE(call("delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "b.txt"}}).ok);
  // The default vault needs no choosing, named or not.
  spit(data.path() / "reports" / "Jan" / "Lab" / "c.txt", "c");
  EXPECT_TRUE(call("delete_specialty_file",
                   {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "c.txt"}, {"vaultPath", ""}})
                  .ok);
  // The default vault is named in full here, with a trailing slash that must not make it count as
  // another folder.
  EXPECT_TRUE(call("get_specialty_files",
                   {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"vaultPath", (data.path() / "reports/").string()}})
                  .ok);
}

// ---- through the binary

struct Child {
  // The exit code, or 128 plus the signal number for a child that a signal ended. It stays -1 when
  // the child could not be started or waited for.
  int status = -1;
  // Filled in by measure() alone; a plain finish() leaves it at 0.
  long max_rss_kb = 0;
};

// Runs ARGV, its output discarded unless `out` names a file to take it.
pid_t start(std::vector<std::string> argv_s, const fs::path& out = "/dev/null") {
  // posix_spawn wants pointers to writable characters and a null at the end. They point into
  // argv_s, which was taken by value and lives until this function returns.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The files are opened in the child, so this process keeps its own output. O_TRUNC lets one path
  // serve many runs without leaving text from an earlier one.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno. The first argument must be a
  // path, as PATH is not searched. A failure is passed on as -1, which finish() reports as status
  // -1.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs `orvane invoke NAME ARGS --vault VAULT`.
pid_t start_invoke(const std::string& name, const std::string& args, const fs::path& vault,
                   const fs::path& out = "/dev/null") {
  // Returns without waiting, so callers can have several processes running at once. Each pid must
  // then go to finish(), or the child remains a zombie.
  return start({ORVANE_BINARY, "invoke", name, args, "--vault", vault.string()}, out);
}

// Waits for one child and turns its end into a single number. An exit with 1 gives 1; an end by
// signal 11 gives 139, which no test here takes for a normal error.
Child finish(pid_t pid) {
  Child c;
  int st = 0;
  // The test for a positive pid matters: waitpid(-1) would wait for whichever child ended first
  // and take its status from the thread that is waiting for it.
  if (pid > 0 && ::waitpid(pid, &st, 0) == pid) c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return c;
}

// Runs `orvane ARGS...` and takes its own peak resident memory. GNU time forks it
// from its own small process: spawned from this one, the child would start with
// this process's peak as its own (the kernel carries it over the exec), and a
// sanitized test process is hundreds of MB.
Child measure(std::vector<std::string> args, const fs::path& report) {
  // The format %M is the peak resident memory in kB. It goes to a file of its own because start()
  // discards the error output, where it would otherwise be printed.
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", report.string(), ORVANE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // Without this, a run that wrote no figure could be credited with the one from the run before.
  fs::remove(report);
  Child c = finish(start(argv));
  // The search starts at size minus 2 to pass over the final newline. "Command terminated by
  // signal 11\n5120\n" yields the text after the first newline, 5120. In "5120\n" no newline is
  // found, and npos + 1 wraps to 0, so the whole text is read. An empty report gives 0.
  const std::string kb = slurp(report);
  // time's own line for a child that died of a signal comes before the figure
  c.max_rss_kb = std::atol(kb.substr(kb.find_last_of('\n', kb.size() - 2) + 1).c_str());
  return c;
}

// Gives one person an alias bomb in each kind of Markdown record and a deeply nested proposals
// file, then runs each listing as a process of its own. Peak memory belongs to a process and does
// not go down, so listings sharing one would hide each other's cost.
TEST_F(HostileVault, EveryListingOverAliasBombsStaysSmall) {
  spit(root / "Ann" / "person.md", alias_bomb("name: Ann\n"));
  spit(root / "Ann" / "S" / "E" / "episode.md", alias_bomb("case_id: case_b\n"));
  spit(root / "Ann" / "S" / "E" / "Reports" / "r.md", alias_bomb("title: r\n"));
  spit(root / "Ann" / "_cases" / "case_b.md", alias_bomb("id: case_b\nlabel: L\n"));
  spit(root / "Ann" / "_memory_pending.json", deep_json(80000));
  struct {
    const char* command;
    json args;
  } listings[] = {
      {"get_vault_index", json::object()},
      {"get_all_persons_summary", json::object()},
      {"list_appointments", json::object()},
      {"list_memory_proposals", json::object()},
      {"get_cases", {{"patient", "Ann"}}},
      {"get_case_context", {{"patient", "Ann"}, {"caseId", "case_b"}}},
      {"get_episode_reports_metadata", {{"patient", "Ann"}, {"episode", "E"}, {"specialty", "S"}}},
      {"get_patient_metadata", {{"patient", "Ann"}}},
  };
  // Kept outside the vault, so the listings do not come across it.
  const fs::path report = out / "peak";
  // What this build of the program takes to print its version: a few MB, or
  // about 100 MB when it runs under the sanitizers (their runtime and shadow memory).
  const Child idle = measure({"--version"}, report);
  // Asserted because the baseline is subtracted below. A failed run would leave 0 and make the
  // limit measure the whole program instead of the extra.
  ASSERT_EQ(idle.status, 0);
  ASSERT_GT(idle.max_rss_kb, 0);
  for (const auto& l : listings) {
    Child c = measure({"invoke", l.command, l.args.dump(), "--vault", root.string()}, report);
    EXPECT_LE(c.status, 1) << l.command;  // an answer, never a crash
    // A child that never started has status -1, which the check above lets through, but it leaves
    // no figure behind and fails here.
    EXPECT_GT(c.max_rss_kb, 0) << l.command;
    // The allowance is 102,400 kB above the baseline. With a baseline of 6,000 kB, a peak of
    // 108,399 passes and 108,400 fails.
    EXPECT_LT(c.max_rss_kb - idle.max_rss_kb, 100 * 1024) << l.command << ": peak RSS in kB beyond --version's";
  }
}

// Every JSON and YAML file of the vault nested 100,000 deep: each reader
// answers (its error, or the file skipped), and no process ends on one.
TEST_F(HostileVault, DeeplyNestedVaultFilesAreAnsweredNeverACrash) {
  const std::string deep = deep_json(100000);
  std::string objects;
  // Builds {"a":{"a": and so on around a 1, closed by as many braces below. Objects are nested as
  // well as arrays, so both kinds of JSON container meet the limit.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  // Brackets are also YAML's flow style, so the same text serves as the value of a front matter
  // key.
  const std::string deep_yaml = "---\nname: " + deep + "\n---\nbody\n";
  std::string dashes = "---\n";  // block sequences, one inside the other
  // Each dash on the line opens a sequence inside the one before it. This reaches the limit
  // through indentation, with no brackets at all.
  for (int i = 0; i < 100000; ++i) dashes += "- ";
  dashes += "x\n---\nbody\n";
  // One wording is expected from the JSON files and from the front matter, so both report the same
  // limit.
  const std::string kTooDeep = "collections nest deeper than 128 levels";
  // Laid in the vault for every row. For the cleanup command, an unreadable settings or job file
  // beside this generating report is expected to count as one failed redaction, with exit code 0.
  const std::string report = "---\ntitle: r\nstatus: generating\n---\nbody\n";
  const json episode = {{"patient", "Jan"}, {"specialty", "S"}, {"episode", "E"}};
  // `file` is relative to the vault, and `status` is the exit code: 0 for an answer, 1 for an
  // error. `answer` is compared with the printed text, so a reply that is itself a JSON string
  // appears with its quotes escaped, as in the snippets row.
  struct Case {
    std::string file, text;
    const char* command;
    json args;
    int status;
    std::string answer;  // a part of what is printed
  } cases[] = {
      {"_meta/settings.json", deep, "cleanup_orphan_generations", json::object(), 0, R"("failedRedactions":1)"},
      {"_meta/settings.json", objects, "cleanup_orphan_generations", json::object(), 0, R"("failedRedactions":1)"},
      {"_meta/library.json", deep, "load_library", json::object(), 1, kTooDeep},
      {"_meta/library/snippets/s.md", deep_yaml, "load_library", json::object(), 0, R"(snippets\":[])"},
      {"_meta/specialties.json", objects, "get_specialties_list", json::object(), 1, kTooDeep},
      {"_meta/companies.json", deep, "get_all_companies", json::object(), 1, kTooDeep},
      {"_meta/companies/c.md", deep_yaml, "get_all_companies", json::object(), 0, "[]"},
      {"_meta/time_tracking.json", deep, "get_time_entries", json::object(), 1, kTooDeep},
      {"_meta/vault_version.json", deep, "detect_vault_version", json::object(), 0, "version"},
      {"Jan/S/E/tracking.json", objects, "get_tracking_data", episode, 1, kTooDeep},
      {"Jan/S/E/episode_metadata.json", deep, "get_episode_metadata", episode, 1, kTooDeep},
      {"Jan/S/E/Reports/.r.job.json", deep, "cleanup_orphan_generations", json::object(), 0,
       R"("failedRedactions":1)"},
      {"Jan/S/E/Reports/.r.job.json", objects, "retry_background_report_generation",
       {{"patient", "Jan"}, {"specialty", "S"}, {"episode", "E"}, {"filename", "r.md"}}, 1, "no longer on disk"},
      {"Jan/person.md", deep_yaml, "get_patient_metadata", {{"patient", "Jan"}}, 1, kTooDeep},
      {"Jan/person.md", dashes, "get_patient_metadata", {{"patient", "Jan"}}, 1, kTooDeep},
      {"Jan/S/E/episode.md", deep_yaml, "get_episode_metadata", episode, 1, kTooDeep},
      {"Jan/S/E/Reports/r.md", deep_yaml, "get_episode_reports_metadata", episode, 0, R"([{"filename":"r.md"}])"},
      {"Jan/_memory_pending.json", objects, "list_memory_proposals", json::object(), 0, "[]"},
      {"Jan/_cases/c.json", objects, "get_cases", {{"patient", "Jan"}}, 0, "[]"},
  };
  test_support::TempDir printed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " read by " + c.command);
    fs::remove_all(root);
    fs::create_directories(root / "_meta");
    // Written before the row's own file, because one row puts its nested text in this same r.md
    // and must have the last word.
    spit(root / "Jan" / "S" / "E" / "Reports" / "r.md", report);
    spit(root / c.file, c.text);
    // Hides the fixture's `out` inside the loop. Every row reuses the path, since start() empties
    // the file first.
    const fs::path out = printed / "out";
    // The output is complete only when the child has ended, so it is read after finish().
    Child child = finish(start_invoke(c.command, c.args.dump(), root, out));
    EXPECT_EQ(child.status, c.status);
    const std::string answer = slurp(out);
    // Shows just the first 300 characters on failure, as a reply may repeat much of the nested
    // text.
    EXPECT_NE(answer.find(c.answer), std::string::npos) << answer.substr(0, 300);
  }
}

TEST_F(HostileVault, DeepArgumentsAreRefusedBeforeAnyCommandRuns) {
  // The outer keys are kept so that the depth is what stands out. At 60,000 levels the argument is
  // about 120,000 characters, below the 128 KiB that Linux commonly allows for one argument; a
  // longer one would fail to start the program and not reach its parser.
  std::string deep = "{\"list\":{\"specialties\":" + deep_json(60000) + "}}";
  Child c = finish(start_invoke("save_specialties_list", deep, root));
  EXPECT_EQ(c.status, 1);
  // The exit code alone does not tell when the refusal came. The absent file shows that the save
  // did not take place.
  EXPECT_FALSE(fs::exists(root / "_meta" / "specialties.json"));
}

// Two processes changing one case, one the label and one the notes, each
// round: both changes survive every round.
TEST_F(HostileVault, TwoProcessesUpdatingOneCaseLoseNothing) {
  auto made = call("create_case", {{"patient", "Jan"}, {"label", "start"}});
  ASSERT_TRUE(made.ok) << made.value.dump();
  const std::string id = made.value["id"];
  for (int round = 0; round < 12; ++round) {
    std::string label = "label " + std::to_string(round), notes = "notes " + std::to_string(round);
    // Each process sends only the field it changes. If one read the case, waited, and wrote the
    // whole record back over the other's update, that other field would return to its earlier
    // value.
    pid_t a = start_invoke("update_case", json{{"patient", "Jan"}, {"caseId", id}, {"label", label}}.dump(), root);
    pid_t b = start_invoke("update_case", json{{"patient", "Jan"}, {"caseId", id}, {"notes", notes}}.dump(), root);
    // Both processes are already running when the first wait begins. Waiting between the two
    // starts would remove the overlap that this test is about.
    ASSERT_EQ(finish(a).status, 0);
    ASSERT_EQ(finish(b).status, 0);
    auto cases = call("get_cases", {{"patient", "Jan"}});
    ASSERT_TRUE(cases.ok);
    ASSERT_EQ(cases.value.size(), 1u);
    // The round number is part of both values, so a value left from the round before does not pass
    // for this one.
    EXPECT_EQ(cases.value[0].value("label", ""), label) << round;
    EXPECT_EQ(cases.value[0].value("notes", ""), notes) << round;
  }
}

// Links to one person added at once by two processes and by two threads of
// this one: every link is kept.
TEST_F(HostileVault, LinksAddedToOnePersonFromEverywhereAreAllKept) {
  ASSERT_TRUE(call("create_patient", {{"name", "Ann"}, {"dateOfBirth", "1970-01-01"}}).ok);
  // The folder name is made of the name and the date of birth, and the later commands address the
  // person by it.
  const std::string person = "Ann (1970-01-01)";
  constexpr int kEach = 15;
  // The writer's name and the counter make each company name unique, for example "thread A 3", so
  // a lost link cannot be hidden by another of the same name.
  auto args = [&](const std::string& who, int i) {
    return json{{"patient", person}, {"companyName", who + " " + std::to_string(i)}};
  };
  std::vector<std::thread> writers;
  // Atomic because four threads may add to it. They only count, and the check is made once on the
  // main thread.
  std::atomic<int> failed{0};
  // Each of these threads waits for its child before starting the next, so at most two child
  // processes run at a time, beside the two threads below. `who` is captured by value, since the
  // loop variable ends with each pass while the thread goes on.
  for (std::string who : {"process A", "process B"})
    writers.emplace_back([&, who] {
      for (int i = 0; i < kEach; ++i)
        if (finish(start_invoke("link_patient_to_company", args(who, i).dump(), root)).status != 0) ++failed;
    });
  // These writers run the command inside this process, on one shared table and app. A lock that
  // kept only processes apart would not make these two take turns.
  for (std::string who : {"thread A", "thread B"})
    writers.emplace_back([&, who] {
      for (int i = 0; i < kEach; ++i)
        if (!call("link_patient_to_company", args(who, i)).ok) ++failed;
    });
  // The threads refer to local variables, so they must end before those do, and the record is
  // complete only after the last one.
  for (auto& w : writers) w.join();
  EXPECT_EQ(failed, 0);
  auto record = ok("get_patient_metadata", {{"patient", person}});
  std::set<std::string> names;
  for (const auto& link : record["companies"]) names.insert(link["name"].get<std::string>());
  // Four writers with 15 links each make 60 different names; a single overwritten update leaves
  // fewer.
  EXPECT_EQ(names.size(), 4u * kEach);
}

// Runs a command as a process, waits for it and parses what it printed. On failure it records the
// error and returns null, which has size 0 and no links to walk, so the caller's count fails as
// well.
json invoked(const std::string& name, const json& args, const fs::path& vault) {
  auto r = platform::run_program(ORVANE_BINARY, {"invoke", name, args.dump(), "--vault", vault.string()});
  EXPECT_TRUE(r && r->code == 0) << name << ": " << (r ? r->out : r.error());
  return r && r->code == 0 ? json::parse(r->out, nullptr, false) : json();
}

// Processes writing at once into folders not made yet: the first to make
// the folder and the others that find it made still take turns.
TEST_F(HostileVault, ProcessesWritingIntoFoldersNotMadeYetLoseNothing) {
  // A folder can be missing only once, so each round uses a new vault and a new person. Repeating
  // it gives the eight processes several chances to meet at the moment of creation.
  constexpr int kRounds = 6, kWriters = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Organisations into a vault without `_meta`.
    const fs::path fresh = root / ("v" + std::to_string(round));
    // Makes the vault folder and nothing in it: the writers have to create `_meta` themselves.
    fs::create_directories(fresh);
    std::vector<pid_t> writers;
    for (int i = 0; i < kWriters; ++i)
      writers.push_back(start_invoke(
          "save_company_metadata", json{{"metadata", {{"name", "Org " + std::to_string(i)}}}}.dump(), fresh));
    // Reached only when all eight have been started, so they compete for the folder. The count
    // below is read after the last has ended.
    for (pid_t w : writers) EXPECT_EQ(finish(w).status, 0);
    EXPECT_EQ(invoked("get_all_companies", json::object(), fresh).size(), static_cast<std::size_t>(kWriters));

    // Links to a person whose folder is not made yet.
    writers.clear();
    // No command creates this person first. The link itself has to make the folder and the record,
    // and the eight writers all find it missing or just made.
    const std::string person = "Piet " + std::to_string(round);
    for (int i = 0; i < kWriters; ++i)
      writers.push_back(start_invoke("link_patient_to_company",
                                     json{{"patient", person}, {"companyName", "Org " + std::to_string(i)}}.dump(),
                                     fresh));
    for (pid_t w : writers) EXPECT_EQ(finish(w).status, 0);
    auto record = invoked("get_patient_metadata", {{"patient", person}}, fresh);
    std::set<std::string> linked;
    for (const auto& link : record["companies"]) linked.insert(link["name"].get<std::string>());
    // The eight organisation names differ, so a writer that replaced the record instead of adding
    // to it would leave the set smaller.
    EXPECT_EQ(linked.size(), static_cast<std::size_t>(kWriters));
  }
}

}  // namespace
