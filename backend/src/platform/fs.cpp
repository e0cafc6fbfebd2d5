#include "platform/fs.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace orvane::platform {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

bool rename_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

}  // namespace orvane::platform
