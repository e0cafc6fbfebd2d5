#include "modules/vault/path_lock.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace orvane::modules::vault {

struct PathLock::Slot {
  std::recursive_mutex mu;  // a rewrite may nest inside its caller's lock
  int users = 0;
};

namespace {

struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, std::unique_ptr<PathLock::Slot>> slots;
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

}  // namespace

PathLock::PathLock(const std::filesystem::path& file) : key_(key_of(file)) {
  auto& r = registry();
  {
    std::lock_guard g(r.mu);
    auto& s = r.slots[key_];
    if (!s) s = std::make_unique<Slot>();
    slot_ = s.get();
    ++slot_->users;
  }
  slot_->mu.lock();
}

PathLock::~PathLock() {
  slot_->mu.unlock();
  auto& r = registry();
  std::lock_guard g(r.mu);
  if (--slot_->users == 0) r.slots.erase(key_);
}

}  // namespace orvane::modules::vault
