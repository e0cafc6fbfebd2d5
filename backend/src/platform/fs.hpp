#pragma once
// Renames the file system offers beyond rename(2).

#include <filesystem>

namespace orvane::platform {

// Moves `from` to `to` only while nothing is at `to` (renameat2 with
// RENAME_NOREPLACE): 0, or the errno value (EEXIST when the name is taken).
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True for the errno values by which a file system says it has no such
// rename; the caller then falls back to a form of its own.
bool rename_unsupported(int err);

}  // namespace orvane::platform
