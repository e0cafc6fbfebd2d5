/*
 * Checks reading files into memory against real files, a /proc entry, a pipe and links.
 * `append_file` adds a file's bytes to a string that may already hold text and returns 0 or an
 * errno value, and the string must be unchanged after a failure. The cases therefore start from
 * some text where it matters and compare the whole result.
 */
#include "platform/fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

using namespace orvane;
using orvane::test_support::TempDir;
using orvane::test_support::write_file;

namespace {

// Bytes that show a lost, doubled or shifted block: every position differs from its neighbours.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term keeps 256-byte blocks from repeating: byte 0 is 0, but byte 256 is 1, so a
  // shift by a whole block shows as well.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

TEST(AppendFile, AppendsTheWholeFileAfterWhatIsThere) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string before;
    std::string file;
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"small file", "", "person: Piet\n"},
      {"kept prefix", "--boundary\r\n", "person: Piet\n"},
      {"larger than one read buffer", "head", pattern(200'000)},
      {"binary with zero bytes", "x", std::string("a\0b\0\0c", 6)},
  };
  for (const auto& c : cases) {
    write_file(dir / "f", c.file);
    std::string out = c.before;
    EXPECT_EQ(platform::append_file(dir / "f", out), 0) << c.what;
    EXPECT_EQ(out, c.before + c.file) << c.what;
  }
}

TEST(AppendFile, ReadsFilesThatGiveNoSizeToTheirEnd) {
  // A /proc file says 0 bytes and yet holds text; a pipe has no size at all.
  std::string out = "kept";
  ASSERT_EQ(platform::append_file("/proc/self/status", out), 0);
  EXPECT_TRUE(out.starts_with("keptName:"));
  EXPECT_NE(out.find("\nPid:"), std::string::npos);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string sent = pattern(50'000);  // within the pipe's buffer, so written before reading
  // The write end must be closed before the read, or the reader would wait for more instead of
  // reaching the end.
  ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(fds[1]);
  std::string piped;
  EXPECT_EQ(platform::append_file("/proc/self/fd/" + std::to_string(fds[0]), piped), 0);
  ::close(fds[0]);
  EXPECT_EQ(piped, sent);
}

TEST(AppendFile, AFailureLeavesTheTextAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "target", "secret");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  struct Case {
    const char* what;
    std::filesystem::path path;
    int flags;
    int error;
  };
  // The last case passes O_NOFOLLOW to have the link refused. Without it links are followed, as
  // `read_bytes` shows at the end.
  const Case cases[] = {
      {"missing", dir / "missing", 0, ENOENT},
      {"folder", dir / "folder", 0, EISDIR},
      {"link refused", dir / "link", O_NOFOLLOW, ELOOP},
  };
  for (const auto& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(platform::append_file(c.path, out, c.flags), c.error) << c.what;
    EXPECT_EQ(out, "kept") << c.what;
  }
  auto refused = platform::read_bytes_nofollow(dir / "link");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ELOOP);
  EXPECT_EQ(platform::read_bytes(dir / "link").value_or(""), "secret");
}

}  // namespace
