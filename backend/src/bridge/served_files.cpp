/*
 * Streams a file body to disk in pieces and hands saved files back through single-use tickets.
 * `Upload::begin` picks the folder by the target's kind and gets the file open, `write` gathers
 * pieces into a 1 MiB buffer, and `finish` flushes, closes and, for a copy, renames into place. An
 * upload that goes before `finish` succeeds cleans up after itself. `ServedFiles` keeps, under one
 * mutex, its folder, the paths given out for saves and the open files behind tickets; `ticket_for`
 * accepts only a path that `save_place` returned.
 */
#include "bridge/served_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "modules/ids.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/grants.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::bridge {

namespace {

namespace fs = std::filesystem;
namespace temp_files = modules::transcription::temp_files;
namespace vault = modules::vault;
using vault::vault_fs::errno_text;

// Written a run at a time: the body arrives in small pieces.
constexpr std::size_t kRunBytes = 1u << 20;

// Decimal megabytes, for messages only: 2,500,000 bytes give "2.5 MB", and less than 50,000 show
// as "0.0 MB".
std::string megabytes(std::uint64_t bytes) {
  char t[32];
  std::snprintf(t, sizeof t, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return t;
}

// Counts the blocks open to an unprivileged process (`f_bavail`), in units of `f_frsize`. The
// largest value on failure lets the check in `begin` pass for any length.
std::uint64_t free_bytes(int dir_fd) {
  struct statvfs s {};
  if (::fstatvfs(dir_fd, &s) != 0) return UINT64_MAX;  // unknown: the writes will tell
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// A used-up quota counts as a full disk, though the disk itself may have room.
bool out_of_space_errno(int e) { return e == ENOSPC || e == EDQUOT; }

}  // namespace

Result<UploadTarget> upload_target(const std::optional<std::string>& name, const std::optional<std::string>& take,
                                   const std::optional<std::string>& copy_to) {
  // The three flags add up as integers, so none (0) and several (2 or 3) are both refused. The
  // last return may therefore read `copy_to` without a check.
  if (name.has_value() + take.has_value() + copy_to.has_value() != 1)
    return fail(OrvaneError::validation("An upload names exactly one of `name`, `take` and `copyTo`"));
  if (name) return UploadTarget{UploadTarget::Kind::Picked, *name};
  if (take) return UploadTarget{UploadTarget::Kind::Take, *take};
  return UploadTarget{UploadTarget::Kind::Copy, *copy_to};
}

// Each case sets up the folder, names and label; the part after the switch is shared. An early
// return destroys `u`, whose destructor works from the fields set so far. A zero length skips the
// reservation, because `fallocate` refuses it with EINVAL.
Result<Upload> Upload::begin(const AppHandle& app, const UploadTarget& target, std::uint64_t length) {
  Upload u;
  u.app_ = app;
  u.kind_ = target.kind;
  u.length_ = length;
  switch (target.kind) {
    case UploadTarget::Kind::Picked: {
      // The name becomes part of a path below, so it is checked before a folder is made for it.
      ORVANE_TRY(vault::validate_path_segment(target.value, vault::label::filename));
      auto files = served_files(app);
      if (!files) return fail(OrvaneError::validation("Picked files are uploaded only to `orvane serve`"));
      u.place_ = ORVANE_TRY(files->new_place());
      u.label_ = "the file";
      u.writing_ = target.value;
      u.path_ = u.place_ / target.value;
      u.dir_.reset(::open(u.place_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      break;
    }
    case UploadTarget::Kind::Take: {
      // The recording arrives already created and open, so the creation step after the switch is
      // skipped. The folder is opened only to ask for free space and to unlink on failure.
      auto made = ORVANE_TRY(temp_files::create_recording(target.value));
      u.label_ = "the recording";
      u.path_ = made.path;
      u.writing_ = made.path.filename().string();
      u.file_ = std::move(made.fd);
      u.dir_.reset(::open(made.path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      break;
    }
    case UploadTarget::Kind::Copy: {
      // The folder the check opened is the one written into, whatever is
      // swapped in under its name meanwhile.
      auto dest = ORVANE_TRY(vault::CheckedPath::check(app, vault::PathKind::SaveTarget, "copyTo", target.value));
      u.label_ = "the copy";
      u.path_ = fs::path(target.value);
      // Set for copies alone: a non-empty `final_` is what makes `finish` rename.
      u.final_ = dest.name();
      // Written beside the place and moved onto it whole: a failed copy
      // leaves what was there.
      u.writing_ = "." + u.final_ + ".part-" + modules::ids::entry_id("");
      // `dest` ends with this block, so the upload takes its own descriptor for the same folder.
      // Without a folder, `errno` is set by hand because the shared check below puts it in its
      // message.
      if (dest.folder() >= 0) u.dir_.reset(::fcntl(dest.folder(), F_DUPFD_CLOEXEC, 0));
      else errno = ENOENT;
      break;
    }
  }
  // `errno` still belongs to the call that ended the case; nothing that may change it can go in
  // between.
  if (u.dir_.get() < 0) return fail(OrvaneError::file_write("Could not store " + u.label_ + ": " + errno_text(errno)));
  if (free_bytes(u.dir_.get()) < length) return fail(u.out_of_space().error());
  if (u.file_.get() < 0) {
    // O_EXCL and O_NOFOLLOW make this fail on an existing name or link instead of writing into it;
    // 0600 keeps the file to its owner.
    u.file_.reset(::openat(u.dir_.get(), u.writing_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (u.file_.get() < 0) return fail(OrvaneError::file_write("Could not store " + u.label_ + ": " + errno_text(errno)));
  }
  // The room taken at once; a file system without the call says so on the writes.
  if (length > 0 && ::fallocate(u.file_.get(), 0, 0, static_cast<off_t>(length)) != 0 && out_of_space_errno(errno))
    return fail(u.out_of_space().error());
  // `write` never fills the buffer beyond one run, so this one allocation serves the whole upload.
  u.buf_.reserve(kRunBytes);
  return u;
}

// Setting the source's `done_` disarms its destructor, which could otherwise remove the folder the
// new value is using. A field added to the class must be added here too, or it silently starts
// from its default.
Upload::Upload(Upload&& o) noexcept
    : app_(std::move(o.app_)),
      kind_(o.kind_),
      label_(std::move(o.label_)),
      dir_(std::move(o.dir_)),
      file_(std::move(o.file_)),
      writing_(std::move(o.writing_)),
      final_(std::move(o.final_)),
      path_(std::move(o.path_)),
      place_(std::exchange(o.place_, {})),
      length_(o.length_),
      written_(o.written_),
      buf_(std::move(o.buf_)),
      done_(std::exchange(o.done_, true)) {}

// Does nothing after a successful `finish` or a move. The unlink goes through the folder's
// descriptor, so it reaches the folder that was opened even if its path now leads elsewhere.
Upload::~Upload() {
  if (done_) return;
  file_.reset();
  if (dir_.get() >= 0 && !writing_.empty()) ::unlinkat(dir_.get(), writing_.c_str(), 0);
  if (!place_.empty()) (void)vault::vault_fs::remove_tree_nofollow(place_);
}

// The upload's own bytes are added to the free space, since they are given back when it is
// removed: with 200 MB written and 10 MB left, the message says 210.0 MB free.
Status Upload::out_of_space() const {
  std::string where = kind_ == UploadTarget::Kind::Copy ? path_.parent_path().string() : "the temporary folder";
  return fail(OrvaneError::file_write("Not enough free disk space: " + label_ + " needs " + megabytes(length_) + ", and " +
                                      where + " has " + megabytes(free_bytes(dir_.get()) + written_) +
                                      " free. Free some space and try again."));
}

// One call may write only part of the buffer, so the loop goes on with the rest. After an error
// the buffer still holds bytes that may already be on disk, so flushing again would repeat them.
Status Upload::flush() {
  std::string_view rest = buf_;
  while (!rest.empty()) {
    const ssize_t n = ::write(file_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && out_of_space_errno(errno)) return out_of_space();
    if (n < 0) return fail(OrvaneError::file_write("Could not store " + label_ + ": " + errno_text(errno)));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buf_.clear();
  return {};
}

Status Upload::write(std::string_view bytes) {
  // Subtracting cannot wrap, because `written_` never exceeds `length_`. With 8 of 10 bytes taken,
  // a piece of 3 is refused whole.
  if (bytes.size() > length_ - written_)
    return fail(OrvaneError::validation("The upload is longer than it said"));
  // Counts bytes accepted, not bytes on disk: `complete()` can be true while the last ones are
  // still in the buffer.
  written_ += bytes.size();
  // With 0.75 MiB buffered, a piece of 2.5 MiB is split into 0.25, 1, 1 and 0.25 MiB, with a flush
  // after each of the first three. A full buffer is emptied at once, so each round has room to
  // advance.
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kRunBytes - buf_.size());
    buf_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (buf_.size() == kRunBytes) ORVANE_TRY(flush());
  }
  return {};
}

Result<std::string> Upload::finish() {
  // The file's size cannot answer this, because a successful reservation already set it to the
  // full length.
  if (written_ != length_)
    return fail(OrvaneError::file_write("The upload broke off after " + megabytes(written_) + " of " +
                                        megabytes(length_)));
  ORVANE_TRY(flush());
  // Some file systems report a failed write only on close, so the result is checked before the
  // file takes its final name. `release` comes first so that the descriptor is not closed twice.
  if (::close(file_.release()) != 0) {
    if (out_of_space_errno(errno)) return fail(out_of_space().error());
    return fail(OrvaneError::file_write("Could not store " + label_ + ": " + errno_text(errno)));
  }
  if (!final_.empty() && ::renameat(dir_.get(), writing_.c_str(), dir_.get(), final_.c_str()) != 0)
    return fail(OrvaneError::file_write("Could not store " + label_ + ": " + errno_text(errno)));
  if (!modules::text::valid_utf8(path_.native())) return fail(OrvaneError::validation("Invalid temp file path"));
  // Granted only now, so the page gets no access to a partial file.
  if (kind_ == UploadTarget::Kind::Picked) vault::grant_picked_file(app_, path_);
  done_ = true;
  return path_.string();
}

// ---- the served page's files ----

Result<std::shared_ptr<ServedFiles>> ServedFiles::make() {
  auto folder = ORVANE_TRY(temp_files::OwnedFolder::make());
  // The constructor is private, which `make_shared` could not reach.
  return std::shared_ptr<ServedFiles>(new ServedFiles(std::move(folder)));
}

// `mkdtemp` replaces the six X's in the string itself. A folder for each file lets two files of
// the same name exist side by side.
Result<fs::path> ServedFiles::new_place() {
  std::lock_guard lock(mu_);
  if (!folder_) return fail(OrvaneError::directory("The served files are closed"));
  std::string t = (folder_->path() / "XXXXXX").string();
  if (!::mkdtemp(t.data())) return fail(OrvaneError::directory(t + ": " + errno_text(errno)));
  return fs::path(t);
}

Result<fs::path> ServedFiles::save_place(const std::string& name) {
  // `new_place` locks the same non-recursive mutex, so the lock here may be taken only after it
  // returns. `name` is not checked here; the dialog handler below passes a validated one or
  // "export".
  const fs::path target = ORVANE_TRY(new_place()) / name;
  std::lock_guard lock(mu_);
  saves_.insert(target.string());
  return target;
}

Result<std::string> ServedFiles::ticket_for(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    // Compared as text, so another spelling of the same path is refused.
    if (!saves_.contains(path))
      return fail(OrvaneError::validation("Refused: " + path + " is no file this page saved"));
  }
  auto fd = std::make_shared<platform::UniqueFd>(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd->get() < 0) return fail(OrvaneError::file_not_found(path + ": " + errno_text(errno)));
  // Asks the open descriptor, not the path, so the type and size are those of the file that will
  // be sent.
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(OrvaneError::file_read(path + ": not a regular file"));
  // Two UUIDs without their dashes give 64 hex digits.
  std::string ticket = modules::ids::uuid_v4() + modules::ids::uuid_v4();
  std::erase(ticket, '-');
  std::lock_guard lock(mu_);
  tickets_[ticket] = Download{std::move(fd), static_cast<std::uint64_t>(st.st_size), fs::path(path).filename().string()};
  return ticket;
}

std::optional<ServedFiles::Download> ServedFiles::redeem(const std::string& ticket) {
  std::lock_guard lock(mu_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::nullopt;
  // Taken out and erased under one lock, so of two simultaneous fetches only one gets the file.
  // The result shares ownership of the descriptor, so a later `close` does not cut it off.
  Download d = std::move(it->second);
  tickets_.erase(it);
  return d;
}

void ServedFiles::close() {
  std::lock_guard lock(mu_);
  tickets_.clear();
  saves_.clear();
  // The empty `folder_` is also the mark by which `new_place` refuses.
  folder_.reset();
}

namespace {
struct ServedFilesSlot {
  std::shared_ptr<ServedFiles> files;
};
}  // namespace

Result<std::shared_ptr<ServedFiles>> add_served_files(Bridge& bridge) {
  auto files = ORVANE_TRY(ServedFiles::make());
  bridge.app().manage(std::make_shared<ServedFilesSlot>(ServedFilesSlot{files}));
  bridge.add_facility("plugin:dialog|save", [](const json& args, const Caller&, const AppHandle& app, Resolver done) {
    // The arguments may come wrapped in "options" or bare. Only the last part of `defaultPath`
    // counts: "/tmp/notes.md" proposes "notes.md", and a name that fails the check falls back to
    // "export".
    const json& o = args.is_object() && args.contains("options") ? args["options"] : args;
    std::string name = "export";
    if (o.is_object() && o.contains("defaultPath") && o["defaultPath"].is_string()) {
      std::string wanted = fs::path(o["defaultPath"].get<std::string>()).filename().string();
      if (vault::validate_path_segment(wanted, vault::label::filename)) name = wanted;
    }
    auto files = served_files(app);
    auto target = files ? files->save_place(name) : fail(OrvaneError::directory("The served files are closed"));
    if (!target) return done({false, json(target.error().display())});
    // Granted before the reply, so the page can write to the path as soon as it learns it.
    vault::grant_save_target(app, *target);
    done({true, json(target->string())});
  });
  return files;
}

std::shared_ptr<ServedFiles> served_files(const AppHandle& app) {
  auto slot = app.managed<ServedFilesSlot>();
  return slot ? slot->files : nullptr;
}

// For "Café.md" the plain name is "Caf__.md", one "_" for each of the two bytes of "é", and the
// encoded one is "Caf%C3%A9.md". Line breaks are replaced in both, so a name cannot end the header
// early.
std::string attachment_disposition(std::string_view name) {
  // A plain name for old clients, with what it cannot hold as "_"; the
  // whole name in UTF-8 beside it.
  std::string plain, encoded;
  static const char* hex = "0123456789ABCDEF";
  // Unsigned, because a negative `char` would break both `isalnum` and the index into `hex`.
  for (unsigned char c : name) {
    const bool safe = c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '%';
    plain += safe ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace orvane::bridge
