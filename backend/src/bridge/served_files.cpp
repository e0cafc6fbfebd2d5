#include "bridge/served_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "modules/transcription/temp_files.hpp"
#include "modules/vault/grants.hpp"
#include "modules/vault/vault.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::bridge {

namespace {

namespace fs = std::filesystem;
namespace temp_files = modules::transcription::temp_files;
namespace vault = modules::vault;

// A fresh private folder; the start-up sweep takes it with the work folders.
Result<fs::path> new_folder() {
  auto folder = ORVANE_TRY(temp_files::temp_folder());
  std::string t = (folder / (std::string(temp_files::kWorkPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(t.data())) return fail(OrvaneError::directory(t + ": " + vault::vault_fs::errno_text(errno)));
  return fs::path(t);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(OrvaneError::file_write(vault::vault_fs::errno_text(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> store_upload(const AppHandle& app, std::string_view name, std::string_view bytes) {
  ORVANE_TRY(vault::validate_path_segment(name, vault::label::filename));
  const fs::path dir = ORVANE_TRY(new_folder());
  const fs::path file = dir / std::string(name);
  auto fd = temp_files::create_private_file(file);
  if (!fd) return fail(OrvaneError::file_write(vault::vault_fs::errno_text(fd.error())));
  auto written = write_all(*fd, bytes);
  if (::close(*fd) != 0 && written) written = fail(OrvaneError::file_write(vault::vault_fs::errno_text(errno)));
  if (!written) {
    (void)vault::vault_fs::remove_tree_nofollow(dir);
    return fail(written.error());
  }
  vault::grant_picked_file(app, file);
  return file.string();
}

void add_served_save_dialog(Bridge& bridge) {
  bridge.add_facility("plugin:dialog|save", [](const json& args, const Caller&, const AppHandle& app, Resolver done) {
    const json& o = args.is_object() && args.contains("options") ? args["options"] : args;
    std::string name = "export";
    if (o.is_object() && o.contains("defaultPath") && o["defaultPath"].is_string()) {
      std::string wanted = fs::path(o["defaultPath"].get<std::string>()).filename().string();
      if (vault::validate_path_segment(wanted, vault::label::filename)) name = wanted;
    }
    auto dir = new_folder();
    if (!dir) return done({false, json(dir.error().display())});
    const fs::path target = *dir / name;
    vault::grant_save_target(app, target);
    done({true, json(target.string())});
  });
}

}  // namespace orvane::bridge
