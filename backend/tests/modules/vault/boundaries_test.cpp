// The vault layer's own boundaries: links leaving a vault, names that are not
// text, leftovers of cut-off writes, and the lock a second process honours.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/path_lock.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
namespace fs = std::filesystem;
namespace vault = orvane::modules::vault;
namespace vault_fs = orvane::modules::vault::vault_fs;
namespace fm = orvane::modules::frontmatter;
using orvane::test_support::TempDir;
using orvane::test_support::write_file;

namespace {

class VaultBoundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(out / "dir");
    write_file(out / "dir" / "secret.txt", "secret");
    AppHandle app;
    ASSERT_TRUE(vault::get_reports_dir(app, root.string()));  // registers the root
  }
  std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> n;
    if (auto l = vault_fs::list(dir))
      for (auto& e : *l) n.push_back(e.name);
    std::sort(n.begin(), n.end());
    return n;
  }
  TempDir base;
  const fs::path root = base / "vault";
  const fs::path out = base / "outside";
};

// A path is judged by where it leads, not by how it reads: ".." after a link
// leaving the vault reads as inside but leads out.
TEST_F(VaultBoundaries, StepsBackOrInPlaceLeadWhereTheyResolve) {
  fs::create_directories(root / "Jan" / "Lab");
  write_file(root / "Jan" / "Lab" / "a.txt", "a");
  fs::create_directory_symlink(out / "dir", root / "Jan" / "Out");
  fs::create_directories(root / "Jan" / "dir");
  write_file(root / "Jan" / "dir" / "secret.txt", "inside");
  const std::string jan = (root / "Jan").string();
  struct Case {
    std::string path;
    const char* text;  // null: refused
  } cases[] = {
      {jan + "/Lab/../Lab/a.txt", "a"},
      {jan + "/Lab/./a.txt", "a"},
      {jan + "//Lab/a.txt", "a"},
      {jan + "/Lab/../../Jan/Lab/a.txt", "a"},
      {jan + "/missing/../Lab/a.txt", nullptr},
      {jan + "/dir/secret.txt", "inside"},
      {jan + "/Out/../dir/secret.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto text = vault_fs::read_text(c.path);
    ASSERT_EQ(text.has_value(), c.text != nullptr);
    EXPECT_EQ(vault_fs::is_file(c.path), c.text != nullptr);
    if (text) EXPECT_EQ(*text, c.text);
  }
  EXPECT_TRUE(vault_fs::list(jan + "/Lab/../Lab"));
  EXPECT_FALSE(vault_fs::list(jan + "/Out/../dir"));
}

TEST_F(VaultBoundaries, LinksLeavingTheVaultAreNeitherListedNorFollowed) {
  fs::create_directories(root / "Jan" / "Lab");
  write_file(root / "Jan" / "Lab" / "a.txt", "a");
  fs::create_directory_symlink(out / "dir", root / "Jan" / "Out");
  fs::create_symlink(out / "dir" / "secret.txt", root / "Jan" / "secret.txt");
  fs::create_directory_symlink("Lab", root / "Jan" / "In");
  fs::create_symlink("Lab/a.txt", root / "Jan" / "a.txt");
  EXPECT_EQ(names(root / "Jan"), (std::vector<std::string>{"In", "Lab", "a.txt"}));

  EXPECT_FALSE(vault_fs::exists(root / "Jan" / "Out"));
  EXPECT_FALSE(vault_fs::is_dir(root / "Jan" / "Out"));
  EXPECT_FALSE(vault_fs::is_file(root / "Jan" / "Out" / "secret.txt"));
  EXPECT_FALSE(vault_fs::read_text(root / "Jan" / "secret.txt"));
  EXPECT_FALSE(vault_fs::list(root / "Jan" / "Out"));
  EXPECT_EQ(vault_fs::read_text(root / "Jan" / "In" / "a.txt").value(), "a");

  auto dir = vault_fs::Dir::open(root / "Jan");
  ASSERT_TRUE(dir);
  EXPECT_FALSE(dir->sub("Out"));
  EXPECT_FALSE(dir->read_text("secret.txt"));
  EXPECT_FALSE(dir->exists("secret.txt"));
  EXPECT_TRUE(dir->sub("In"));
  EXPECT_EQ(dir->read_text("a.txt").value(), "a");

  // Writes and deletes never pass through a link leading out.
  EXPECT_FALSE(fm::write_file_atomic(root / "Jan" / "Out" / "new.md", "x"));
  EXPECT_FALSE(vault_fs::ensure_directory(root / "Jan" / "Out" / "made"));
  EXPECT_FALSE(vault_fs::remove_file(root / "Jan" / "Out" / "secret.txt"));
  EXPECT_FALSE(vault_fs::remove_tree_nofollow(root / "Jan" / "Out" / "x"));
  EXPECT_EQ(vault_fs::confine(root / "Jan" / "Out" / "new.md", vault_fs::Access::Change).error().text(),
            "Path leads outside the vault: " + (root / "Jan" / "Out" / "new.md").string());
  // A link itself is removed as a link.
  EXPECT_TRUE(vault_fs::remove_file(root / "Jan" / "secret.txt"));
  EXPECT_EQ(test_support::read_file(out / "dir" / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(out / "dir" / "new.md"));
  EXPECT_FALSE(fs::exists(out / "dir" / "made"));

  // The address's folder, links resolved.
  auto at = vault::SpecialtyAddress::from_args("Jan", "Out").value();
  EXPECT_EQ(vault::resolve(AppHandle{}, root.string(), at).error().kind(), ErrorKind::ValidationError);
  EXPECT_TRUE(vault::resolve(AppHandle{}, root.string(), vault::SpecialtyAddress::from_args("Jan", "In").value()));
}

TEST_F(VaultBoundaries, NamesThatAreNotTextAreSkippedNotMerged) {
  for (const char* n : {"a\xff", "a\xfe", "b"}) fs::create_directories(root / n);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(names(root), (std::vector<std::string>{"b"}));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("skipped 2 name(s) that are not valid UTF-8 in " + fs::canonical(root).string()),
            std::string::npos)
      << log;
}

TEST_F(VaultBoundaries, StaleTemporariesAreSweptWhenTheirFolderIsWritten) {
  struct {
    const char* name;
    bool old;
    bool stays;
  } files[] = {
      {".report.md.0123456789abcdef.tmp", true, false},
      {".episode.md.fedcba9876543210.tmp", false, true},  // a write still under way
      {".notes.tmp", true, true},                          // not ours
      {".x.0123456789ABCDEF.tmp", true, true},
      {"report.md.0123456789abcdef.tmp", true, true},
  };
  for (const auto& f : files) {
    write_file(root / f.name, "partial");
    if (!f.old) continue;
    timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 2 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / f.name).c_str(), times, 0), 0);
  }
  ASSERT_TRUE(fm::write_file_atomic(root / "report.md", "text"));
  for (const auto& f : files) EXPECT_EQ(fs::exists(root / f.name), f.stays) << f.name;
}

// The lock of a file also holds its folder against another process.
TEST_F(VaultBoundaries, PathLockMakesAnotherProcessWait) {
  const fs::path file = root / "case.md";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    {
      vault::PathLock lock(file);
      char c = 1;
      (void)::write(ready[1], &c, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      write_file(file, "child");
    }
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  {
    vault::PathLock lock(file);  // waits for the child's lock
    EXPECT_EQ(test_support::read_file(file), "child");
  }
  int st = 0;
  ::waitpid(child, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A folder not made yet is made for the lock and taken away with it when
// nothing was put in it: a lock taken to read or to delete leaves no empty
// person folder behind. One that was written to stays.
TEST_F(VaultBoundaries, PathLockOfAFolderNotMadeYet) {
  {
    vault::PathLock lock(root / "Nobody" / "Lab" / "todo.md");
    EXPECT_TRUE(fs::is_directory(root / "Nobody" / "Lab"));
  }
  EXPECT_FALSE(fs::exists(root / "Nobody"));
  {
    vault::PathLock lock(root / "Ann" / "Lab" / "todo.md");
    write_file(root / "Ann" / "Lab" / "todo.md", "kept");
  }
  EXPECT_EQ(test_support::read_file(root / "Ann" / "Lab" / "todo.md"), "kept");
  {
    vault::PathLock lock(root / "Bob" / "Lab" / "todo.md");
    fs::create_directories(root / "Bob" / "Other");
  }
  EXPECT_FALSE(fs::exists(root / "Bob" / "Lab"));
  EXPECT_TRUE(fs::is_directory(root / "Bob" / "Other"));
  // Nested in a lock of the same folder, the folder outlives the inner one.
  {
    vault::PathLock outer(root / "Cas" / "a.md");
    { vault::PathLock inner(root / "Cas" / "b.md"); }
    EXPECT_TRUE(fs::is_directory(root / "Cas"));
  }
  EXPECT_FALSE(fs::exists(root / "Cas"));
  // A folder leading out of the vault is not made through.
  fs::create_directory_symlink(out / "dir", root / "Out");
  { vault::PathLock lock(root / "Out" / "New" / "todo.md"); }
  EXPECT_FALSE(fs::exists(out / "dir" / "New"));
}

}  // namespace

// No delete removes a folder that holds the home folder, whoever asks and
// however the path is spelt; a folder beside it goes as usual.
TEST(VaultDeletes, AFolderHoldingTheHomeFolderIsNeverRemoved) {
  TempDir t;
  const fs::path home = t / "people" / "ann";
  fs::create_directories(home);
  write_file(home / ".bashrc", "keep");
  fs::create_directories(t / "people" / "bob");
  fs::create_directory_symlink(t / "people", t / "alias");
  const char* saved = std::getenv("HOME");
  const std::string old = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  for (const fs::path& p : {home, t / "people", t / "alias", t.path(), fs::path("/"), home / "." / ".." / "ann"}) {
    EXPECT_TRUE(vault_fs::holds_home(p)) << p;
    auto r = vault_fs::remove_tree_nofollow(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind(), ErrorKind::DeleteError) << p;
  }
  EXPECT_FALSE(vault_fs::holds_home(t / "people" / "bob"));
  EXPECT_FALSE(vault_fs::holds_home(home / "vault"));
  EXPECT_TRUE(vault_fs::remove_tree_nofollow(t / "people" / "bob"));
  if (saved) ::setenv("HOME", old.c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_EQ(test_support::read_file(home / ".bashrc"), "keep");
}
