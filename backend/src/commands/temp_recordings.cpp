// Temporary recordings: the files of the app's temporary folder that carry
// the recording prefix. The prefix, the folder and the owner are all that
// mark a file as ours.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "commands/transcription.hpp"
#include "modules/ids.hpp"
#include "modules/text/utf8.hpp"
#include "modules/transcription/temp_files.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"
#include "update/minisign.hpp"

namespace orvane::commands::transcription {

namespace temp_files = modules::transcription::temp_files;
using modules::vault::vault_fs::errno_text;

namespace {

// Repeats until all bytes are taken, since one write may accept only part of them. The descriptor
// stays open, and on failure part of the data may already be in the file.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(OrvaneError::from_errno(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace


// The text is decoded before the file is made, so bad base64 leaves nothing behind. Later failures
// remove the new file again.
Result<std::string> save_temp_audio(const std::string& audio_base64, const std::string& extension) {
  auto bytes = update::minisign::decode_base64(audio_base64);
  if (!bytes) return fail(OrvaneError::validation("Invalid base64 audio data: " + bytes.error().text()));
  auto made = ORVANE_TRY(temp_files::create_recording(extension));
  const fs::path& p = made.path;
  auto written = write_all(made.fd.get(), *bytes);
  // A close can report a delayed write error; it counts only if the writing itself went well, so
  // the first error is kept.
  if (::close(made.fd.release()) != 0 && written) written = fail(OrvaneError::from_errno(errno));
  if (!written) {
    ::unlink(p.c_str());
    return fail(OrvaneError::file_write("Failed to write temp audio file: " + written.error().text()));
  }
  // The path is handed back as text, which must be UTF-8. A file whose path cannot be returned
  // could not be named by the caller, so it is removed.
  if (!modules::text::valid_utf8(p.native())) {
    ::unlink(p.c_str());
    return fail(OrvaneError::validation("Invalid temp file path"));
  }
  return p.string();
}

// Accepts a path only with the recording prefix, an open descriptor and the mark set when it was
// checked. The tests run from the name to the opened file, so the message tells the first reason
// that applies.
Status check_temp_recording(const CheckedPath& path) {
  const std::string name = fs::path(path.text()).filename().native();
  if (name.empty() || name == "." || name == ".." || !modules::text::valid_utf8(name))
    return fail(OrvaneError::validation("Invalid path: no filename"));
  if (!name.starts_with(temp_files::kRecordingPrefix))
    return fail(OrvaneError::validation("Refused: not a Orvane recording filename"));
  if (path.fd() < 0 && path.open_error() == ELOOP)
    return fail(OrvaneError::validation("Refused: path is a symbolic link"));
  if (path.fd() < 0) return fail(OrvaneError::validation("Cannot resolve path: " + errno_text(path.open_error())));
  // The only way to succeed. What follows merely picks the fitting refusal.
  if (path.temp_recording()) return {};
  auto folder = temp_files::temp_folder();
  // The closing slash keeps a sibling apart: "/tmp/app/" is no prefix of "/tmp/app2/x". A folder
  // that is unknown or resolves to nothing leaves at most "/", which the length test below
  // catches.
  const std::string temp = folder ? modules::vault::vault_fs::real_path(*folder) + "/" : std::string();
  if (temp.size() < 2 || !modules::vault::vault_fs::path_of(path.fd()).starts_with(temp))
    return fail(OrvaneError::validation("Refused: path is not inside the temp directory"));
  return fail(OrvaneError::validation("Refused: not a regular file of this user"));
}

// Removes the name only while it still stands for the held file, compared by device and inode.
// Both calls work relative to the held folder, so a renamed parent path does not redirect them.
Status remove_held(const CheckedPath& path) {
  struct stat held {}, named {};
  if (path.fd() < 0 || path.folder() < 0 || ::fstat(path.fd(), &held) != 0)
    return fail(OrvaneError::from_errno(ENOENT));
  // The name may have been given to another file since the check.
  if (::fstatat(path.folder(), path.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(OrvaneError::from_errno(errno));
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return fail(OrvaneError::from_errno(ENOENT));
  if (::unlinkat(path.folder(), path.name().c_str(), 0) != 0) return fail(OrvaneError::from_errno(errno));
  return {};
}

Status delete_temp_audio(const CheckedPath& path) {
  // A recording that is already gone counts as deleted, so deleting twice is no error.
  if (path.fd() < 0 && path.open_error() == ENOENT) return {};
  ORVANE_TRY(check_temp_recording(path));
  if (auto removed = remove_held(path); !removed)
    return fail(OrvaneError::delete_error("Failed to delete recording: " + removed.error().text()));
  return {};
}

// Opens the target without truncating, rules out that it is the source, and only then empties and
// fills it. Returns the destination path as given.
Result<std::string> copy_audio_to(const CheckedPath& source_path, const CheckedPath& dest_path) {
  const std::string& source = source_path.text();
  const std::string& dest = dest_path.text();
  // Neither end is followed if it is a link: the copy reads the file held
  // since the check and writes the place chosen, never what a link points at.
  if (source_path.fd() < 0 && source_path.open_error() == ELOOP)
    return fail(OrvaneError::validation("Refused: " + source + " is a symbolic link"));
  const int in = source_path.fd();
  if (in < 0) return fail(OrvaneError::file_read("Recording not found at " + source));
  struct stat src {};
  if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode))
    return fail(OrvaneError::file_read("Recording not found at " + source));
  auto failed = [](int e) { return fail(OrvaneError::file_write("Failed to copy recording: " + errno_text(e))); };
  if (dest_path.folder() < 0) return failed(ENOENT);
  if (dest_path.name().empty() || dest_path.name() == "." || dest_path.name() == "..") return failed(EISDIR);
  // The copy below starts at the descriptor's own position, which earlier use may have moved.
  if (::lseek(in, 0, SEEK_SET) != 0) return failed(errno);
  // O_TRUNC is left out on purpose: if both ends are the same file, it would be emptied before the
  // comparison below could notice.
  const int out = ::openat(dest_path.folder(), dest_path.name().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                           src.st_mode & 07777);
  if (out < 0) return failed(errno);
  platform::UniqueFd dst_fd{out};
  struct stat dst {};
  if (::fstat(out, &dst) != 0) return failed(errno);
  // Copying a file onto itself would truncate it first.
  if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) return dest;
  if (!S_ISREG(dst.st_mode)) return failed(EINVAL);
  if (::ftruncate(out, 0) != 0) return failed(errno);
  for (;;) {
    // With null offsets both descriptors advance their own positions, up to 1 MiB a call, and 0
    // means the end of the source.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean the kernel cannot do this copy. As the positions have moved along, the
    // buffer loop carries on where the last call stopped.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL) return failed(errno);
    // No in-kernel copy between these two: through a buffer.
    char buf[1 << 16];
    for (;;) {
      ssize_t r = ::read(in, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return failed(errno);
      if (r == 0) break;
      if (auto w = write_all(out, std::string_view(buf, static_cast<std::size_t>(r))); !w)
        return fail(OrvaneError::file_write("Failed to copy recording: " + w.error().text()));
    }
    break;
  }
  // The mode given at opening is cut by the umask and ignored for an existing file, so the
  // source's permissions are set here.
  if (::fchmod(out, src.st_mode & 07777) != 0) return failed(errno);
  if (::close(dst_fd.release()) != 0) return failed(errno);
  return dest;
}

// Runs without reporting errors: whatever cannot be opened or removed is left for a later sweep.
// The lock is kept until the function returns, so it covers the whole deletion.
void cleanup_orphan_recordings() {
  auto folder = temp_files::temp_folder();
  if (!folder) return;
  auto lock = temp_files::SweepLock::try_take(*folder);
  // The folders of ended runs go whoever else runs; the rest only when no
  // other instance is running, which may own them.
  temp_files::sweep_work_folders(*folder, lock.has_value());
  if (!lock) return;
  // After fdopendir the stream owns this descriptor and closedir closes it; until then it still
  // serves the calls relative to the folder.
  int dfd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  std::size_t removed = 0;
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!modules::text::valid_utf8(name) || !name.starts_with(temp_files::kRecordingPrefix)) continue;
    struct stat st {};
    // Links are not followed and so never count as regular files; they are skipped, like folders
    // and files of other users.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  if (removed > 0)
    std::fprintf(stderr, "[orvane-vault] startup sweep: removed %zu orphan recording(s) from %s\n", removed,
                 folder->c_str());
}

}  // namespace orvane::commands::transcription
