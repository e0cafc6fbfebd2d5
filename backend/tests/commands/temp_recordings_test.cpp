/*
 * Checks the handling of temporary recordings: the private folder they live in, saving, checking,
 * copying and deleting one, and the sweep that clears leftovers. The helper ours plants a file in
 * the temp folder, and other files are put next to that folder under tmp, so a test can show what
 * a command leaves alone as well as what it removes. To be deleted, a file needs the
 * `orvane_recording_` prefix, a place in the temp folder and to be a regular file; the name alone
 * is not enough. The `instance.lock` in that folder decides whether a sweep may remove files.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/transcription.hpp"
#include "modules/transcription/audio_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

namespace ct = commands::transcription;
using test_support::AudioTest;
using test_support::read_file;
using test_support::write_file;

class TempRecordings : public AudioTest {
 protected:
  fs::path ours(const std::string& name, std::string_view bytes = "x") {
    fs::path p = temp_folder() / name;
    write_file(p, bytes);
    return p;
  }
};

TEST_F(TempRecordings, LiveInAPrivateFolderOfTheUserUnderTmpdir) {
  fs::path folder = temp_folder();
  EXPECT_EQ(folder.parent_path(), tmp.path());
  // Owner-only access, 0700, keeps other ordinary users from listing or opening the recordings.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  // A folder of that name that is a link is never used.
  fs::remove_all(folder);
  fs::create_directory(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", folder);
  auto refused = modules::transcription::temp_files::temp_folder();
  ASSERT_FALSE(refused);
  // A relative TMPDIR is not trusted.
  test_support::EnvVar rel("TMPDIR", "relative/dir");
  auto sys = modules::transcription::temp_files::temp_folder();
  ASSERT_TRUE(sys);
  // The relative value is passed over and the folder goes under `/tmp` instead of the call
  // failing.
  EXPECT_EQ(sys->parent_path(), fs::path("/tmp"));
}

TEST_F(TempRecordings, SaveTempAudioWritesAPrivateNewFile) {
  auto p = ct::save_temp_audio("aGFsbG8=", "webm");
  ASSERT_TRUE(p) << p.error().display();
  fs::path file(*p);
  EXPECT_EQ(file.parent_path(), temp_folder());
  EXPECT_TRUE(file.filename().string().starts_with("orvane_recording_"));
  // `orvane_recording_` is 17 characters and `.webm` is 5, which leaves 36 in between.
  EXPECT_EQ(file.filename().string().size(), 17 + 36 + 5u);
  EXPECT_EQ(read_file(file), "hallo");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto empty = ct::save_temp_audio("", "ogg");
  ASSERT_TRUE(empty);
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

// The data must be bare, padded Base64: a `data:` prefix is refused, and so is `aGFsbG8`, seven
// characters without the final `=`. An extension of 17 letters is refused, while the last line
// accepts 16.
TEST_F(TempRecordings, SaveTempAudioRefusesBadDataAndExtensions) {
  struct Case {
    std::string data, ext, display;
  } cases[] = {
      {"data:audio/webm;base64,aGFsbG8=", "webm", "Validation error: Invalid base64 audio data: Invalid Base64 text"},
      {"aGFsbG8", "webm", "Validation error: Invalid base64 audio data: Invalid Base64 text"},
      {"aGFsbG8=", "../x", "Validation error: Invalid audio extension: use 1 to 16 ASCII letters or digits"},
      {"aGFsbG8=", "", "Validation error: Invalid audio extension: use 1 to 16 ASCII letters or digits"},
      {"aGFsbG8=", "abcdefghijklmnopq", "Validation error: Invalid audio extension: use 1 to 16 ASCII letters or digits"},
      {"aGFsbG8=", "we bm", "Validation error: Invalid audio extension: use 1 to 16 ASCII letters or digits"},
  };
  for (const auto& c : cases) {
    auto r = ct::save_temp_audio(c.data, c.ext);
    ASSERT_FALSE(r) << c.ext;
    EXPECT_EQ(r.error().display(), c.display);
  }
  // The lock file is the only entry, so a refused save leaves no empty recording behind.
  EXPECT_EQ(names_in(temp_folder()), std::vector<std::string>{"instance.lock"});
  EXPECT_TRUE(ct::save_temp_audio("aGFsbG8=", "abcdefghijklmnop").has_value());
}

TEST_F(TempRecordings, OnlyOurOwnRegularFilesAreTemporaryRecordings) {
  fs::path good = ours("orvane_recording_a.webm");
  fs::create_directory(temp_folder() / "sub");
  fs::path nested = ours("sub/orvane_recording_b.webm");
  fs::path outside = tmp / "orvane_recording_c.webm";
  write_file(outside, "x");
  write_file(tmp / "other.webm", "x");
  // The link itself has a fitting name and place; it is refused for being a link.
  fs::create_symlink(outside, temp_folder() / "orvane_recording_link.webm");
  fs::create_directory(temp_folder() / "orvane_recording_dir");
  // The name is judged before the place: other.webm is outside the folder as well, but the error
  // is about its name. A path through `sub/..` is accepted because it resolves to a recording
  // inside the folder.
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {good.string(), ""},
      {nested.string(), ""},
      {(temp_folder() / "sub" / ".." / "orvane_recording_a.webm").string(), ""},
      {(temp_folder() / "..").string(), "Validation error: Invalid path: no filename"},
      {(tmp / "other.webm").string(), "Validation error: Refused: not a Orvane recording filename"},
      {outside.string(), "Validation error: Refused: path is not inside the temp directory"},
      {(temp_folder() / "orvane_recording_link.webm").string(), "Validation error: Refused: path is a symbolic link"},
      {(temp_folder() / "orvane_recording_dir").string(), "Validation error: Refused: not a regular file of this user"},
      {(temp_folder() / "orvane_recording_gone").string(),
       "Validation error: Cannot resolve path: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const ct::CheckedPath held(c.path);
    auto r = ct::check_temp_recording(held);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().display();
      // The descriptor kept in held must be of the file the path leads to, so that later work
      // through it concerns the file that was checked.
      EXPECT_EQ(test_support::folder_of_fd(held.fd()), fs::canonical(c.path));
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().display(), c.error) << c.path;
    }
  }
}

TEST_F(TempRecordings, DeleteTempAudioRemovesOnlyOurs) {
  fs::path good = ours("orvane_recording_a.webm");
  ASSERT_TRUE(ct::delete_temp_audio(good.string()));
  EXPECT_FALSE(fs::exists(good));
  EXPECT_TRUE(ct::delete_temp_audio(good.string())) << "gone already: nothing to do";
  fs::path theirs = tmp / "orvane_recording_x.webm";
  write_file(theirs, "x");
  // A fitting name outside the folder does not make a file ours; it is refused and stays.
  auto r = ct::delete_temp_audio(theirs.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Refused: path is not inside the temp directory");
  EXPECT_TRUE(fs::exists(theirs));
}

TEST_F(TempRecordings, CopyAudioToReplacesTheDestinationButNeverItsSource) {
  fs::path src = ours("orvane_recording_a.m4a", "audio");
  fs::path dest = tmp / "copy.m4a";
  write_file(dest, "old");
  auto r = ct::copy_audio_to(src.string(), dest.string());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, dest.string());
  EXPECT_EQ(read_file(dest), "audio");
  EXPECT_TRUE(fs::exists(src));
  // Onto itself, also through another spelling of its path: a no-op.
  auto same = ct::copy_audio_to(src.string(), (temp_folder() / "." / src.filename()).string());
  ASSERT_TRUE(same);
  // Truncating the destination before reading would empty the source here, since both paths are
  // one file.
  EXPECT_EQ(read_file(src), "audio");
  auto missing = ct::copy_audio_to((tmp / "none").string(), dest.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Failed to read file: Recording not found at " + (tmp / "none").string());
  // The folder `no` does not exist, and the copy does not create it.
  auto unwritable = ct::copy_audio_to(src.string(), (tmp / "no" / "dir.m4a").string());
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().kind(), ErrorKind::FileWriteError);
}

// A link at either end is not followed: the key it points at is neither
// copied nor overwritten.
TEST_F(TempRecordings, CopyAudioToFollowsNoLink) {
  fs::path src = ours("orvane_recording_b.m4a", "audio");
  fs::path key = tmp / "key";
  write_file(key, "PRIVATE KEY");
  fs::create_symlink(key, tmp / "key.m4a");
  // The same link fails differently at the two ends: as the source it is a ValidationError, as the
  // destination a FileWriteError. The first failure also leaves no out.m4a.
  auto from_link = ct::copy_audio_to((tmp / "key.m4a").string(), (tmp / "out.m4a").string());
  ASSERT_FALSE(from_link);
  EXPECT_EQ(from_link.error().kind(), ErrorKind::ValidationError);
  EXPECT_FALSE(fs::exists(tmp / "out.m4a"));
  auto onto_link = ct::copy_audio_to(src.string(), (tmp / "key.m4a").string());
  ASSERT_FALSE(onto_link);
  EXPECT_EQ(onto_link.error().kind(), ErrorKind::FileWriteError);
  EXPECT_EQ(read_file(key), "PRIVATE KEY");
  // The copy keeps the source's permissions.
  fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(ct::copy_audio_to(src.string(), (tmp / "kept.m4a").string()));
  EXPECT_EQ(fs::status(tmp / "kept.m4a").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(TempRecordings, TheSweepRemovesOnlyOurOwnRegularFiles) {
  ours("orvane_recording_a.webm");
  ours("orvane_recording_b_system.wav");
  ours("orvane_recording_\xff.webm");  // not UTF-8: not ours to judge
  ours("someone_else.webm");
  fs::create_directory(temp_folder() / "orvane_recording_dir");
  fs::path outside = tmp / "keep.webm";
  write_file(outside, "x");
  fs::create_symlink(outside, temp_folder() / "orvane_recording_link");
  fs::create_directory(temp_folder() / "orvane_work_abc123");
  write_file(temp_folder() / "orvane_work_abc123" / "x_norm.wav", "x");

  testing::internal::CaptureStderr();
  ct::cleanup_orphan_recordings();
  std::string log = testing::internal::GetCapturedStderr();
  // The count of 2 is a.webm and b_system.wav. The work folder orvane_work_abc123 goes as well,
  // with the file in it, but is not counted; the folder named like a recording, the link and the
  // lock file stay.
  EXPECT_EQ(log, "[orvane-vault] startup sweep: removed 2 orphan recording(s) from " + temp_folder().string() + "\n");
  EXPECT_EQ(names_in(temp_folder()), (std::vector<std::string>{"instance.lock", "orvane_recording_dir", "orvane_recording_link",
                                                                "orvane_recording_\xff.webm", "someone_else.webm"}));
  EXPECT_TRUE(fs::exists(outside));

  testing::internal::CaptureStderr();
  ct::cleanup_orphan_recordings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing removed, nothing said";
}

TEST_F(TempRecordings, TheSweepLeavesFilesAloneWhileAnotherInstanceRuns) {
  fs::path f = ours("orvane_recording_a.webm");
  // Another instance: its own open of the lock file, held shared.
  int fd = ::open((temp_folder() / "instance.lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, not the process, so a second open within
  // this test conflicts with the sweep just as another process would.
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  ct::cleanup_orphan_recordings();
  EXPECT_TRUE(fs::exists(f));
  ::close(fd);
  // The refused sweep still holds this instance's shared lock.
  int probe = ::open((temp_folder() / "instance.lock").c_str(), O_RDWR);
  // LOCK_NB makes the attempt fail at once instead of waiting, so a non-zero result means that the
  // lock is still held through another open of the file.
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
  ::close(probe);
  // With both extra descriptors closed, no other open stands in the way, and the same sweep now
  // removes the file.
  ct::cleanup_orphan_recordings();
  EXPECT_FALSE(fs::exists(f));
}

}  // namespace
}  // namespace orvane
