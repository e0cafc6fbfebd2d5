/*
 * Splits Markdown texts into a YAML block and a body, rewrites or rebuilds them, and reads and
 * replaces such files on disk. The splitters return views into the caller's text, which must
 * outlive them. Reading goes from bytes through the UTF-8 check and the fence split to the YAML
 * parser. Both path writers resolve the folder once and hand its descriptor to write_in_folder,
 * which flushes and closes a temporary file before giving it the target name. The table from
 * file_ops is shared by the whole process, so a swapped entry affects later writes too.
 */
#include "modules/frontmatter/frontmatter.hpp"

#include "modules/text/utf8.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <random>
#include <vector>

namespace orvane::modules::frontmatter {

namespace fs = std::filesystem;

// Walks line by line: in "a: 1\n---\nbody" the second line starts at 5, so yaml is "a: 1\n" and
// body is "body".
std::optional<Split> split_at_closing_fence(std::string_view text) {
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "---")
      return Split{text.substr(0, pos), text.substr(nl == std::string_view::npos ? text.size() : nl + 1)};
    // Tested after the comparison, so a closing fence that ends the text without a line break
    // still counts.
    if (nl == std::string_view::npos) return std::nullopt;
    pos = nl + 1;
  }
}

std::optional<Split> split_fences(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Only line breaks are skipped: a space before the opening fence means no front matter.
  std::size_t start = text.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  if (text.starts_with("---\n")) text.remove_prefix(4);
  else if (text.starts_with("---\r\n")) text.remove_prefix(5);
  else return std::nullopt;
  auto s = split_at_closing_fence(text);
  if (!s) return std::nullopt;
  // Drops the blank line that compose puts after the fence, and no more, so a body starting with
  // its own line break survives a round trip.
  if (s->body.starts_with("\r\n")) s->body.remove_prefix(2);
  else if (s->body.starts_with('\n')) s->body.remove_prefix(1);
  return s;
}

std::string compose(std::string_view yaml, std::string_view body) {
  while (yaml.ends_with('\n')) yaml.remove_suffix(1);
  std::string out;
  // The 10 is the fences: 4 bytes for the opening one, 6 for the closing one with its line breaks.
  out.reserve(yaml.size() + body.size() + 10);
  out += "---\n";
  out += yaml;
  out += "\n---\n\n";
  out += body;
  return out;
}

// Front-matter lines come out with LF endings, while the body is copied byte for byte. Unlike
// compose, this keeps blank lines at the end of the YAML.
std::optional<std::string> map_frontmatter_lines(std::string_view text, const LineRule& rule) {
  auto s = split_fences(text);
  if (!s) return std::nullopt;
  std::string out = "---\n";
  std::string_view yaml = s->yaml;
  bool first = true;
  while (!yaml.empty()) {
    std::size_t nl = yaml.find('\n');
    std::string_view line = yaml.substr(0, nl);
    yaml.remove_prefix(nl == std::string_view::npos ? yaml.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The break goes before each line but the first; the last line gets its own from the closing
    // fence text below.
    if (!first) out += '\n';
    out += rule(line);
    first = false;
  }
  out += "\n---\n\n";
  out += s->body;
  return out;
}

std::string yaml_value_line(std::string_view key, std::string_view text) {
  return std::string(key) + ": " + yaml_scalar(text);
}

LineRule episode_rename_rule(std::string new_episode) {
  // The rule owns its copy of the name, so it may outlive the caller. Matching starts at column 0,
  // which leaves indented "episode:" keys alone.
  return [name = std::move(new_episode)](std::string_view line) {
    return line.starts_with("episode:") ? yaml_value_line("episode", name) : std::string(line);
  };
}

LineRule move_rule(std::optional<std::string> new_specialty, std::optional<std::string> new_episode) {
  return [spec = std::move(new_specialty), ep = std::move(new_episode)](std::string_view line) {
    if (spec && line.starts_with("specialty:")) return yaml_value_line("specialty", *spec);
    if (ep && line.starts_with("episode:")) return yaml_value_line("episode", *ep);
    return std::string(line);
  };
}

namespace detail {

const FileOps& real_file_ops() {
  static const FileOps ops{
      [](int dir, const char* name, int flags, unsigned mode) {
        return ::openat(dir, name, flags, static_cast<mode_t>(mode));
      },
      [](int fd, const void* buf, unsigned long n) { return static_cast<long>(::write(fd, buf, n)); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
      [](int dir, const char* from, const char* to) { return ::renameat(dir, from, dir, to); },
      [](int dir, const char* name) { return ::unlinkat(dir, name, 0); },
  };
  return ops;
}

// A mutable copy of the real table, made on first use; real_file_ops stays unchanged and can
// restore it. Calls made directly with "::" in the writer bypass this table.
FileOps& file_ops() {
  static FileOps ops = real_file_ops();
  return ops;
}

}  // namespace detail

namespace {

std::string os_text(int err) { return OrvaneError::from_errno(err).text(); }

// Sixteen hex digits hold one 64-bit value. temp_token and temporary_name both rely on this
// length, so the sweep recognises what the writer creates.
constexpr std::size_t kTokenLength = 16;

std::string temp_token() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 rng;
  // Zero never equals the caller's process id, so the first use in each thread seeds the
  // generator.
  thread_local pid_t seeded_for = 0;
  // Reseeded after a fork, so a child never repeats its parent's names.
  if (pid_t pid = ::getpid(); pid != seeded_for) {
    std::random_device dev;
    rng.seed((static_cast<std::uint64_t>(dev()) << 32) ^ dev() ^ static_cast<std::uint64_t>(pid));
    seeded_for = pid;
  }
  std::uint64_t v = rng() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  char buf[kTokenLength + 1];
  static constexpr char hex[] = "0123456789abcdef";
  // Filled from the last digit backwards, which keeps leading zeros: 0x2f becomes fourteen zeros
  // and "2f".
  for (int i = static_cast<int>(kTokenLength) - 1; i >= 0; --i, v >>= 4) buf[i] = hex[v & 15];
  buf[kTokenLength] = 0;
  return buf;
}

void sync_folder(int dir) {
  // The new contents are already in place; a folder that cannot be synced
  // (some network file systems) must not turn a done write into a failure.
  (void)::fsync(dir);
}

// ".<name>.<16 hex digits>.tmp", the form of the temporary siblings below.
bool temporary_name(std::string_view n) {
  constexpr std::string_view ext = ".tmp";
  // The shortest match is 23 characters: a dot, one name character, a dot, 16 digits and ".tmp".
  // This check also keeps the subtractions below from wrapping.
  if (!n.starts_with('.') || !n.ends_with(ext) || n.size() < 2 + kTokenLength + 1 + ext.size()) return false;
  std::string_view token = n.substr(n.size() - ext.size() - kTokenLength, kTokenLength);
  if (n[n.size() - ext.size() - kTokenLength - 1] != '.') return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Temporary files of writes cut off (a kill, a crash) would stay forever.
void sweep_stale_temporaries(int dir) {
  // Opening "." gives the scan its own descriptor and read position, so closedir leaves the
  // caller's dir open.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  // Younger files may belong to a write still in progress, so only those untouched for an hour
  // qualify.
  const std::time_t cutoff = std::time(nullptr) - 3600;
  // Names are gathered first and removed after the scan, so the folder is not changed by this loop
  // while it is being read.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    if (!temporary_name(e->d_name)) continue;
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtime < cutoff)
      stale.emplace_back(e->d_name);
  }
  for (const auto& n : stale) (void)::unlinkat(fd, n.c_str(), 0);
  ::closedir(d);
}

}  // namespace

namespace {

Result<bool> write_through_temporary(const fs::path& path, std::string_view contents, bool no_replace) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..")
    return fail(OrvaneError::file_write("Invalid target path: " + path.string()));
  if (contents.size() > kMaxWrittenBytes)
    return fail(OrvaneError::validation(name.string() + " would be larger than 16 MiB; nothing was written"));
  // The folder opened once, inside its vault; every step below is taken in it.
  auto parent = vault::vault_fs::open_parent(path);
  if (!parent) {
    // A validation error keeps its kind; any other failure to open the folder is reported as a
    // write error.
    if (parent.error().kind() == ErrorKind::ValidationError) return fail(parent.error());
    return fail(OrvaneError::file_write(parent.error().text()));
  }
  return write_in_folder(parent->dir.get(), parent->name, contents, no_replace);
}

}  // namespace

// The written temporary file takes the name: renamed over it, or (no_replace)
// linked to it only while nothing is there. False when the name is taken.
Result<bool> write_in_folder(int dir, const std::string& name, std::string_view contents, bool no_replace) {
  // Checked here as well because callers may come with an open folder directly; a slash would let
  // the name resolve outside that folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(OrvaneError::file_write("Invalid target name: " + name));
  if (contents.size() > kMaxWrittenBytes)
    return fail(OrvaneError::validation(name + " would be larger than 16 MiB; nothing was written"));
  auto& ops = detail::file_ops();

  // Hidden and unique per call: listings pass over it, and two writers of one
  // file never share a temporary file.
  std::string stem = name.substr(0, 200);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // With the stem cut to 200 bytes the name takes at most 222, below the usual limit of 255.
    tmp = "." + stem + "." + temp_token() + ".tmp";
    fd = ops.open(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name collision is worth another token; other errors end the loop with errno intact
    // for the message.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(OrvaneError::file_write(os_text(errno)));
  // A replaced file keeps its permission bits: a private file stays private.
  struct stat target_stat{};
  if (::fstatat(dir, name.c_str(), &target_stat, 0) == 0 && S_ISREG(target_stat.st_mode))
    (void)::fchmod(fd, target_stat.st_mode & 07777);

  // Callers pass errno by value, so the close and unlink here cannot overwrite the error being
  // reported. The descriptor is closed only if still open.
  auto abandon = [&](int err, bool rename_failed) -> Result<bool> {
    if (fd >= 0) ops.close(fd);
    ops.unlink(dir, tmp.c_str());
    return fail(rename_failed ? OrvaneError::rename(os_text(err)) : OrvaneError::file_write(os_text(err)));
  };

  const char* p = contents.data();
  std::size_t left = contents.size();
  // A write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with 6. A
  // result of zero sets no errno, so it is reported as EIO instead of looping forever.
  while (left > 0) {
    long n = ops.write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon(n < 0 ? errno : EIO, false);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target name on
  // incomplete contents.
  if (ops.fsync(fd) != 0) return abandon(errno, false);
  int closed = ops.close(fd);
  // Cleared before the result is tested: Linux frees the descriptor even when close fails, and a
  // second close could hit one reused by another thread.
  fd = -1;
  if (closed != 0) return abandon(errno, false);
  if (!no_replace) {
    if (ops.rename(dir, tmp.c_str(), name.c_str()) != 0) return abandon(errno, true);
  } else {
    // The kernel checks and renames in one step, so no other writer can take the name in between.
    int err = ::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    bool linked = false;
    // Both forms refuse an existing name, so a taken name is never replaced.
    if (err != 0 && platform::rename_unsupported(err)) {
      err = ::linkat(dir, tmp.c_str(), dir, name.c_str(), 0) == 0 ? 0 : errno;
      linked = true;
    }
    // A link leaves the temporary name as a second one for the same file, so it is removed on
    // success too; after a successful renameat2 it is already gone.
    if (err != 0 || linked) ops.unlink(dir, tmp.c_str());
    if (err == EEXIST) return false;
    if (err != 0) return fail(OrvaneError::rename(os_text(err)));
  }
  sync_folder(dir);
  sweep_stale_temporaries(dir);
  return true;
}

Status write_file_atomic(const fs::path& path, std::string_view contents) {
  // The flag is dropped because a replacing write yields either true or an error.
  ORVANE_TRY(write_through_temporary(path, contents, false));
  return {};
}

Result<bool> write_file_atomic(const fs::path& path, std::string_view contents, NoReplace) {
  return write_through_temporary(path, contents, true);
}

namespace detail {

Result<std::string> read_utf8_file(const fs::path& path) {
  if (auto inside = vault::vault_fs::confine(path, vault::vault_fs::Access::Read); !inside)
    return fail(OrvaneError::file_read(inside.error().text()));
  // release hands over the descriptor, so each later way out of this function has to close it.
  int fd = vault::vault_fs::open_file(path, O_RDONLY).release();
  if (fd < 0) return fail(OrvaneError::file_read(os_text(errno)));
  std::string text;
  struct stat st{};
  // The size is only a hint for the allocation; reading goes on to end of file, even if the file
  // grows meanwhile.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(OrvaneError::file_read(os_text(err)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may straddle two reads of the buffer.
  if (!modules::text::valid_utf8(text)) return fail(OrvaneError::file_read("stream did not contain valid UTF-8"));
  return text;
}

Result<std::pair<Node, std::string>> read_node_document(const fs::path& path) {
  auto text = ORVANE_TRY(read_utf8_file(path));
  auto split = split_fences(text);
  if (!split) return fail(OrvaneError::frontmatter_missing(path.string()));
  auto node = parse_yaml(split->yaml);
  if (!node) return fail(OrvaneError::frontmatter_invalid_yaml(path.string(), node.error()));
  // The body is copied because the split only views text, which ends with this function.
  return std::pair{std::move(*node), std::string(split->body)};
}

Status write_node_document(const fs::path& path, const Node& node, std::string_view body) {
  return write_file_atomic(path, compose(emit_yaml(node), body));
}

}  // namespace detail

}  // namespace orvane::modules::frontmatter
