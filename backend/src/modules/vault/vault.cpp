#include "modules/vault/vault.hpp"

#include "modules/text/unicode.hpp"
#include "modules/text/utf8.hpp"
#include "modules/vault/vault_fs.hpp"

namespace orvane::modules::vault {

namespace {

Status refuse_reserved(std::string_view label) {
  return fail(OrvaneError::validation(std::string(label) + " must not start with '_'"));
}

// A top-level folder of the vault (a person) or one below it (a specialty).
Status check_top_name(Named n) {
  ORVANE_TRY(validate_path_segment(n.value, n.label));
  if (n.value.starts_with('_')) return refuse_reserved(n.label);
  return {};
}

// Every file of the user would be inside such a vault, and deleting a
// person folder of it could delete the home folder.
Status refuse_wide(const fs::path& p) {
  if (!vault_fs::holds_home(p)) return {};
  return fail(OrvaneError::validation(
      "Vault path must not be the file-system root, the home folder or a folder above it"));
}

}  // namespace

Status validate_path_segment(std::string_view value, std::string_view label) {
  if (value.empty()) return fail(OrvaneError::validation(std::string(label) + " cannot be empty"));
  // "." alone names the parent folder itself: deleting the person "." would
  // delete the vault. Control characters (C0 and C1) make names no listing
  // shows right; invisible characters (bidirectional controls among them,
  // which make a name show another extension) and line breaks make two
  // names look alike.
  bool bad = value == "." || value.find("..") != std::string_view::npos ||
             value.find_first_of("/\\") != std::string_view::npos;
  for (std::size_t i = 0; i < value.size() && !bad;) {
    const auto byte = static_cast<unsigned char>(value[i]);
    if (byte < 0x80) {
      bad = byte < 0x20 || byte == 0x7f;
      ++i;
      continue;
    }
    // Bytes that are no UTF-8 pass as they always have.
    const char32_t c = text::next_code_point(value, i);
    bad = (c >= 0x80 && c <= 0x9f) || text::is_hidden_or_line_break(c);
  }
  if (bad) return fail(OrvaneError::validation(std::string(label) + " contains invalid path characters"));
  // Person and specialty names starting with "_" would reach the reserved
  // folders (`_meta`, `_cases`), whichever command names them.
  if (value.starts_with('_') && (label == label::patient || label == label::specialty ||
                                 label == label::specialty_name))
    return refuse_reserved(label);
  return {};
}

Status check_segments(std::initializer_list<Named> names) {
  for (const auto& n : names) ORVANE_TRY(validate_path_segment(n.value, n.label));
  return {};
}

namespace {
// The folder a root's path led to when it was opened.
Status refuse_wide_folder(const std::string& real) { return real.empty() ? Status{} : refuse_wide(real); }
}  // namespace

Result<fs::path> default_vault(const AppHandle& app) {
  fs::path root = app.state().default_vault ? *app.state().default_vault : ORVANE_TRY(app.app_data_dir()) / "reports";
  ORVANE_TRY(refuse_wide(root));
  ORVANE_TRY(bind_own_root(root));
  return root;
}

Status bind_own_root(const fs::path& root) {
  return vault_fs::bind_root(root, refuse_wide_folder, vault_fs::BindWhen::Unbound);
}

Status check_root_rule(std::string_view path) {
  // The system would read the text only up to it, and check another folder
  // than the one the text names.
  if (path.find('\0') != std::string_view::npos)
    return fail(OrvaneError::validation("Vault path must not contain a NUL character"));
  fs::path p(path);
  for (const auto& part : p)
    if (part == "..") return fail(OrvaneError::validation("Vault path must not contain '..' components"));
  // A relative path would follow the working folder of whoever runs us.
  if (!p.is_absolute()) return fail(OrvaneError::validation("Vault path must be absolute"));
  return refuse_wide(p);
}

Result<fs::path> get_reports_dir(const AppHandle& app, const std::optional<std::string>& vault_path) {
  if (!vault_path || vault_path->empty()) return default_vault(app);
  ORVANE_TRY(check_root_rule(*vault_path));
  fs::path p(*vault_path);
  ORVANE_TRY(bind_vault_root(app, p));
  return p;
}

Result<PersonAddress> PersonAddress::from_args(Named person) {
  ORVANE_TRY(check_top_name(person));
  return PersonAddress(std::string(person.value));
}

Result<SpecialtyAddress> PersonAddress::specialty(Named name) const {
  ORVANE_TRY(check_top_name(name));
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

namespace orvane::modules::vault {

Status check_inside(const fs::path&, const fs::path& path) { return vault_fs::confine(path, vault_fs::Access::Read); }

}  // namespace orvane::modules::vault
