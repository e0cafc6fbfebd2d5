#include "modules/vault/path_lock.hpp"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::vault {

namespace fs = std::filesystem;

struct PathLock::Slot {
  std::recursive_mutex mu;  // a rewrite may nest inside its caller's lock
  int users = 0;
  // Folder slots: how deep the holding thread has nested, the folder opened
  // for its advisory lock while it holds it, and the topmost folder the lock
  // had to make (to take it away again if nothing was put in it).
  int depth = 0;
  int fd = -1;
  fs::path made;
};

namespace {

using Slots = std::unordered_map<std::string, std::unique_ptr<PathLock::Slot>>;

struct Registry {
  std::mutex mu;
  Slots files;
  Slots folders;
};

Registry& registry() {
  static Registry r;
  return r;
}

// One key per folder however the vault root was spelled: the folder resolved
// as far as it exists. A file's key is its folder's and its name as given
// (the file itself may not exist yet).
std::string folder_key_of(const fs::path& folder) {
  std::error_code ec;
  auto dir = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) dir = fs::absolute(folder, ec).lexically_normal();
  return dir.native();
}

PathLock::Slot* join(Slots& slots, const std::string& key) {
  auto& r = registry();
  std::lock_guard g(r.mu);
  auto& s = slots[key];
  if (!s) s = std::make_unique<PathLock::Slot>();
  ++s->users;
  return s.get();
}

void leave(Slots& slots, const std::string& key, PathLock::Slot* slot) {
  auto& r = registry();
  std::lock_guard g(r.mu);
  if (--slot->users == 0) slots.erase(key);
}

bool same_file(int fd, const struct stat& st) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// The folder at `folder` is still the one `fd` holds: not removed or
// replaced while its lock was waited for.
bool still_there(const fs::path& folder, int fd) {
  struct stat held {};
  if (::fstat(fd, &held) != 0 || held.st_nlink == 0) return false;
  platform::UniqueFd again = vault_fs::open_folder(folder);
  return again.get() >= 0 && same_file(again.get(), held);
}

void flock_wait(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void take(PathLock::Slot& slot, const fs::path& folder);

// The folders made for a lock, from `folder` up to `top`, when they are
// still empty: a lock taken to read or to delete leaves no folder behind (an
// empty person folder would list as a person). Each is removed under its own
// lock, taken only when nobody holds it: one in use is kept.
void clear_away(const fs::path& folder, const fs::path& top) {
  for (fs::path at = folder;; at = at.parent_path()) {
    const std::string k = folder_key_of(at);
    PathLock::Slot* s = join(registry().folders, k);
    bool removed = false;
    if (s->mu.try_lock()) {
      if (s->depth == 0) {
        platform::UniqueFd fd = vault_fs::open_folder(k);
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) removed = vault_fs::remove_empty_folder(k) == 0;
      }
      s->mu.unlock();
    }
    leave(registry().folders, k, s);
    if (!removed || at == top || !at.has_relative_path()) return;
  }
}

// Takes the folder's advisory lock, the folder made first when it is not
// there yet: made under the lock of the nearest folder that is, so that a
// process which finds the folder missing and one which finds it made by the
// first still wait for each other.
void take(PathLock::Slot& slot, const fs::path& folder) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    platform::UniqueFd fd = vault_fs::open_folder(folder);
    if (fd.get() >= 0) {
      flock_wait(fd.get());
      if (still_there(folder, fd.get())) {
        slot.fd = fd.release();
        return;
      }
      continue;  // removed or replaced meanwhile: the lock is of another folder
    }
    if (errno != ENOENT || !folder.has_relative_path()) return;
    fs::path above = folder.parent_path();
    while (above.has_relative_path() && !vault_fs::is_dir(above)) above = above.parent_path();
    PathLock::Folder hold(above);
    fs::path made;
    if (!vault_fs::ensure_directory(folder, &made)) return;
    if (!made.empty() && (slot.made.empty() || made.native().size() < slot.made.native().size())) slot.made = made;
  }
}

}  // namespace

PathLock::Folder::Folder(const fs::path& folder) : key_(folder_key_of(folder)) {
  std::error_code ec;
  path_ = fs::absolute(folder, ec);
  slot_ = join(registry().folders, key_);
  slot_->mu.lock();
  if (slot_->depth++ == 0) take(*slot_, path_);
}

PathLock::Folder::~Folder() {
  fs::path made;
  if (--slot_->depth == 0) {
    made = std::exchange(slot_->made, {});
    if (slot_->fd >= 0) ::close(slot_->fd);  // releases the flock
    slot_->fd = -1;
  }
  slot_->mu.unlock();
  leave(registry().folders, key_, slot_);
  if (!made.empty()) clear_away(path_, made);
}

// The folder first: its advisory lock makes another process (a second
// window, `orvane invoke`) wait as well; threads here share one flock.
PathLock::PathLock(const fs::path& file)
    : folder_(file.parent_path()), key_((fs::path(folder_.key()) / file.filename()).native()) {
  slot_ = join(registry().files, key_);
  slot_->mu.lock();
}

PathLock::~PathLock() {
  slot_->mu.unlock();
  leave(registry().files, key_, slot_);
}

}  // namespace orvane::modules::vault
