#include "commands/export_files.hpp"

#include <cerrno>
#include <filesystem>

#include "bridge/dispatcher.hpp"
#include "modules/frontmatter/frontmatter.hpp"
#include "modules/vault/vault_fs.hpp"
#include "platform/fs.hpp"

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

Status write_export_file(const CheckedPath& path, const std::string& content) {
  // The atomic write reports a missing folder like any other failure.
  if (path.folder() < 0) return fail(OrvaneError::from_errno(ENOENT));
  if (auto s = modules::frontmatter::write_in_folder(path.folder(), path.name(), content, false); !s)
    return fail(as_file_error(s.error()));
  return {};
}

Result<std::string> read_export_file(const CheckedPath& path) {
  if (path.fd() < 0) return fail(as_file_error(OrvaneError::from_errno(path.open_error())));
  auto bytes = platform::read_all_fd(path.fd());
  if (!bytes) return fail(as_file_error(OrvaneError::from_errno(bytes.error())));
  if (!vault::vault_fs::valid_utf8(*bytes)) return fail(OrvaneError::file_read("stream did not contain valid UTF-8"));
  return std::move(*bytes);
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
