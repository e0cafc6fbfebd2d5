#pragma once
// The updater: finds a newer release in the release manifest, downloads its
// archive, checks the archive's minisign signature and swaps it in place of
// the installed program's folder. That folder is the program's own
// (PREFIX/lib/orvane-vault, with a link in PREFIX/bin): an update replaces
// nothing else, and refuses to run from any other folder.
//
// Release manifest (JSON, fetched with GET from the endpoint):
//   {"version": "0.3.12",                       semantic version of the release
//    "notes": "...",                            release notes (optional)
//    "pub_date": "2026-12-01T09:00:00Z",        RFC 3339 (optional)
//    "platforms": {"linux-x86_64": {"url": "https://.../orvane-0.3.12-linux-x86_64.tar.gz",
//                                   "signature": "<Base64 of the .minisig file text>"}}}
// The archive is a .tar.gz with the program's files at its root (no top-level
// folder), the program itself under its installed name. Its signature's trusted comment must name the release's version
// ("version:0.3.12"), so a signed archive of an older release cannot be passed
// off under a newer version number:
//   minisign -S -s release.key -m orvane-0.3.12-linux-x86_64.tar.gz -t "version:0.3.12"
// Both the prehashed (default) and the legacy (-l) signatures are accepted.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace orvane::update {

// The name of the folder the program is installed in, and which an update
// replaces whole; the install rules use the same name.
inline constexpr std::string_view kInstallFolderName = "orvane-vault";

// A semantic version; precedence ignores build metadata.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;

  static Result<Version> parse(std::string_view text);
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// The manifest's entry for this platform.
struct Release {
  std::string version;
  std::string notes;     // empty when the manifest has none
  std::string pub_date;  // likewise
  std::string url;
  std::string signature;  // Base64 of the .minisig file text
};

struct UpdaterSettings {
  std::string endpoint;  // the release manifest's URL
  std::string pubkey;    // Base64 of the minisign public-key file; empty refuses every update
  std::filesystem::path install_dir;  // the folder the archive replaces
  std::string current_version;
  std::string platform;  // the manifest's platform key; empty: this build's
  // A file the new folder must hold as an executable (the program the restart
  // starts); empty for none.
  std::string executable;
  // Accepts plain http to 127.0.0.1, for tests against a local server only.
  bool allow_loopback_http = false;
  std::uint64_t max_archive_bytes = 512ull << 20;
  std::uint64_t max_unpacked_bytes = 2ull << 30;
  std::uint64_t max_entries = 10000;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // The manifest's release when it is newer than the running version, else none.
  Result<std::optional<Release>> check() const;
  // Downloads, verifies and installs; refuses a release that is not newer than
  // the running version. On any failure the installed folder is unchanged.
  Status install(const Release& release) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Status check_url(std::string_view url) const;

  UpdaterSettings settings_;
};

// "linux-x86_64", "darwin-aarch64", ...
std::string_view current_platform();

// Unpacks a .tar.gz into the existing folder `dest`. Refuses absolute names,
// ".." components, a name given twice, links that lead outside `dest`, hard
// links to anything but a file unpacked before, special files, more than
// `max_bytes` of content and more than `max_entries` entries; on failure
// `dest` may hold a part.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                      std::uint64_t max_bytes, std::uint64_t max_entries);

// Replaces the process with the installed program, given `args` after its
// name; returns only when that fails.
Status exec_installed(const std::vector<std::string>& args);

}  // namespace orvane::update
