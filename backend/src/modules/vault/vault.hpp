#pragma once
// The vault layer: the root of a command's vault, the rule for every name that
// becomes a path segment, and the addresses of the vault's folders.
//
// How a command gets its folder:
//
//   Status do_it(const AppHandle& app, const std::string& patient, const std::string& specialty,
//                const std::string& episode, const std::optional<std::string>& vault_path) {
//     // Names checked once, in order, with the labels its messages use.
//     auto at = ORVANE_TRY(vault::EpisodeAddress::from_args(patient, specialty, episode));
//     // Root resolved after the names ("Vault path must not contain '..' components").
//     auto dir = ORVANE_TRY(vault::resolve(app, vault_path, at));
//     ...
//   }
//
// An address is only made by checking its names, so a function that takes
// one needs no check of its own: `at.dir(root)` just joins the segments.
// Other labels: `from_args({patient, vault::label::patient}, {specialty, vault::label::specialty_name})`.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "error.hpp"

namespace orvane::modules::vault {

namespace fs = std::filesystem;

// The labels of the names, as the messages spell them.
namespace label {
inline constexpr std::string_view patient = "Patient name";
inline constexpr std::string_view specialty = "Specialty";
inline constexpr std::string_view specialty_name = "Specialty name";
inline constexpr std::string_view episode = "Episode";
inline constexpr std::string_view episode_name = "Episode name";
inline constexpr std::string_view consultation = "Consultation";
inline constexpr std::string_view filename = "Filename";
inline constexpr std::string_view case_id = "Case ID";
}  // namespace label

// The specialty of a command that names none and finds no primary one.
inline constexpr std::string_view kDefaultSpecialty = "Occupational Medicine";

// Refuses an empty value ("<label> cannot be empty") and one holding "..",
// "/", "\", NUL or another control character (C0 or C1), a bidirectional
// embedding or isolate (U+202A-U+202E, U+2066-U+2069), or that is exactly "."
// ("<label> contains invalid path characters"). Person and specialty names
// (and every address's person and specialty) must not start with "_", which
// names the reserved folders. Nothing is trimmed.
Status validate_path_segment(std::string_view value, std::string_view label);

// One name of a command with the label of its messages.
struct Named {
  std::string_view value;
  std::string_view label;
};

// The names checked in order; the first failure.
Status check_segments(std::initializer_list<Named> names);

// The rule of every vault root: refused when it holds a NUL character ("Vault
// path must not contain a NUL character"), when a component is "..", when it
// is relative, or when it is the file-system root, the home folder or a
// folder above it (links resolved).
Status check_root_rule(std::string_view path);

// A non-empty vault path as given, held to the rule above; else the `--vault`
// folder when set (held to the same rule), else
// "<application data folder>/reports". Nothing is created here.
//
// The path is bound to the folder it names now (vault_fs::bind_root): every
// helper of the vault layer reaches what lies below it through that folder,
// held open. The folder is held to the rule as it was opened, and when the
// page calls (see grants.hpp) it must be a vault the page may use (the
// default vault, the `--vault` folder or a folder the user chose), or the
// call is refused ("The vault '<p>' is not ...") and the binding kept.
Result<fs::path> get_reports_dir(const AppHandle& app, const std::optional<std::string>& vault_path);

// Binds `root` as get_reports_dir does (defined with the page's grants).
Status bind_vault_root(const AppHandle& app, const fs::path& root);

// The default vault alone (`--vault`, else the application data folder's
// "reports").
Result<fs::path> default_vault(const AppHandle& app);

// Binds a vault root the app names itself (not the page), unless it is bound
// already; held to the rule of the folder it leads to alone.
Status bind_own_root(const fs::path& root);

class SpecialtyAddress;
class EpisodeAddress;
class FileAddress;

// `<root>/<person>`.
class PersonAddress {
 public:
  static Result<PersonAddress> from_args(Named person);
  static Result<PersonAddress> from_args(std::string_view person) { return from_args({person, label::patient}); }

  const std::string& person() const { return person_; }
  fs::path rel() const { return fs::path(person_); }
  fs::path dir(const fs::path& root) const { return root / person_; }

  Result<SpecialtyAddress> specialty(Named name) const;
  Result<FileAddress> file(Named name) const;

 private:
  explicit PersonAddress(std::string person) : person_(std::move(person)) {}
  std::string person_;
};

// `<root>/<person>/<specialty>`.
class SpecialtyAddress {
 public:
  static Result<SpecialtyAddress> from_args(Named person, Named specialty);
  static Result<SpecialtyAddress> from_args(std::string_view person, std::string_view specialty) {
    return from_args({person, label::patient}, {specialty, label::specialty});
  }

  const PersonAddress& person_address() const { return person_; }
  const std::string& person() const { return person_.person(); }
  const std::string& specialty() const { return specialty_; }
  fs::path rel() const { return person_.rel() / specialty_; }
  fs::path dir(const fs::path& root) const { return root / rel(); }

  Result<EpisodeAddress> episode(Named name) const;
  Result<FileAddress> file(Named name) const;

 private:
  friend class PersonAddress;
  SpecialtyAddress(PersonAddress person, std::string specialty)
      : person_(std::move(person)), specialty_(std::move(specialty)) {}
  PersonAddress person_;
  std::string specialty_;
};

// `<root>/<person>/<specialty>/<episode>`.
class EpisodeAddress {
 public:
  static Result<EpisodeAddress> from_args(Named person, Named specialty, Named episode);
  static Result<EpisodeAddress> from_args(std::string_view person, std::string_view specialty,
                                          std::string_view episode) {
    return from_args({person, label::patient}, {specialty, label::specialty}, {episode, label::episode});
  }

  const SpecialtyAddress& specialty_address() const { return specialty_; }
  const PersonAddress& person_address() const { return specialty_.person_address(); }
  const std::string& person() const { return specialty_.person(); }
  const std::string& specialty() const { return specialty_.specialty(); }
  const std::string& episode() const { return episode_; }
  fs::path rel() const { return specialty_.rel() / episode_; }
  fs::path dir(const fs::path& root) const { return root / rel(); }

  Result<FileAddress> file(Named name) const;

 private:
  friend class SpecialtyAddress;
  EpisodeAddress(SpecialtyAddress specialty, std::string episode)
      : specialty_(std::move(specialty)), episode_(std::move(episode)) {}
  SpecialtyAddress specialty_;
  std::string episode_;
};

// One entry (a file, or a folder such as a consultation) inside a folder
// address, or inside another entry.
class FileAddress {
 public:
  const std::string& name() const { return name_; }
  // The folder that holds it, relative to the root.
  const fs::path& folder_rel() const { return folder_; }
  fs::path rel() const { return folder_ / name_; }
  fs::path dir(const fs::path& root) const { return root / rel(); }
  fs::path path(const fs::path& root) const { return dir(root); }

  Result<FileAddress> file(Named name) const;

 private:
  friend class PersonAddress;
  friend class SpecialtyAddress;
  friend class EpisodeAddress;
  static Result<FileAddress> below(fs::path folder, Named name);
  FileAddress(fs::path folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}
  fs::path folder_;
  std::string name_;
};

// Refused ("Path leads outside the vault: <path>") when the nearest existing
// folder of `path`, links resolved, is not inside the real folder of `root`.
Status check_inside(const fs::path& root, const fs::path& path);

// The folder of an address under the command's vault root, confined to the
// vault after links are resolved.
template <class Address>
Result<fs::path> resolve(const AppHandle& app, const std::optional<std::string>& vault_path, const Address& at) {
  auto root = ORVANE_TRY(get_reports_dir(app, vault_path));
  fs::path dir = root / at.rel();
  ORVANE_TRY(check_inside(root, dir));
  return dir;
}

// The vault root of a command that deletes or renames: as get_reports_dir,
// which holds the page to the vaults it may use whatever the command does.
Result<fs::path> root_to_change(const AppHandle& app, const std::optional<std::string>& vault_path);

template <class Address>
Result<fs::path> resolve_to_change(const AppHandle& app, const std::optional<std::string>& vault_path,
                                   const Address& at) {
  auto root = ORVANE_TRY(root_to_change(app, vault_path));
  fs::path dir = root / at.rel();
  ORVANE_TRY(check_inside(root, dir));
  return dir;
}

}  // namespace orvane::modules::vault
