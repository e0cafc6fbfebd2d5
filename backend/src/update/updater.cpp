/*
 * Finds out whether a newer release exists, fetches and verifies it, and puts it in place of the
 * installed folder. Updater::check reads the manifest and hands out a Release only when its
 * version is higher. Updater::install repeats the key, version and URL checks on the Release it is
 * given, downloads into a working folder beside the target, verifies the signature before
 * unpacking, and swaps the folders as its last step, so an earlier failure leaves the installed
 * copy untouched. exec_installed then replaces the process with the installed program.
 */
#include "update/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bounded_json.hpp"
#include "net/http_client.hpp"
#include "platform/process_control.hpp"
#include "update/minisign.hpp"
#include "platform/lazy_library.hpp"

namespace orvane::update {

namespace lazy {
// The code below calls libarchive through these lazy:: names, so a further function needs its own
// entry here.
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_filetype)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_hardlink)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_pathname)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_perm)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_set_hardlink)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_set_pathname)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_set_perm)
ORVANE_LAZY_FN(platform::kLibArchive, archive_entry_symlink)
ORVANE_LAZY_FN(platform::kLibArchive, archive_error_string)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_data_block)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_free)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_new)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_next_header)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_open_filename)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_support_filter_gzip)
ORVANE_LAZY_FN(platform::kLibArchive, archive_read_support_format_tar)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_close)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_data_block)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_disk_new)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_disk_set_options)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_finish_entry)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_free)
ORVANE_LAZY_FN(platform::kLibArchive, archive_write_header)
}  // namespace lazy

namespace fs = std::filesystem;

// ---------------------------------------------------------------- versions

namespace {

bool is_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; }); }

// Plain ASCII ranges, independent of the locale. Empty text is refused, which is what rejects
// "1.0.0-" and "1.0.0-rc..1".
bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Every part, empty ones included: "" is one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  // The parts are views into `s`, which must outlive them.
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    auto next = s.find(sep, at);
    out.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// Compares without converting to numbers, so long identifiers cannot overflow: 2 comes before 11
// by length, 11 before "alpha" because numbers sort below words, and "alpha" before "beta" by its
// bytes.
std::strong_ordering compare_prerelease_id(std::string_view a, std::string_view b) {
  bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

// Cuts the text from the right: first what follows '+', since build metadata may itself hold a
// '-', then the pre-release after the first '-', which leaves the three numbers. "1.2.3-rc.1+b-7"
// gives 1, 2, 3 and {"rc", "1"}. Build metadata is checked but not kept, so versions that differ
// only there compare equal. Leading zeros are refused, which the comparison of numeric identifiers
// by length depends on.
Result<Version> Version::parse(std::string_view text) {
  auto bad = [&] { return fail(OrvaneError::validation("Not a semantic version: " + std::string(text))); };
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.'))
      if (!is_identifier(id)) return bad();
    rest = rest.substr(0, plus);
  }
  Version v;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return bad();
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = core[i];
    if (!is_digits(n) || (n.size() > 1 && n[0] == '0')) return bad();
    // Only digits get here, so the error left is overflow: 18446744073709551616, one past the
    // 64-bit range, is refused instead of wrapping.
    if (std::from_chars(n.data(), n.data() + n.size(), *fields[i]).ec != std::errc{}) return bad();
  }
  return v;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release comes before its release.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i)
    if (auto c = compare_prerelease_id(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // When the shared identifiers are equal the longer list is newer: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

// ---------------------------------------------------------------- unpacking

namespace {

// Reading and writing handles need different free functions, so each has its deleter; the
// unique_ptrs then release both on every early return.
struct ArchiveFree {
  void operator()(archive* a) const { lazy::archive_read_free(a); }
};
struct DiskFree {
  void operator()(archive* a) const { lazy::archive_write_free(a); }
};

// A member name relative to the archive's root, or none when it may not be
// unpacked: absolute, or with a ".." component.
std::optional<std::string> member_name(const char* raw) {
  if (!raw) return std::nullopt;
  std::string_view name(raw);
  if (name.starts_with('/')) return std::nullopt;
  // Builds one spelling for each name: "./bin//app" becomes "bin/app", which lets the search for
  // duplicates and hard-link targets compare plain strings. The root itself, "./", comes out
  // empty, and callers must handle that.
  std::string out;
  for (auto part : split(name, '/')) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '/';
    out.append(part);
  }
  return out;
}

// Whether a symbolic link at `link` (relative to the root) pointing at
// `target` resolves inside the root, judged by its text alone.
bool link_stays_inside(std::string_view link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  auto parts = split(link, '/');
  std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(parts.size()) - 1;  // the link's folder
  for (auto part : split(target, '/')) {
    if (part.empty() || part == ".") continue;
    // Follows the depth below the root step by step. A link "lib/a/x" starts at 2: "../../b" goes
    // 1, 0, 1 and stays inside, while "../../../b" reaches -1. Testing after each step matters,
    // since a path could leave the root and come back to a depth that looks fine.
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

OrvaneError outside_link(const std::string& name) {
  return OrvaneError::validation("The update archive holds a link that leads outside its folder: " + name);
}

Status archive_failure(archive* a, std::string_view what) {
  // The text belongs to the handle and may be null, so it is copied into the error while the
  // handle is still alive.
  const char* text = lazy::archive_error_string(a);
  return fail(OrvaneError::file_read(std::string(what) + ": " + (text ? text : "unknown error")));
}

}  // namespace

// Streams each entry from the reader to the disk writer, checking its name, type and links before
// its header is written, and looks over the links on disk at the end. A failure leaves what was
// already written in `dest`; install relies on its WorkDir to remove it.
Status unpack_archive(const fs::path& archive_path, const fs::path& dest, std::uint64_t max_bytes,
                      std::uint64_t max_entries) {
  std::unique_ptr<archive, ArchiveFree> in(lazy::archive_read_new());
  std::unique_ptr<archive, DiskFree> out(lazy::archive_write_disk_new());
  if (!in || !out) return fail(OrvaneError::internal("Could not start unpacking"));
  lazy::archive_read_support_filter_gzip(in.get());
  lazy::archive_read_support_format_tar(in.get());
  // Ownership is never taken from the archive; permissions are, with the
  // set-id and sticky bits masked off below.
  lazy::archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (lazy::archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return archive_failure(in.get(), "Cannot open the update archive");

  std::uint64_t written = 0, entries = 0;
  // Every name unpacked, and whether it is a plain file (the only thing a
  // hard link may share). A name given twice could swap what a link was
  // checked against, so it is refused.
  std::unordered_map<std::string, bool> unpacked;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = lazy::archive_read_next_header(in.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    // libarchive's codes fall as they get worse, so this lets warnings pass and stops at failed
    // and fatal results.
    if (rc < ARCHIVE_WARN) return archive_failure(in.get(), "The update archive is damaged");
    // Counted before any entry is skipped, so the root folder's own entry uses up one of the
    // allowed number.
    if (++entries > max_entries)
      return fail(OrvaneError::validation("The update archive holds more than " + std::to_string(max_entries) +
                                          " entries"));

    auto name = member_name(lazy::archive_entry_pathname(e));
    if (!name)
      return fail(OrvaneError::validation("The update archive holds a file outside its folder: " +
                                          std::string(lazy::archive_entry_pathname(e) ? lazy::archive_entry_pathname(e) : "")));
    if (name->empty()) continue;  // the root folder itself
    const auto type = lazy::archive_entry_filetype(e);
    // Drops the special bits and write access for group and others: 04777 becomes 0755. Folders
    // and files then get the owner's bits back below, 0555 becoming 0755 for a folder, so that the
    // owner can still replace or delete the contents later.
    const auto perm = lazy::archive_entry_perm(e) & 0755;
    const bool hard_link = lazy::archive_entry_hardlink(e) != nullptr;
    if (!unpacked.emplace(*name, !hard_link && type == AE_IFREG).second)
      return fail(OrvaneError::validation("The update archive holds " + *name + " twice"));
    if (hard_link) {
      auto target = member_name(lazy::archive_entry_hardlink(e));
      if (!target || target->empty()) return fail(outside_link(*name));
      // The target must have appeared earlier in the archive as a plain file. A hard link is
      // itself recorded as false, so a link to a link is refused as well.
      auto it = unpacked.find(*target);
      if (it == unpacked.end() || !it->second)
        return fail(OrvaneError::validation("The update archive holds a hard link to something other than a file: " +
                                            *name));
      // The name was checked relative to the archive's root; it has to point into `dest` now, or
      // it would be looked up from the current directory.
      lazy::archive_entry_set_hardlink(e, (dest / *target).c_str());
    } else if (type == AE_IFDIR) {
      lazy::archive_entry_set_perm(e, perm | 0700);
    } else if (type == AE_IFREG) {
      lazy::archive_entry_set_perm(e, perm | 0600);
    } else if (type == AE_IFLNK) {
      // The target text is checked but left as it stands. Being relative to the link's folder, it
      // still holds after the whole tree has moved to the install folder.
      const char* target = lazy::archive_entry_symlink(e);
      if (!target || !link_stays_inside(*name, target)) return fail(outside_link(*name));
    } else {
      return fail(OrvaneError::validation("The update archive holds a special file: " + *name));
    }
    lazy::archive_entry_set_pathname(e, (dest / *name).c_str());

    if (lazy::archive_write_header(out.get(), e) < ARCHIVE_WARN) return archive_failure(out.get(), "Cannot unpack " + *name);
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while ((rc = lazy::archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      written += size;
      // The sum runs over all entries and is tested before the block is written, so many small
      // files cannot pass the limit together.
      if (written > max_bytes)
        return fail(OrvaneError::validation("The update archive unpacks to more than " + std::to_string(max_bytes) +
                                            " bytes"));
      if (lazy::archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
        return archive_failure(out.get(), "Cannot unpack " + *name);
    }
    // End of file is how an entry's data ends properly; another code means it broke off.
    if (rc != ARCHIVE_EOF) return archive_failure(in.get(), "The update archive is damaged");
    if (lazy::archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return archive_failure(out.get(), "Cannot unpack " + *name);
  }
  // Closing applies the folder times and permissions that libarchive puts off until the end, so it
  // can still fail and has to come before the links are examined.
  if (lazy::archive_write_close(out.get()) < ARCHIVE_WARN) return archive_failure(out.get(), "Cannot finish unpacking");

  // A link's text alone can mislead when it runs through another link, and a
  // hard link can carry a link under a second name: every link now on disk,
  // whatever made it, is resolved and must stay inside.
  std::error_code ec;
  // Resolved once, because the comparison below is purely textual: if `dest` were reached through
  // a link, even good targets would seem to lie elsewhere.
  const fs::path root = fs::canonical(dest, ec);
  if (ec) return fail(OrvaneError::from_io(ec));
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator does not descend into linked folders by default, so the walk itself stays under
    // the root.
    if (!it->is_symlink(ec)) continue;
    fs::path real = fs::weakly_canonical(it->path(), ec);
    // With the root /w/new, a link to /w/new/lib/x gives "lib/x" and passes, while one to /w/other
    // gives "../other" and is refused.
    auto rel = real.lexically_relative(root);
    if (ec || rel.empty() || *rel.begin() == "..")
      return fail(outside_link(it->path().lexically_relative(root).string()));
  }
  // The loop also stops when the iterator fails; without this test a tree walked only in part
  // would be accepted.
  if (ec) return fail(OrvaneError::from_io(ec));
  return {};
}

// ---------------------------------------------------------------- installing

namespace {

// A working folder beside the install folder, removed with all it holds.
class WorkDir {
 public:
  static Result<WorkDir> create(const fs::path& install_dir) {
    // For /opt/lib/app this makes /opt/lib/.app.update- with six characters filled in by mkdtemp.
    // It sits beside the target because a rename cannot cross file systems, and mkdtemp opens it
    // to the owner alone, which keeps other users away from the archive between verification and
    // unpacking.
    std::string tmpl = (install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) return fail(OrvaneError::directory(tmpl + ": " + std::strerror(errno)));
    return WorkDir(fs::path(tmpl));
  }
  // The moved-from object is left with an empty path, so its destructor does not delete the folder
  // the new owner is using.
  WorkDir(WorkDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  WorkDir& operator=(WorkDir&&) = delete;
  ~WorkDir() {
    // A destructor has no way to report a failure, so the error is taken and dropped rather than
    // thrown.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Leaves the folder on disk.
  void keep() { path_.clear(); }

 private:
  explicit WorkDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

// Puts `fresh` at `target` and the old `target` at `fresh`, atomically where
// the file system can exchange two names.
Status swap_folders(const fs::path& fresh, const fs::path& target, WorkDir& work) {
  // After the exchange the old version lies at `fresh`, inside the working folder, and is deleted
  // with it.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
  // Only these errors mean that the exchange itself is unsupported. Others, such as missing
  // permission, are reported at once.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return fail(OrvaneError::rename(target.string() + ": " + std::strerror(errno)));
  // Two renames; the old folder goes back when the second fails.
  const fs::path spare = work.path() / "old";
  // Between the two renames there is no folder at `target`, which is why the exchange is tried
  // first.
  if (std::rename(target.c_str(), spare.c_str()) != 0)
    return fail(OrvaneError::rename(target.string() + ": " + std::strerror(errno)));
  if (std::rename(fresh.c_str(), target.c_str()) != 0) {
    std::string text = target.string() + ": " + std::strerror(errno);
    if (std::rename(spare.c_str(), target.c_str()) != 0) {
      work.keep();  // it holds the only copy of the old version now
      text += "; the previous version is in " + spare.string();
    }
    return fail(OrvaneError::rename(std::move(text)));
  }
  return {};
}

// The value of the "version:" field of a trusted comment, or empty.
std::string_view comment_version(std::string_view comment) {
  // "timestamp:5<tab>version:1.4.0" yields "1.4.0", and the first match wins. The result is a view
  // into `comment`. Without the field it is empty, which never equals a release version that has
  // passed Version::parse.
  for (auto field : split(comment, '\t'))
    for (auto word : split(field, ' '))
      if (word.starts_with("version:")) return word.substr(8);
  return {};
}

const char* kServer = "Update server";

Result<minisign::PublicKey> trusted_key(const std::string& pubkey) {
  if (pubkey.empty()) return fail(OrvaneError::config("No update signing key is configured in this build"));
  // The setting is the whole key file in Base64, and the key line inside it is Base64 again, so
  // decoding happens twice: here and in parse_public_key.
  auto text = minisign::decode_base64(pubkey);
  if (!text) return fail(OrvaneError::config("The configured update signing key is not Base64 text"));
  auto key = minisign::parse_public_key(*text);
  if (!key) return fail(OrvaneError::config("The configured update signing key is not a minisign public key"));
  return *key;
}

}  // namespace

std::string_view current_platform() {
#if defined(__APPLE__)
  constexpr std::string_view os = "darwin";
#elif defined(_WIN32)
  constexpr std::string_view os = "windows";
#else
  constexpr std::string_view os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  // Static, because the function returns a view, which has to stay valid after the call. The text,
  // such as "linux-x86_64", must match a key under "platforms" in the manifest exactly.
  static const std::string key = std::string(os) + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  static const std::string key = std::string(os) + "-aarch64";
#else
  static const std::string key = std::string(os) + "-unknown";
#endif
  return key;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {
  if (settings_.platform.empty()) settings_.platform = std::string(current_platform());
  // "app/" would put the working folder inside the folder it replaces.
  auto& dir = settings_.install_dir;
  // "/opt/x/../app/" becomes "/opt/app/", which has an empty file name; taking its parent gives
  // "/opt/app".
  dir = dir.lexically_normal();
  if (!dir.empty() && !dir.has_filename()) dir = dir.parent_path();
}

Status Updater::check_url(std::string_view url) const {
  auto u = net::parse_url(url);
  if (!u) return fail(u.error());
  if (u->scheme == "https") return {};
  // The host is compared as text, so "localhost" does not count as loopback here.
  if (settings_.allow_loopback_http && u->host == "127.0.0.1") return {};
  return fail(OrvaneError::validation("Updates are fetched over HTTPS only: " + std::string(url)));
}

Result<std::optional<Release>> Updater::check() const {
  // Nothing is verified with the key yet, but without a usable one no install could succeed, so
  // the check fails now instead of offering a release.
  ORVANE_TRY(trusted_key(settings_.pubkey));
  if (settings_.endpoint.empty()) return fail(OrvaneError::config("No update endpoint is configured in this build"));
  ORVANE_TRY(check_url(settings_.endpoint));
  auto running = Version::parse(settings_.current_version);
  if (!running) return fail(running.error());

  net::HttpClient client({.connect_timeout = std::chrono::seconds(10),
                          .timeout = std::chrono::seconds(30),
                          .max_body_bytes = 1 << 20});
  auto reply = client.get(settings_.endpoint, {{"Accept", "application/json"}});
  if (!reply) return fail(reply.error());
  if (!reply->success()) return fail(error::api_error(kServer, static_cast<std::uint16_t>(reply->status), reply->body));

  // Text that does not parse becomes a JSON null and is caught by the object test below.
  const auto manifest = bounded_json::parse(reply->body).value_or(nlohmann::json());
  auto text_at = [](const nlohmann::json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (!manifest.is_object()) return fail(OrvaneError::parse("The release manifest is not a JSON object"));
  auto version_text = text_at(manifest, "version");
  if (!version_text) return fail(OrvaneError::parse("The release manifest has no version"));
  auto version = Version::parse(*version_text);
  if (!version) return fail(OrvaneError::parse("The release manifest's version is not a semantic version"));
  // An equal or older version is a success with nothing to offer. It is decided before the
  // platforms are read, so a missing build is an error only when the release is newer.
  if (*version <= *running) return std::optional<Release>{};

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(settings_.platform) ||
      !(*platforms)[settings_.platform].is_object())
    return fail(OrvaneError::parse("The release manifest has no build for " + settings_.platform));
  const auto& entry = (*platforms)[settings_.platform];
  auto url = text_at(entry, "url");
  auto signature = text_at(entry, "signature");
  if (!url || !signature) return fail(OrvaneError::parse("The release manifest's entry for " + settings_.platform +
                                                         " needs a url and a signature"));
  ORVANE_TRY(check_url(*url));
  // The version is passed on as written, not rebuilt from its parts, because install compares it
  // character by character with the signed comment.
  return std::optional<Release>(Release{*version_text, text_at(manifest, "notes").value_or(""),
                                        text_at(manifest, "pub_date").value_or(""), *url, *signature});
}

Status Updater::install(const Release& release) const {
  auto key = trusted_key(settings_.pubkey);
  if (!key) return fail(key.error());
  auto running = Version::parse(settings_.current_version);
  if (!running) return fail(running.error());
  auto version = Version::parse(release.version);
  if (!version) return fail(version.error());
  if (*version <= *running)
    return fail(OrvaneError::validation("Version " + release.version + " is not newer than the running version " +
                                        settings_.current_version));
  ORVANE_TRY(check_url(release.url));
  auto sig_text = minisign::decode_base64(release.signature);
  if (!sig_text) return fail(OrvaneError::validation("The release's signature is not Base64 text"));
  auto sig = minisign::parse_signature(*sig_text);
  if (!sig) return fail(sig.error());

  const fs::path& target = settings_.install_dir;
  std::error_code ec;
  // An empty path and "/" have no file name, so neither can be taken for an install folder.
  if (target.filename().empty() || !fs::is_directory(target, ec))
    return fail(OrvaneError::directory("The install folder does not exist: " + target.string()));
  // The whole folder is replaced: anything else in it would be lost.
  if (target.filename() != kInstallFolderName)
    return fail(OrvaneError::validation(
        "This copy of the program cannot update itself: it runs from " + target.string() +
        ", which is not a folder of its own. Install it with `make install PREFIX=...`, which puts it in "
        "PREFIX/lib/" + std::string(kInstallFolderName) + ", and update that copy."));
  auto work = WorkDir::create(target);
  if (!work) return fail(work.error());

  const fs::path archive_file = work->path() / "archive.tar.gz";
  net::HttpClient client({.connect_timeout = std::chrono::seconds(15), .timeout = std::chrono::minutes(15)});
  // The size limit applies during the download, since the signature can only be checked once the
  // file is complete.
  auto reply = client.download(release.url, archive_file, settings_.max_archive_bytes);
  if (!reply) return fail(reply.error());
  if (!reply->success()) return fail(error::api_error(kServer, static_cast<std::uint16_t>(reply->status), reply->body));

  // Has to come before unpacking, so that libarchive reads only bytes the key has vouched for. The
  // version test after it stops a manifest from offering an older archive, whose signature would
  // still verify, under a higher number.
  auto comment = minisign::verify_file(*key, *sig, archive_file);
  if (!comment) return fail(comment.error());
  // The signed comment, not the manifest, says which release this archive is.
  if (comment_version(*comment) != release.version)
    return fail(OrvaneError::validation("The signed archive is not release " + release.version));

  const fs::path fresh = work->path() / "new";
  fs::create_directory(fresh, ec);
  if (ec) return fail(OrvaneError::directory(fresh.string() + ": " + ec.message()));
  ORVANE_TRY(unpack_archive(archive_file, fresh, settings_.max_unpacked_bytes, settings_.max_entries));
  if (!settings_.executable.empty()) {
    const fs::path program = fresh / settings_.executable;
    // symlink_status does not follow links, so a link in the program's place is refused, and
    // access asks whether this user may run it.
    if (!fs::is_regular_file(fs::symlink_status(program, ec)) || access(program.c_str(), X_OK) != 0)
      return fail(OrvaneError::validation("The update archive holds no program " + settings_.executable));
  }
  // The swap moves the folder together with its mode, so the new one takes over the old one's
  // permissions first.
  fs::permissions(fresh, fs::status(target, ec).permissions(), ec);
  // When `work` goes out of scope after this, the archive and the replaced version go with it.
  return swap_folders(fresh, target, *work);
}

Status exec_installed(const std::vector<std::string>& args) {
  const fs::path& exe = platform::installed_executable();
  if (exe.empty()) return fail(OrvaneError::internal("The program's own path is unknown"));
  // argv borrows the strings' own storage and needs the closing null pointer. On success execv
  // does not return and no destructors run, so callers must finish their work before this call.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  return fail(OrvaneError::from_errno(errno));
}

}  // namespace orvane::update
