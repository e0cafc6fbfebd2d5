// Filing a recording into an episode's Recordings folder with its transcript.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <set>

#include "commands/transcription.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/text/time.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::transcription {

namespace vault = modules::vault;
namespace vault_fs = modules::vault::vault_fs;
using modules::text::trim;

namespace {

// Copies the open file `in` into a new file `dest` (refused when the name is
// taken, links included) with the source's permission bits; 0 or the errno
// value. A failed copy leaves no file.
int copy_to_new_file(int in, const fs::path& dest) {
  // The permission bits are read from the open file, not from a path: a regular file of mode
  // 0100644 masked with 07777 gives 0644.
  struct stat st {};
  if (::fstat(in, &st) != 0) return errno;
  // The descriptor is released from its owner so that the close below can report its own error.
  // EEXIST leaves here when the name is taken, and save_recording_to_vault answers it by trying
  // the next number.
  int out = vault_fs::create_new_file(dest, st.st_mode & 07777).release();
  if (out < 0) return errno;
  int err = 0;
  std::vector<char> buf(1 << 20);
  // pread with its own offset starts at byte 0 wherever the held descriptor stands, and leaves
  // that position unmoved.
  for (off_t at = 0;;) {
    ssize_t n = ::pread(in, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    at += n;
    // write may take less than it was given: of 1048576 bytes it may take 400000, and the next
    // round sends the other 648576.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        break;
      }
      off += w;
    }
    if (err) break;
  }
  // Some file systems report a failed write only at close, so its error counts too unless an
  // earlier one is already held.
  if (::close(out) != 0 && !err) err = errno;
  if (err) (void)vault_fs::remove_file(dest);
  return err;
}

// Compares device and inode, so a hard link or another path to the held file still matches. A
// destination that cannot be opened, such as one that does not exist, gives false.
bool same_file(int held, const fs::path& b) {
  struct stat sa {}, sb {};
  platform::UniqueFd other = vault_fs::open_file(b, O_PATH);
  return other.get() >= 0 && ::fstat(held, &sa) == 0 && ::fstat(other.get(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Cuts at the last dot: "visit.old.webm" gives "visit.old". A name whose only dot comes first,
// such as ".webm", stays whole, since the cut would leave an empty stem.
std::string stem_of_target(std::string_view target) {
  std::size_t dot = target.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string(target) : std::string(target.substr(0, dot));
}

std::string timestamp_stem() {
  std::tm tm{};
  modules::text::local_time(std::time(nullptr), tm);
  return modules::text::format_time(tm, "%Y%m%d_%H%M%S") + "_recording";
}

}  // namespace

// Works on the descriptor held in req.source; the source's text only supplies the extension and
// the error message. A temporary source is removed last, so a failed copy leaves it in place.
Result<std::string> save_recording_to_vault(const AppHandle& app, const SaveRecording& req) {
  ORVANE_TRY(vault::check_segments({{req.patient_folder, vault::label::patient},
                                    {req.episode_name, vault::label::episode_name},
                                    {req.specialty, vault::label::specialty}}));
  auto at = ORVANE_TRY(vault::EpisodeAddress::from_args({req.patient_folder, vault::label::patient},
                                                        {req.specialty, vault::label::specialty},
                                                        {req.episode_name, vault::label::episode_name}));
  const fs::path episode_dir = ORVANE_TRY(vault::resolve(app, std::optional<std::string>(req.vault_path), at));
  const fs::path source(req.source.text());
  if (req.source.fd() < 0) return fail(OrvaneError::file_not_found("Recording not found: " + req.source.text()));
  std::string ext = source.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  // The extension becomes part of the new name, so a missing one or one that is not UTF-8 is
  // replaced.
  if (ext.empty() || !modules::text::valid_utf8(ext)) ext = "webm";

  const fs::path folder = episode_dir / "Recordings";
  if (auto made = vault_fs::ensure_directory(folder); !made)
    return fail(OrvaneError::directory("Failed to create Recordings folder: " + made.error().text()));

  std::string stem;
  if (req.target_filename && !trim(*req.target_filename).empty()) {
    const std::string target(trim(*req.target_filename));
    ORVANE_TRY(vault::validate_path_segment(target, vault::label::filename));
    stem = stem_of_target(target);
  } else {
    stem = timestamp_stem();
  }

  fs::path dest = folder / (stem + "." + ext);
  // The recording may already be the file it would be saved as. Without this test its own name
  // would count as taken and a second copy would be filed as " (2)".
  if (same_file(req.source.fd(), dest)) {
    if (!modules::text::valid_utf8(dest.native())) return fail(OrvaneError::validation("Invalid destination path"));
    return dest.string();
  }
  // A taken stem gets " (2)", " (3)", ...: an earlier recording and its
  // transcript are never replaced. A take in another format holds its stem
  // too, or the new transcript would be read as that take's.
  std::set<std::string> taken;
  // A folder that cannot be listed leaves the set empty; the loop then relies on the transcript
  // check and on the copy refusing a taken name.
  if (auto entries = vault_fs::list(folder))
    for (const auto& e : *entries) taken.insert(stem_of_target(e.name));
  std::string chosen;
  for (int n = 1;; ++n) {
    chosen = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
    dest = folder / (chosen + "." + ext);
    if (taken.contains(chosen) || vault_fs::entry_exists(folder / (chosen + ".txt"))) continue;
    int err = copy_to_new_file(req.source.fd(), dest);
    // Another writer can take the name between the listing and the copy, so this is a further
    // round, not a failure.
    if (err == EEXIST) continue;
    if (err) return fail(OrvaneError::file_write("Failed to save recording to vault: " + vault_fs::errno_text(err)));
    break;
  }

  if (req.transcript && !trim(*req.transcript).empty()) {
    const fs::path txt = folder / (chosen + ".txt");
    // The recording is already filed at this point, so a transcript that cannot be written is only
    // a warning. A false value means that the name was taken after the loop checked it.
    auto wrote = modules::frontmatter::write_file_atomic(txt, trim(*req.transcript), modules::frontmatter::no_replace);
    if (!wrote || !*wrote)
      std::fprintf(stderr, "Warning: failed to write transcript sidecar %s: %s\n", txt.c_str(),
                   wrote ? "the name is taken" : wrote.error().text().c_str());
  }
  // Only our own temporary recordings move; a user's file or a vault
  // recording stays where it is.
  if (req.source.temp_recording()) (void)remove_held(req.source);
  if (!modules::text::valid_utf8(dest.native())) return fail(OrvaneError::validation("Invalid destination path"));
  return dest.string();
}

}  // namespace orvane::commands::transcription
