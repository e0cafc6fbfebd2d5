// Temporary recordings: the files of the app's temporary folder that carry
// the recording prefix. The prefix, the folder and the owner are all that
// mark a file as ours.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "commands/transcription.hpp"
#include "modules/ids.hpp"
#include "modules/text/utf8.hpp"
#include "modules/transcription/temp_files.hpp"
#include "modules/vault/vault_fs.hpp"
#include "update/minisign.hpp"

namespace orvane::commands::transcription {

namespace temp_files = modules::transcription::temp_files;
using modules::vault::vault_fs::errno_text;

namespace {

bool inside(const fs::path& p, const fs::path& folder) {
  auto it = p.begin();
  for (const auto& part : folder) {
    if (it == p.end() || *it != part) return false;
    ++it;
  }
  return it != p.end();
}

bool good_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 16) return false;
  for (unsigned char c : ext)
    if (!std::isalnum(c)) return false;
  return true;
}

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

Result<fs::path> ensure_temp_recording(const std::string& path) {
  const fs::path given(path);
  const std::string name = given.filename().native();
  if (name.empty() || name == "." || name == ".." || !modules::text::valid_utf8(name))
    return fail(OrvaneError::validation("Invalid path: no filename"));
  if (!name.starts_with(temp_files::kRecordingPrefix))
    return fail(OrvaneError::validation("Refused: not a Orvane recording filename"));
  struct stat lst {};
  if (::lstat(given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
    return fail(OrvaneError::validation("Refused: path is a symbolic link"));
  std::error_code ec;
  fs::path resolved = fs::canonical(given, ec);
  if (ec) return fail(OrvaneError::validation("Cannot resolve path: " + ec.message()));
  auto folder = temp_files::temp_folder();
  fs::path temp;
  if (folder) temp = fs::canonical(*folder, ec);
  if (!folder || ec)
    return fail(OrvaneError::validation("Cannot resolve temp dir: " + (folder ? ec.message() : folder.error().text())));
  if (!inside(resolved, temp)) return fail(OrvaneError::validation("Refused: path is not inside the temp directory"));
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return fail(OrvaneError::validation("Refused: not a regular file of this user"));
  return resolved;
}

Result<std::string> save_temp_audio(const std::string& audio_base64, const std::string& extension) {
  auto bytes = update::minisign::decode_base64(audio_base64);
  if (!bytes) return fail(OrvaneError::validation("Invalid base64 audio data: " + bytes.error().text()));
  if (!good_extension(extension))
    return fail(OrvaneError::validation("Invalid audio extension: use 1 to 16 ASCII letters or digits"));
  auto folder = temp_files::temp_folder();
  if (!folder) return fail(OrvaneError::file_write("Failed to write temp audio file: " + folder.error().text()));
  const fs::path p = *folder / (std::string(temp_files::kRecordingPrefix) + modules::ids::uuid_v4() + "." + extension);
  auto fd = temp_files::create_private_file(p);
  if (!fd) return fail(OrvaneError::file_write("Failed to write temp audio file: " + errno_text(fd.error())));
  auto written = write_all(*fd, *bytes);
  if (::close(*fd) != 0 && written) written = fail(OrvaneError::from_errno(errno));
  if (!written) {
    ::unlink(p.c_str());
    return fail(OrvaneError::file_write("Failed to write temp audio file: " + written.error().text()));
  }
  if (!modules::text::valid_utf8(p.native())) {
    ::unlink(p.c_str());
    return fail(OrvaneError::validation("Invalid temp file path"));
  }
  return p.string();
}

Status delete_temp_audio(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  auto resolved = ORVANE_TRY(ensure_temp_recording(path));
  if (::unlink(resolved.c_str()) != 0)
    return fail(OrvaneError::delete_error("Failed to delete recording: " + errno_text(errno)));
  return {};
}

Result<std::string> copy_audio_to(const std::string& source, const std::string& dest) {
  struct stat src {}, dst {};
  if (::stat(source.c_str(), &src) != 0) return fail(OrvaneError::file_read("Recording not found at " + source));
  // Copying a file onto itself would truncate it first.
  if (::stat(dest.c_str(), &dst) == 0 && src.st_dev == dst.st_dev && src.st_ino == dst.st_ino) return dest;
  std::error_code ec;
  fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(OrvaneError::file_write("Failed to copy recording: " + ec.message()));
  return dest;
}

void cleanup_orphan_recordings() {
  auto folder = temp_files::temp_folder();
  if (!folder) return;
  auto lock = temp_files::SweepLock::try_take(*folder);
  if (!lock) return;  // another instance is running and may own the files
  int dfd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  std::size_t removed = 0;
  std::vector<std::string> work_dirs;
  const uid_t me = ::geteuid();
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!modules::text::valid_utf8(name)) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
    if (name.starts_with(temp_files::kRecordingPrefix) && S_ISREG(st.st_mode)) {
      if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    } else if (name.starts_with(temp_files::kWorkPrefix) && S_ISDIR(st.st_mode)) {
      work_dirs.emplace_back(name);
    }
  }
  ::closedir(d);
  for (const auto& w : work_dirs) (void)modules::vault::vault_fs::remove_tree_nofollow(*folder / w);
  if (removed > 0)
    std::fprintf(stderr, "[orvane-vault] startup sweep: removed %zu orphan recording(s) from %s\n", removed,
                 folder->c_str());
}

}  // namespace orvane::commands::transcription
