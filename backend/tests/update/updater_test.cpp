/*
 * Tests the update path from manifest to replaced program folder with real parts: keys and
 * signatures from the minisign tool, gzip archives written by libarchive, and a local HTTP server
 * in the role of the web site. A typical test publishes a release on a Site, points an Updater at
 * an Installed folder, calls check and hands the result to install. It then compares snapshots of
 * the folder from before and after. Version order and archive unpacking are also tested on their
 * own, and the last test drives the same steps through the bridge commands.
 */
#include "update/updater.hpp"

#include "platform/process_control.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "shell/updater_facility.hpp"
#include "../support/local_server.hpp"
#include "../support/temp_dir.hpp"

// Handed to posix_spawnp in run, so that minisign and cmake inherit the environment of the test
// run.
extern char** environ;

using namespace orvane;
using namespace orvane::update;
using orvane::test_support::LocalServer;
using orvane::test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads bytes unchanged. A file that cannot be opened gives an empty text and no error, so a
// missing file shows up as a failed comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content but creates no folders, and a failed write goes unreported.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string base64(const std::string& bytes) {
  // The length macro counts the closing NUL: three bytes give four characters and a size of 5. The
  // resize below drops that last byte, which would otherwise end up inside the JSON.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Runs a program with its arguments, output discarded; its exit status.
int run(const std::vector<std::string>& args) {
  // The pointers lead into the strings of args, which outlive the spawn. The casts are needed only
  // because the interface asks for char*.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // A program that could not be started gives -1, and so does one ended by a signal. Callers
  // comparing with 0 therefore see both as failures.
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A throwaway minisign key pair made by the minisign tool.
struct Keys {
  // Holds both key files and the latest signature, and removes them together with the Keys object.
  TempDir dir;
  std::string pubkey;  // Base64 of the .pub file, as the build setting holds it

  Keys() {
    const auto pub = dir.path() / "k.pub", key = dir.path() / "k.key";
    // -W makes a key without a password. Otherwise minisign would ask for one, and run gives it
    // only /dev/null to read from.
    EXPECT_EQ(run({"minisign", "-G", "-W", "-p", pub.string(), "-s", key.string()}), 0);
    // The whole .pub file is encoded, its comment line included, not just the key line.
    pubkey = base64(slurp(pub));
  }

  // The .minisig text of `file`.
  std::string sign(const fs::path& file, const std::string& comment, bool legacy = false) const {
    const auto sig = dir.path() / "out.minisig";
    // The text after -t becomes the trusted comment, which the signature covers as well. The
    // updater reads the release number from there.
    std::vector<std::string> args = {"minisign", "-S", "-s", (dir.path() / "k.key").string(), "-m", file.string(),
                                     "-x", sig.string(), "-t", comment};
    // Selects the older format, which signs the file itself rather than a hash of it.
    if (legacy) args.push_back("-l");
    EXPECT_EQ(run(args), 0);
    return slurp(sig);
  }
};

// One archive entry exactly as it is to be stored. The name is not tidied up, so tests can ask for
// "../escape" or for the same name twice.
struct Member {
  enum Kind { File, Dir, Symlink, Hardlink, Fifo };
  std::string name;
  std::string content;  // a file's bytes, a link's target
  Kind kind = File;
  int mode = 0644;
};

// Writes the entries from memory instead of packing a folder, because many of the wanted archives
// could not exist as files on disk. It returns void because ASSERT_EQ leaves the function with a
// plain return; that ends this helper only, not the calling test.
void write_targz(const fs::path& out, const std::vector<Member>& members) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.mode);
    switch (m.kind) {
      case Member::File:
        archive_entry_set_filetype(e, AE_IFREG);
        // The size has to be known before the header is written, as a tar header states it and the
        // reader relies on it to find the next entry.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        break;
      case Member::Dir:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case Member::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.content.c_str());
        break;
      case Member::Hardlink:
        // Tar stores a hard link as an entry that names an earlier one and carries no bytes of its
        // own, so no size is set here.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.content.c_str());
        break;
      case Member::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
    }
    archive_write_header(a, e);
    // For links, content is the target and already sits in the header; writing it as data as well
    // would be wrong.
    if (m.kind == Member::File) archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and flushes the gzip stream. The file is complete only
  // after this, so callers read it once the function has returned.
  archive_write_close(a);
  archive_write_free(a);
}

// A folder's contents: relative path → bytes, "->target" for links, "/" for folders.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = e.path().lexically_relative(root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as "/" and its target lost.
    if (e.is_symlink()) out[rel] = "->" + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "/";
    else out[rel] = slurp(e.path());
  }
  return out;
}

// The release that most tests publish. Names start with "./", as tar writes them when packing a
// folder, and should arrive without it. The relative link checks that links within the folder
// survive.
const std::vector<Member> kRelease = {
    {"./orvane", "new program", Member::File, 0755},
    {"./lib/", "", Member::Dir, 0755},
    {"./lib/libhelper.so.1", "helper", Member::File, 0644},
    {"./lib/libhelper.so", "libhelper.so.1", Member::Symlink, 0777},
    {"./README", "release 0.3.12", Member::File, 0644},
};

// The maker's web site: the manifest and one archive.
struct Site {
  LocalServer server;
  // The handlers run on the server's threads while a test changes the site, so both sides take
  // this lock around manifest, manifest_status and archive.
  std::mutex mu;
  std::string manifest;
  int manifest_status = 200;
  std::string archive;

  Site() {
    server.routes().Get("/download/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.status = manifest_status;
      res.set_content(manifest, "application/json");
    });
    server.routes().Get("/download/orvane.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.set_content(archive, "application/gzip");
    });
    // Comes after the routes and before any use of url(), since the port is chosen only at this
    // point and publish writes it into the manifest.
    server.start();
  }

  // Takes version, archive and signature separately, so a test can publish combinations that do
  // not belong together. The signature field holds the Base64 of the entire .minisig text.
  void publish(const std::string& version, const std::string& archive_bytes, const std::string& minisig) {
    nlohmann::json m = {{"version", version},
                        {"notes", "Fixes."},
                        {"pub_date", "2026-12-01T09:00:00Z"},
                        {"platforms",
                         {{std::string(current_platform()),
                           {{"url", server.url("/download/orvane.tar.gz")}, {"signature", base64(minisig)}}}}}};
    // Taken only once the JSON is ready, so manifest and archive are replaced in a single step.
    std::lock_guard lock(mu);
    manifest = m.dump();
    archive = archive_bytes;
  }

  // The release members as `version`, signed for it.
  void publish_release(const Keys& keys, const std::string& version) {
    TempDir work;
    const auto file = work.path() / "orvane.tar.gz";
    write_targz(file, kRelease);
    // Signs the version number along with the file. For "0.3.12" the trusted comment is
    // "version:0.3.12", which lets the updater tell a genuine archive of another release from the
    // one announced.
    publish(version, slurp(file), keys.sign(file, "version:" + version));
  }
};

// An installed program: its own folder under PREFIX/lib, so leftovers show.
struct Installed {
  TempDir prefix;
  // Built from prefix, and dir from lib, so the order of these three members matters.
  fs::path lib = prefix.path() / "lib";
  fs::path dir = lib / kInstallFolderName;

  Installed() {
    fs::create_directories(dir);
    spit(dir / "orvane", "old program");
    fs::permissions(dir / "orvane", fs::perms(0755));
    // No release contains this file. If it is gone after an update, the folder was replaced as a
    // whole and not merely written over.
    spit(dir / "notes.txt", "only in the old version");
  }
  // Lists the folder above the installation, where a half-finished or set-aside copy would show.
  // The order of a directory listing is unspecified, so comparing it with a list works because a
  // single entry is expected.
  std::vector<std::string> parent_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(lib)) out.push_back(e.path().filename().string());
    return out;
  }
};

// Settings under which an update to 0.3.12 succeeds: the running version is one step older, and
// plain HTTP is allowed because Site serves nothing else. Tests change single fields from here.
UpdaterSettings settings_for(const Site& site, const Installed& app, const std::string& pubkey) {
  return {.endpoint = site.server.url("/download/latest.json"),
          .pubkey = pubkey,
          .install_dir = app.dir,
          .current_version = "0.3.11",
          .executable = "orvane",
          .allow_loopback_http = true};
}

}  // namespace

// Each case starts from a fresh installation and changes one thing about archive, key or
// signature. Whatever the reason for a refusal, the installed folder must come out unchanged.
TEST(Updater, InstallsOnlyArchivesSignedForTheRelease) {
  Keys own, other;
  Site site;
  struct Case {
    const char* name;
    std::vector<Member> members = kRelease;
    bool legacy = false;
    bool other_key = false;
    // The comment may hold several fields separated by tabs, of which the version is one; the
    // cases with the bare "version:…" show that the others may be absent.
    std::string comment = "timestamp:1764579600\tversion:0.3.12";
    bool tamper_archive = false;
    std::string forged_comment;  // replaces the signed trusted comment
    bool trailing_slash = false;  // install folder given as "orvane-vault/"
    // Null stands for an update that must succeed; otherwise this is a piece of the expected error
    // text.
    const char* refusal = nullptr;
  } cases[] = {
      {.name = "prehashed signature"},
      {.name = "legacy signature", .legacy = true},
      {.name = "install folder with a trailing slash", .trailing_slash = true},
      {.name = "archive changed after signing", .tamper_archive = true, .refusal = "does not match"},
      {.name = "signed with another key", .other_key = true, .refusal = "another key"},
      {.name = "older release under a newer number", .comment = "version:0.3.10", .refusal = "not release 0.3.12"},
      {.name = "unsigned release number", .comment = "timestamp:1764579600", .refusal = "not release 0.3.12"},
      {.name = "trusted comment edited",
       .comment = "version:0.3.10",
       .forged_comment = "version:0.3.12",
       .refusal = "trusted comment does not verify"},
      {.name = "archive without the program",
       .members = {{"README", "no program"}},
       .refusal = "holds no program orvane"},
      {.name = "member outside the folder",
       .members = {{"orvane", "x", Member::File, 0755}, {"../escape", "x"}},
       .refusal = "outside its folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed app;
    const auto before = snapshot(app.dir);
    TempDir work;
    const auto archive = work.path() / "orvane.tar.gz";
    write_targz(archive, c.members);
    std::string minisig = (c.other_key ? other : own).sign(archive, c.comment, c.legacy);
    if (!c.forged_comment.empty()) {
      // The newline in the search text keeps it from matching inside "untrusted comment: " on the
      // first line. The search text is 18 characters long, so adding 18 lands on the first
      // character of the comment. Only the text up to the line's end is replaced and both
      // signatures stay as they were, so the forged comment no longer fits the second one.
      auto at = minisig.find("\ntrusted comment: ") + 18;
      minisig.replace(at, minisig.find('\n', at) - at, c.forged_comment);
    }
    std::string bytes = slurp(archive);
    // Flips a single bit in the middle. The length stays the same, so only the signature can
    // reveal the change.
    if (c.tamper_archive) bytes[bytes.size() / 2] ^= 0x01;
    site.publish("0.3.12", bytes, minisig);

    auto settings = settings_for(site, app, own.pubkey);
    // Appending an empty part adds a closing slash, after which filename() of the path is empty.
    // The check for the folder's own name has to cope with that.
    if (c.trailing_slash) settings.install_dir /= "";
    Updater updater(settings);
    // The check has to succeed in the bad cases too: it goes by the manifest, and the archive is
    // fetched and judged only by install.
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error().display();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "0.3.12");
    auto installed = updater.install(**found);

    // Stands before the branch because it applies to both outcomes: neither an installed nor a
    // refused update may leave a working copy next to the folder.
    EXPECT_EQ(app.parent_entries(), std::vector<std::string>{std::string(kInstallFolderName)})
        << "leftovers beside the install folder";
    if (!c.refusal) {
      ASSERT_TRUE(installed) << installed.error().display();
      // The whole folder is compared, so the missing notes.txt counts as much as the new files.
      EXPECT_EQ(snapshot(app.dir), (std::map<std::string, std::string>{{"orvane", "new program"},
                                                                        {"lib", "/"},
                                                                        {"lib/libhelper.so.1", "helper"},
                                                                        {"lib/libhelper.so", "->libhelper.so.1"},
                                                                        {"README", "release 0.3.12"}}));
      // The snapshot records no modes, so the execute bit, without which the program could not
      // start, is checked separately.
      EXPECT_EQ(fs::status(app.dir / "orvane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_NE(installed.error().display().find(c.refusal), std::string::npos) << installed.error().display();
      EXPECT_EQ(snapshot(app.dir), before);
    }
  }
}

// The release is valid and newer here, so the refusal can come only from the name of the install
// folder. "orvane-vault-old" shows that a name which merely begins like the right one is not
// enough.
TEST(Updater, ReplacesOnlyAFolderOfItsOwn) {
  Keys keys;
  Site site;
  site.publish_release(keys, "0.3.12");
  // Where a copy may run from that an update must not replace.
  for (const char* folder : {"bin", "backend", "orvane-vault-old"}) {
    SCOPED_TRACE(folder);
    Installed app;
    const fs::path shared = app.prefix.path() / folder;
    fs::create_directory(shared);
    spit(shared / "orvane", "old program");
    spit(shared / "other-tool", "not ours");
    // Taken over the entire prefix, so it covers the shared folder, the regular installation in
    // lib and anything that might be left between them.
    const auto before = snapshot(app.prefix.path());
    auto settings = settings_for(site, app, keys.pubkey);
    settings.install_dir = shared;
    Updater updater(settings);
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value());
    auto installed = updater.install(**found);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().display().find("cannot update itself: it runs from " + shared.string() +
                                               ", which is not a folder of its own"),
              std::string::npos)
        << installed.error().display();
    EXPECT_EQ(snapshot(app.prefix.path()), before);
  }
}

// The real install rules, into a fresh PREFIX whose bin folder holds other programs too.
TEST(Updater, UpdatesAnInstalledTreeAndKeepsWhatIsNotItsOwn) {
  TempDir prefix;
  const fs::path bin = prefix.path() / "bin";
  fs::create_directories(bin);
  spit(bin / "other-tool", "another program");
  fs::create_symlink("other-tool", bin / "other-link");
  // Runs the project's own install step instead of the hand-made Installed folder, so a change to
  // the layout that breaks updating is noticed here.
  ASSERT_EQ(run({ORVANE_CMAKE, "--install", ORVANE_BUILD_DIR, "--prefix", prefix.path().string()}), 0);

  const fs::path app_dir = prefix.path() / "lib" / kInstallFolderName;
  // The command line and the executables it hands over to, side by side.
  for (const char* exe : {"orvane", "orvane-window", "orvane-serve"}) {
    ASSERT_TRUE(fs::is_regular_file(app_dir / exe)) << exe;
    // stripped: no debug section is named in it
    EXPECT_EQ(slurp(app_dir / exe).find(".debug_"), std::string::npos) << exe;
  }
  // canonical follows links to the end, so equal results mean that the command in bin is a link to
  // the program in the app's folder and not a second copy, which an update would leave old.
  EXPECT_EQ(fs::canonical(bin / "orvane"), fs::canonical(app_dir / "orvane")) << "PREFIX/bin/orvane leads to the app";
  const std::string entry = slurp(prefix.path() / "share/applications/com.orvane.vault.desktop");
  EXPECT_NE(entry.find("Exec=" + (bin / "orvane").string()), std::string::npos) << entry;
  // All but PREFIX/lib, which holds only the app's folder.
  auto outside_app = [&] { return std::pair(snapshot(bin), snapshot(prefix.path() / "share")); };
  // Taken after the installation, so it includes the link in bin and the desktop entry. The update
  // has to leave these alone along with the foreign tool and its link.
  const auto before = outside_app();

  Keys keys;
  Site site;
  site.publish_release(keys, "0.3.12");
  Updater updater({.endpoint = site.server.url("/download/latest.json"),
                   .pubkey = keys.pubkey,
                   .install_dir = app_dir,
                   .current_version = "0.3.11",
                   .executable = "orvane",
                   .allow_loopback_http = true});
  auto found = updater.check();
  ASSERT_TRUE(found && found->has_value());
  auto installed = updater.install(**found);
  ASSERT_TRUE(installed) << installed.error().display();

  EXPECT_EQ(outside_app(), before) << "only the app's folder changes";
  // The link in bin was not touched, yet it now gives the new bytes: it names a path, and the
  // folder at that path has been replaced.
  EXPECT_EQ(slurp(bin / "orvane"), "new program");
  EXPECT_EQ(slurp(app_dir / "README"), "release 0.3.12");
  std::vector<std::string> lib;
  for (const auto& e : fs::directory_iterator(prefix.path() / "lib")) lib.push_back(e.path().filename().string());
  EXPECT_EQ(lib, std::vector<std::string>{std::string(kInstallFolderName)});
}

// The rule is tested at both doors: check must not offer a version that is not newer, and install
// must refuse it even when called without a preceding offer.
TEST(Updater, OffersAndInstallsOnlyNewerVersions) {
  Keys keys;
  Site site;
  Installed app;
  const auto before = snapshot(app.dir);
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {
      {"0.3.12", true},  {"0.4.0-beta.1", true}, {"1.0.0", true},         {"0.3.11", false},
      {"0.3.10", false}, {"0.3.11-rc.1", false}, {"0.3.11+build.7", false}, {"0.2.99", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    site.publish_release(keys, c.version);
    Updater updater(settings_for(site, app, keys.pubkey));
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_EQ(found->has_value(), c.offered);
    // Offered versions are not installed in this test, so the folder still matches the first
    // snapshot in every later round.
    if (c.offered) continue;

    // Even a properly signed archive of that version is not installed when asked directly.
    nlohmann::json m = nlohmann::json::parse(site.manifest)["platforms"][std::string(current_platform())];
    auto installed = updater.install({c.version, "", "", m["url"], m["signature"]});
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().display().find("is not newer than the running version 0.3.11"), std::string::npos)
        << installed.error().display();
    EXPECT_EQ(snapshot(app.dir), before);
  }
}

TEST(Updater, ReportsWhyACheckFailed) {
  Keys keys;
  Site site;
  Installed app;
  // Started and stopped again just to obtain a port on which nothing listens any more, so the
  // connection is refused at once.
  LocalServer closed;
  closed.start();
  const std::string gone = closed.url("/download/latest.json");
  closed.stop();
  const std::string platform(current_platform());

  struct Case {
    const char* name;
    // Spoils one setting; empty where the manifest or the status is at fault.
    std::function<void(UpdaterSettings&)> setup;
    std::string manifest;
    int status = 200;
    // A fragment, because the rest may depend on the system or the platform, as with the cause
    // after "Network error: ".
    const char* text;
  } cases[] = {
      {"server unreachable", [&](UpdaterSettings& s) { s.endpoint = gone; }, "{}", 200, "Network error: "},
      {"manifest missing", {}, "not here", 404, "Update server API error (404): not here"},
      {"manifest not JSON", {}, "<html>", 200, "not a JSON object"},
      {"version not semantic", {}, R"({"version":"v0.4","platforms":{}})", 200, "not a semantic version"},
      {"no build for this platform",
       {},
       R"({"version":"0.4.0","platforms":{"other-arch":{"url":"https://a/b","signature":"c"}}})",
       200,
       "has no build for "},
      {"archive over plain http",
       {},
       R"({"version":"0.4.0","platforms":{")" + platform + R"(":{"url":"http://updates.example/a.tar.gz","signature":"c"}}})",
       200,
       "HTTPS only"},
      {"plain http endpoint outside tests",
       [](UpdaterSettings& s) { s.allow_loopback_http = false; },
       "{}",
       200,
       "HTTPS only"},
      {"no signing key configured", [](UpdaterSettings& s) { s.pubkey.clear(); }, "{}", 200,
       "No update signing key is configured"},
      {"signing key damaged", [](UpdaterSettings& s) { s.pubkey = base64("untrusted comment: x\nRWQ=\n"); }, "{}",
       200, "not a minisign public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(site.mu);
      site.manifest = c.manifest;
      site.manifest_status = c.status;
    }
    // Starts from working settings in every round, so that a case cannot inherit the damage of an
    // earlier one.
    auto s = settings_for(site, app, keys.pubkey);
    if (c.setup) c.setup(s);
    auto found = Updater(s).check();
    ASSERT_FALSE(found);
    EXPECT_NE(found.error().display().find(c.text), std::string::npos) << found.error().display();
  }
}

TEST(Version, FollowsSemanticVersionPrecedence) {
  // Each entry has to rank below the next. "beta.2" before "beta.11" and 2.0.0 before 10.0.0
  // demand a comparison as numbers, "alpha.1" before "alpha.beta" puts numbers below words, and
  // "rc.1" before 1.0.0 puts a pre-release below its release.
  const char* ascending[] = {"0.3.9",         "0.3.11",       "0.4.0",       "1.0.0-alpha", "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",         "1.0.1",        "1.1.0",       "2.0.0",       "10.0.0"};
  // Comparing neighbours is enough, since an order carries over from pair to pair. The bound i + 1
  // keeps the second index inside the array.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = Version::parse(ascending[i]), b = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(*Version::parse("1.2.3+build.5"), *Version::parse("1.2.3"));
  // Refused are missing or extra numbers, leading zeros, empty parts, and any prefix or space. The
  // twenty nines exceed 64 bits and have to fail rather than wrap round to a small number.
  for (const char* bad : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-01", "v1.0.0", "1.0.0-", "1.0.0+", "1.0.0-a..b",
                          "1.x.0", "99999999999999999999.0.0", " 1.0.0"})
    EXPECT_FALSE(Version::parse(bad)) << '"' << bad << '"';
}

TEST(UnpackArchive, KeepsEveryMemberInsideTheFolder) {
  TempDir outer;
  // The place that "../escape" reaches from outer/dest. It lies within the temporary folder, so
  // even an unpacking that went wrong would stay inside the test's own area.
  const fs::path escape = outer.path() / "escape";
  struct Case {
    const char* name;
    // The hardest rows chain links. With x/d pointing to "..", the target "x/d/.." of y reads as
    // plain "x", but really x/d is the destination itself and the ".." after it is the folder
    // above. Targets must therefore be judged through the links already unpacked. A hard link to
    // such a link would keep it alive under a second name after y is replaced, so hard links may
    // name only regular files.
    std::vector<Member> members;
    std::uint64_t max_bytes = 1 << 20;
    const char* refusal = nullptr;
    std::uint64_t max_entries = 100;
  } cases[] = {
      {"absolute name", {{escape.string(), "x"}}, 1 << 20, "outside its folder"},
      {"parent folder", {{"../escape", "x"}}, 1 << 20, "outside its folder"},
      {"parent inside the name", {{"a/../../escape", "x"}}, 1 << 20, "outside its folder"},
      {"link to the parent", {{"up", "..", Member::Symlink}}, 1 << 20, "link that leads outside"},
      {"link deeper up", {{"lib/", "", Member::Dir}, {"lib/up", "../../x", Member::Symlink}}, 1 << 20,
       "link that leads outside"},
      {"absolute link", {{"etc", "/etc", Member::Symlink}}, 1 << 20, "link that leads outside"},
      {"link through another link",
       {{"x/", "", Member::Dir}, {"x/d", "..", Member::Symlink}, {"y", "x/d/..", Member::Symlink}},
       1 << 20,
       "leads outside its folder: y"},
      {"hard link outside", {{"h", "../escape", Member::Hardlink}}, 1 << 20, "link that leads outside"},
      {"hard link to an escaping link, the link then replaced",
       {{"x/", "", Member::Dir},
        {"x/d", "..", Member::Symlink},
        {"y", "x/d/..", Member::Symlink},
        {"h", "y", Member::Hardlink},
        {"y", "plain"}},
       1 << 20,
       "hard link to something other than a file: h"},
      {"hard link to a link", {{"l", "tool", Member::Symlink}, {"h", "l", Member::Hardlink}}, 1 << 20,
       "hard link to something other than a file: h"},
      {"hard link to a folder", {{"d/", "", Member::Dir}, {"h", "d", Member::Hardlink}}, 1 << 20,
       "hard link to something other than a file: h"},
      {"hard link ahead of its file", {{"h", "f", Member::Hardlink}, {"f", "x"}}, 1 << 20,
       "hard link to something other than a file: h"},
      {"name given twice", {{"a", "1"}, {"./a", "2"}}, 1 << 20, "holds a twice"},
      {"more entries than allowed", {{"a", ""}, {"b", ""}, {"c", ""}}, 1 << 20, "holds more than 2 entries", 2},
      {"named pipe", {{"pipe", "", Member::Fifo}}, 1 << 20, "special file"},
      {"more than allowed", {{"big", std::string(5000, 'x')}}, 4096, "unpacks to more than 4096 bytes"},
      {"well-formed",
       {{".", "", Member::Dir, 0755},
        {"./bin/tool", "tool", Member::File, 04755},
        {"bin/same", "bin/tool", Member::Hardlink},
        {"bin/link", "./tool", Member::Symlink}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto archive = outer.path() / "a.tar.gz";
    const auto dest = outer.path() / "dest";
    // Each case needs an empty destination, or files of the case before would count as names given
    // twice.
    fs::remove_all(dest);
    fs::create_directory(dest);
    write_targz(archive, c.members);
    auto r = unpack_archive(archive, dest, c.max_bytes, c.max_entries);
    // Checked before the result is looked at, since a refusal that comes after the file was
    // written would be too late. symlink_status does not follow links, so a dangling link would be
    // noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(escape)));
    // Where "../../x" leads from dest/lib: up to dest, up to outer, then x.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outer.path() / "x")));
    if (c.refusal) {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().display().find(c.refusal), std::string::npos) << r.error().display();
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    // The archive has no entry for bin itself, so this also shows that missing parent folders are
    // made. The hard link was stored without bytes and has to read like the file it names.
    EXPECT_EQ(slurp(dest / "bin/same"), "tool");
    EXPECT_EQ(fs::read_symlink(dest / "bin/link"), "./tool");
    auto perms = fs::status(dest / "bin/tool").permissions();
    EXPECT_EQ(perms & fs::perms::owner_exec, fs::perms::owner_exec);
    // The entry is stored with mode 04755. The execute bit has to survive and the set-user-ID bit
    // must not, or an archive could install a program that runs with its owner's rights.
    EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);
  }
}

TEST(Updater, RestartStartsTheProgramFromItsInstalledPath) {
  ASSERT_FALSE(platform::installed_executable().empty());
  // A successful exec replaces the calling process, so it has to happen in a child for the test
  // run to go on.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // This test program again, running no test: exit status 0 only when it started.
    (void)exec_installed({"--gtest_filter=-*"});
    // Reached only when the exec failed. _exit skips the exit handlers and buffers copied from the
    // parent, and 97 cannot be mistaken for the 0 of a started program.
    _exit(97);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// Sends one command as the page would and waits for its reply, so the test below reads as a
// sequence. The future is taken before the call because the reply may arrive during it.
bridge::Reply call(const bridge::Bridge& b, const std::string& name, nlohmann::json args) {
  std::promise<bridge::Reply> p;
  auto f = p.get_future();
  b.call(bridge::Caller{"main", true}, name, std::move(args), [&p](bridge::Reply r) { p.set_value(std::move(r)); });
  return f.get();
}

}  // namespace

TEST(UpdaterFacility, InstallsTheReleaseOfTheLatestCheck) {
  Keys keys;
  Site site;
  Installed app;
  site.publish_release(keys, "0.3.12");

  bridge::CommandTable table;
  bridge::Bridge b(table, AppHandle{});
  shell::add_updater_facilities(b, settings_for(site, app, keys.pubkey));

  // Two checks of the same release must give different rids. The second makes the first one
  // invalid, so the page can install only what it was told last.
  auto first = call(b, "plugin:updater|check", nullptr);
  ASSERT_TRUE(first.ok) << first.value.dump();
  auto second = call(b, "plugin:updater|check", nullptr);
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value["version"], "0.3.12");
  EXPECT_EQ(second.value["currentVersion"], "0.3.11");
  EXPECT_EQ(second.value["date"], "2026-12-01T09:00:00Z");
  EXPECT_EQ(second.value["body"], "Fixes.");
  ASSERT_TRUE(second.value["rid"].is_number());
  EXPECT_NE(first.value["rid"], second.value["rid"]);

  struct Case {
    const char* name;
    nlohmann::json args;
    const char* refusal;
  } refused[] = {
      {"no rid", nlohmann::json::object(), "needs the rid"},
      {"rid of an earlier check", {{"rid", first.value["rid"]}}, "no longer current"},
      {"unknown rid", {{"rid", 999}}, "no longer current"},
  };
  for (const auto& c : refused) {
    auto r = call(b, "plugin:updater|download_and_install", c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.value.get<std::string>().find(c.refusal), std::string::npos) << c.name << ": " << r.value;
  }
  // None of the refused calls may have touched the program, which the loop over the replies alone
  // would not show.
  EXPECT_EQ(slurp(app.dir / "orvane"), "old program");

  auto done = call(b, "plugin:updater|download_and_install", {{"rid", second.value["rid"]}});
  ASSERT_TRUE(done.ok) << done.value.dump();
  EXPECT_TRUE(done.value.is_null());
  EXPECT_EQ(slurp(app.dir / "orvane"), "new program");
  // The rid was valid a moment ago and is used up by the successful installation, so a repeated
  // click cannot start a second one.
  auto again = call(b, "plugin:updater|download_and_install", {{"rid", second.value["rid"]}});
  EXPECT_FALSE(again.ok) << "installed once is enough";

  // Publishes the version that the settings name as the running one. Nothing newer is a normal
  // answer, a success with null, and not an error.
  site.publish_release(keys, "0.3.11");
  auto latest = call(b, "plugin:updater|check", nullptr);
  ASSERT_TRUE(latest.ok);
  EXPECT_TRUE(latest.value.is_null());

  {
    std::lock_guard lock(site.mu);
    site.manifest_status = 500;
  }
  auto failed = call(b, "plugin:updater|check", nullptr);
  ASSERT_FALSE(failed.ok);
  // The body is still the manifest published before, because only the status changed. The error
  // repeats it, and reaches the page as plain text.
  EXPECT_EQ(failed.value, "Update server API error (500): " + site.manifest);
}
