#pragma once
// Renames the file system offers beyond rename(2), and a whole-file read.

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// Moves `from` to `to` only while nothing is at `to` (renameat2 with
// RENAME_NOREPLACE): 0, or the errno value (EEXIST when the name is taken).
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True for the errno values by which a file system says it has no such
// rename; the caller then falls back to a form of its own.
bool rename_unsupported(int err);

// Appends the whole file to `out`, read straight into its end: 0, or the
// errno value with `out` as it was. `open_flags` joins O_RDONLY.
int append_file(const std::filesystem::path& p, std::string& out, int open_flags = 0);

// The whole file as bytes, or the errno value.
std::expected<std::string, int> read_bytes(const std::filesystem::path& p);
// The same, refused with ELOOP when the path's last step is a link.
std::expected<std::string, int> read_bytes_nofollow(const std::filesystem::path& p);

}  // namespace orvane::platform
