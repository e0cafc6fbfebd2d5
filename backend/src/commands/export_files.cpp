#include "commands/export_files.hpp"

#include <cerrno>
#include <filesystem>

#include "bridge/dispatcher.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::commands::export_files {

namespace fs = std::filesystem;
namespace vault = modules::vault;

namespace {

// The one error form of these two: a missing file or folder stays
// FileNotFound, every other failure reads as FileReadError.
OrvaneError as_file_error(OrvaneError e) {
  if (e.kind() == ErrorKind::FileNotFound || e.kind() == ErrorKind::FileReadError) return e;
  return OrvaneError::file_read(e.text());
}

}  // namespace

Status write_export_file(const std::string& path, const std::string& content) {
  // The atomic write reports a missing folder like any other failure.
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !vault::vault_fs::entry_exists(folder)) return fail(OrvaneError::from_errno(ENOENT));
  if (auto s = modules::frontmatter::write_file_atomic(path, content); !s) return fail(as_file_error(s.error()));
  return {};
}

Result<std::string> read_export_file(const std::string& path) {
  auto text = vault::vault_fs::read_text(path);
  if (!text) return fail(as_file_error(text.error()));
  return std::move(*text);
}

void register_commands(bridge::CommandTable& t) {
  using bridge::Arg;
  using bridge::PathArg;
  using bridge::PathKind;
  // The page writes only where the save dialog pointed and reads only what
  // the user picked.
  t.sync("write_export_file", write_export_file, PathArg{"path", PathKind::SaveTarget}, Arg<std::string>{"content"});
  t.sync("read_export_file", read_export_file, PathArg{"path", PathKind::GrantedFile});
}

}  // namespace orvane::commands::export_files
