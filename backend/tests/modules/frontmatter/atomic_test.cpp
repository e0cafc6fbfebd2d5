/*
 * Checks that a file is replaced as a whole or not at all, through ordinary writes, injected
 * system call failures, competing threads and killed processes. Most tests write into a fresh
 * temporary folder, then check both the target's contents and the number of entries left, since a
 * forgotten temporary file is a failure too. System calls go through a replaceable table shared by
 * the whole process, so a test that changes it must put the real one back before the next test
 * runs.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "modules/frontmatter/frontmatter.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::modules::frontmatter;
using orvane::test_support::read_file;
using orvane::test_support::TempDir;
using orvane::test_support::write_file;

namespace {

// Entries other than the target, that a listing skipping dot names would show.
std::vector<std::string> visible_strays(const std::filesystem::path& dir, const std::string& target) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto name = e.path().filename().string();
    if (name == target) continue;
    // A killed writer cannot remove its temporary file, so names of this form are tolerated here;
    // any other extra name is reported.
    if (name.starts_with('.') && name.ends_with(".tmp")) continue;
    out.push_back(name);
  }
  return out;
}

// Counts dot names as well, so a leftover temporary file raises the result. Used where the writer
// lived long enough to clean up.
std::size_t entry_count(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Puts the real operations back when the scope ends, also when a failed ASSERT returns from the
// test early. Without it, later tests would run on the injected ones.
struct OpsGuard {
  OpsGuard() = default;
  ~OpsGuard() { detail::file_ops() = detail::real_file_ops(); }
};

}  // namespace

TEST(WriteFileAtomic, ReplacesAndLeavesNothingBehind) {
  TempDir dir;
  auto target = dir / "episode.md";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ASSERT_TRUE(write_file_atomic(target, "second, longer"));
  // Empty contents are valid, and they replace the longer text completely.
  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// A taken name, a dangling link included, is never written through or replaced.
TEST(WriteFileAtomic, NoReplaceTakesOnlyAFreeName) {
  TempDir t;
  auto free_name = t.path() / "new.md";
  // The value tells whether the name was claimed. A taken name is an ordinary false, not an error.
  EXPECT_EQ(write_file_atomic(free_name, "first", no_replace).value(), true);
  EXPECT_EQ(read_file(free_name), "first");
  EXPECT_EQ(write_file_atomic(free_name, "second", no_replace).value(), false);
  EXPECT_EQ(read_file(free_name), "first");
  auto link = t.path() / "link.md";
  // exists() follows links and reports false for this one, so a check based on it would take the
  // name for free.
  std::filesystem::create_symlink(t.path() / "nowhere", link);
  EXPECT_EQ(write_file_atomic(link, "x", no_replace).value(), false);
  EXPECT_FALSE(std::filesystem::exists(t.path() / "nowhere"));
  EXPECT_EQ(entry_count(t.path()), 2u);  // no temporary file left
  // A missing folder is an error, unlike a taken name, so callers can tell the two apart.
  auto missing = write_file_atomic(t.path() / "no" / "dir.md", "x", no_replace);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::FileWriteError);
}

// The rename puts a new file in place of the old one, so the old mode has to be carried over or a
// private file could become readable to others.
TEST(WriteFileAtomic, KeepsPermissionsOfTheReplacedFile) {
  TempDir dir;
  auto target = dir / "settings.json";
  write_file(target, "{}");
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(write_file_atomic(target, "{\"a\": 1}"));
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(WriteFileAtomic, RefusesPathsWithoutFileName) {
  TempDir dir;
  // The last components are "..", "." and empty, none of which can name a file to replace.
  for (auto p : {dir.path() / "sub" / "..", dir.path() / ".", std::filesystem::path(dir.path().string() + "/")}) {
    auto r = write_file_atomic(p, "x");
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), OrvaneError::file_write("Invalid target path: " + p.string()));
  }
}

// A page's arguments grow when written; past the cap nothing is written.
TEST(WriteFileAtomic, RefusesContentsOverTheCap) {
  TempDir dir;
  auto target = dir / "settings.json";
  write_file(target, "old");
  for (bool no_replace_mode : {false, true}) {
    SCOPED_TRACE(no_replace_mode);
    // One byte over the limit; the last lines of the test show that exactly the limit is accepted.
    const std::string over(kMaxWrittenBytes + 1, 'x');
    Status r = write_file_atomic(target, over);
    // In the second round the result of the plain write is overwritten by that of the no_replace
    // write. A claim that wrongly succeeds becomes an OK status, which the next check rejects.
    if (no_replace_mode) {
      auto claimed = write_file_atomic(dir / "new.json", over, no_replace);
      r = claimed ? Status() : fail(claimed.error());
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::ValidationError);
    EXPECT_EQ(r.error().text(), std::string(no_replace_mode ? "new.json" : "settings.json") +
                                    " would be larger than 16 MiB; nothing was written");
    EXPECT_EQ(read_file(target), "old");
    // Still just settings.json, so neither new.json nor a temporary file was created.
    EXPECT_EQ(entry_count(dir.path()), 1u);
  }
  ASSERT_TRUE(write_file_atomic(target, std::string(kMaxWrittenBytes, 'y')));
  EXPECT_EQ(std::filesystem::file_size(target), kMaxWrittenBytes);
}

TEST(WriteFileAtomic, MissingFolderIsNotCreated) {
  TempDir dir;
  auto r = write_file_atomic(dir / "absent" / "f.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::FileWriteError);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// Each row breaks one step of the write. The close replacement still closes the descriptor before
// reporting failure, so the test does not leak it. A failed rename has its own error kind; the
// earlier steps share FileWriteError.
TEST(WriteFileAtomic, InjectedFailuresKeepTargetAndRemoveTemporary) {
  // Static because the replacements are plain function pointers, which cannot carry captures.
  static int fail_errno = 0;
  struct Case {
    const char* what;
    void (*inject)(detail::FileOps&);
    int err;
    ErrorKind kind;
  } cases[] = {
      {"open", [](detail::FileOps& o) { o.open = +[](int, const char*, int, unsigned) { errno = fail_errno; return -1; }; },
       EACCES, ErrorKind::FileWriteError},
      {"write", [](detail::FileOps& o) { o.write = +[](int, const void*, unsigned long) -> long { errno = fail_errno; return -1; }; },
       ENOSPC, ErrorKind::FileWriteError},
      {"fsync", [](detail::FileOps& o) { o.fsync = +[](int) { errno = fail_errno; return -1; }; }, EIO,
       ErrorKind::FileWriteError},
      {"close", [](detail::FileOps& o) { o.close = +[](int fd) { ::close(fd); errno = fail_errno; return -1; }; },
       EDQUOT, ErrorKind::FileWriteError},
      {"rename", [](detail::FileOps& o) { o.rename = +[](int, const char*, const char*) { errno = fail_errno; return -1; }; },
       EXDEV, ErrorKind::RenameError},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto target = dir / "person.md";
    write_file(target, "old contents");
    OpsGuard guard;
    fail_errno = c.err;
    c.inject(detail::file_ops());
    auto r = write_file_atomic(target, "new contents");
    // The checks below run on the real operations; the guard would restore them only at the end of
    // the round.
    detail::file_ops() = detail::real_file_ops();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), c.kind) << c.what;
    // The reported text must come from the failed step, so errno has to be kept before any
    // clean-up call can change it.
    EXPECT_EQ(r.error().text(), OrvaneError::from_errno(c.err).text()) << c.what;
    EXPECT_EQ(read_file(target), "old contents") << c.what;
    EXPECT_EQ(entry_count(dir.path()), 1u) << c.what;
  }
}

TEST(WriteFileAtomic, ShortWritesAreContinued) {
  TempDir dir;
  OpsGuard guard;
  // Accepts at most three bytes per call, so the 30-byte text needs ten calls. A writer that
  // ignored the returned count would lose most of it.
  detail::file_ops().write = +[](int fd, const void* buf, unsigned long n) -> long {
    return static_cast<long>(::write(fd, buf, n > 3 ? 3 : n));
  };
  ASSERT_TRUE(write_file_atomic(dir / "f.md", "a longer text than three bytes"));
  EXPECT_EQ(read_file(dir / "f.md"), "a longer text than three bytes");
}

// A regular file cannot be renamed over a directory, so the last step fails without any injection,
// after the temporary file has been written.
TEST(WriteFileAtomic, RealRenameFailure) {
  TempDir dir;
  std::filesystem::create_directories(dir / "taken" / "child");
  auto r = write_file_atomic(dir / "taken", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::RenameError);
  EXPECT_EQ(entry_count(dir.path()), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / "child"));
}

TEST(WriteFileAtomic, ConcurrentWritersNeverInterleave) {
  TempDir dir;
  auto target = dir / "settings.json";
  // Different letters and lengths, so a mixture or a cut-off file equals neither text.
  const std::string a(100000, 'a'), b(70000, 'b');
  write_file(target, a);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, torn{0};
  std::thread reader([&] {
    while (!stop) {
      auto t = read_file(target);
      if (t != a && t != b) ++torn;
    }
  });
  std::vector<std::thread> writers;
  // Four threads make 100 writes each to the same target. Every thread takes its own copy of the
  // pointer, because the loop variable changes.
  for (const std::string* text : {&a, &b, &a, &b})
    writers.emplace_back([&, text] {
      for (int i = 0; i < 100; ++i)
        if (!write_file_atomic(target, *text)) ++failures;
    });
  // The order matters: the reader runs until the writers are done, and stop must be set before
  // joining it or the join would never return.
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(WriteFileAtomic, SurvivesSigkillAtAnyMoment) {
  TempDir dir;
  auto target = dir / "episode.md";
  const std::string old_text = "---\nx: old\n---\n\n" + std::string(200000, 'o');
  const std::string new_text = "---\nx: new\n---\n\n" + std::string(150000, 'n');
  write_file(target, old_text);
  // The fixed seed repeats the same series of delays, from 0.2 to 20 ms, on each run; where in a
  // write the kill lands still varies.
  std::mt19937 rng(12345);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Starts with the new text and alternates without end, so the parent's kill is what normally
      // stops it. On failure _exit leaves without running destructors, which would otherwise
      // delete the folder the parent still uses.
      for (unsigned i = 0;; ++i)
        if (!write_file_atomic(target, i % 2 ? old_text : new_text)) ::_exit(3);
    }
    ::usleep(std::uniform_int_distribution<unsigned>(200, 20000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ended by itself, for instance with status 3 after a failed write, would make
    // the round prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own, status " << status;
    auto text = read_file(target);
    ASSERT_TRUE(text == old_text || text == new_text) << "round " << round << ": " << text.size() << " bytes";
    EXPECT_EQ(visible_strays(dir.path(), "episode.md"), std::vector<std::string>{});
  }
  // Temporary files of killed writers do not block later writes.
  ASSERT_TRUE(write_file_atomic(target, "after"));
  EXPECT_EQ(read_file(target), "after");
}
