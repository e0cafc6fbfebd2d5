#include "modules/vault/vault.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orvane::modules::vault {

Status validate_path_segment(std::string_view value, std::string_view label) {
  if (value.empty()) return fail(OrvaneError::validation(std::string(label) + " cannot be empty"));
  // "." alone names the parent folder itself: deleting the person "." would
  // delete the vault. Control characters (C0 and C1) make names no listing
  // shows right.
  bool bad = value == "." || value.find("..") != std::string_view::npos ||
             value.find_first_of("/\\") != std::string_view::npos;
  for (std::size_t i = 0; i < value.size() && !bad; ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    // C1 controls (U+0080-U+009F) are two bytes in UTF-8: C2 80 to C2 9F.
    bad = c < 0x20 || c == 0x7f ||
          (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F);
  }
  if (bad) return fail(OrvaneError::validation(std::string(label) + " contains invalid path characters"));
  return {};
}

Status check_segments(std::initializer_list<Named> names) {
  for (const auto& n : names) ORVANE_TRY(validate_path_segment(n.value, n.label));
  return {};
}

namespace {

// The path without "." parts and trailing separators.
fs::path plain(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (n.has_relative_path() && !n.has_filename()) n = n.parent_path();
  return n;
}

bool is_root_or_home(const fs::path& p) {
  fs::path n = plain(p);
  if (n == n.root_path()) return true;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  std::error_code ec;
  if (home && *home && (n == plain(home) || fs::equivalent(n, home, ec))) return true;
  return fs::equivalent(n, n.root_path(), ec);
}

}  // namespace

Result<fs::path> default_vault(const AppHandle& app) {
  if (app.state().default_vault) return *app.state().default_vault;
  return ORVANE_TRY(app.app_data_dir()) / "reports";
}

Result<fs::path> get_reports_dir(const AppHandle& app, const std::optional<std::string>& vault_path) {
  if (!vault_path || vault_path->empty()) return default_vault(app);
  fs::path p(*vault_path);
  for (const auto& part : p)
    if (part == "..") return fail(OrvaneError::validation("Vault path must not contain '..' components"));
  // A relative path would follow the process's working folder; the root or
  // the home folder itself would let a delete reach everything below it.
  if (!p.is_absolute()) return fail(OrvaneError::validation("Vault path must be an absolute path"));
  if (is_root_or_home(p))
    return fail(OrvaneError::validation("Vault path must not be the file-system root or the home folder"));
  return p;
}

Result<PersonAddress> PersonAddress::from_args(Named person) {
  ORVANE_TRY(validate_path_segment(person.value, person.label));
  return PersonAddress(std::string(person.value));
}

Result<SpecialtyAddress> PersonAddress::specialty(Named name) const {
  ORVANE_TRY(validate_path_segment(name.value, name.label));
  return SpecialtyAddress(*this, std::string(name.value));
}

Result<FileAddress> PersonAddress::file(Named name) const { return FileAddress::below(rel(), name); }

Result<SpecialtyAddress> SpecialtyAddress::from_args(Named person, Named specialty) {
  return ORVANE_TRY(PersonAddress::from_args(person)).specialty(specialty);
}

Result<EpisodeAddress> SpecialtyAddress::episode(Named name) const {
  ORVANE_TRY(validate_path_segment(name.value, name.label));
  return EpisodeAddress(*this, std::string(name.value));
}

Result<FileAddress> SpecialtyAddress::file(Named name) const { return FileAddress::below(rel(), name); }

Result<EpisodeAddress> EpisodeAddress::from_args(Named person, Named specialty, Named episode) {
  return ORVANE_TRY(SpecialtyAddress::from_args(person, specialty)).episode(episode);
}

Result<FileAddress> EpisodeAddress::file(Named name) const { return FileAddress::below(rel(), name); }

Result<FileAddress> FileAddress::below(fs::path folder, Named name) {
  ORVANE_TRY(validate_path_segment(name.value, name.label));
  return FileAddress(std::move(folder), std::string(name.value));
}

Result<FileAddress> FileAddress::file(Named name) const { return below(rel(), name); }

}  // namespace orvane::modules::vault
