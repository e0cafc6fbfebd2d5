#include "modules/vault/path_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orvane::modules::vault {

struct PathLock::Slot {
  std::recursive_mutex mu;  // a rewrite may nest inside its caller's lock
  int users = 0;
  // Folder slots: how deep the holding thread has nested, and the folder
  // opened for its advisory lock while it holds it.
  int depth = 0;
  int fd = -1;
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

// One key per file however the vault root was spelled: the folder resolved,
// the file name as given (the file itself may not exist yet).
std::string key_of(const std::filesystem::path& file) {
  std::error_code ec;
  auto dir = std::filesystem::weakly_canonical(std::filesystem::absolute(file.parent_path(), ec), ec);
  if (ec) dir = std::filesystem::absolute(file.parent_path(), ec).lexically_normal();
  return (dir / file.filename()).native();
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

}  // namespace

PathLock::PathLock(const std::filesystem::path& file)
    : key_(key_of(file)), folder_key_(std::filesystem::path(key_).parent_path().native()) {
  auto& r = registry();
  // The folder first: its advisory lock makes another process (a second
  // window, `orvane invoke`) wait as well; threads here share one flock.
  folder_ = join(r.folders, folder_key_);
  folder_->mu.lock();
  if (folder_->depth++ == 0) {
    folder_->fd = ::open(folder_key_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_->fd >= 0)
      while (::flock(folder_->fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  slot_ = join(r.files, key_);
  slot_->mu.lock();
}

PathLock::~PathLock() {
  auto& r = registry();
  slot_->mu.unlock();
  leave(r.files, key_, slot_);
  if (--folder_->depth == 0 && folder_->fd >= 0) {
    ::close(folder_->fd);  // releases the flock
    folder_->fd = -1;
  }
  folder_->mu.unlock();
  leave(r.folders, folder_key_, folder_);
}

}  // namespace orvane::modules::vault
