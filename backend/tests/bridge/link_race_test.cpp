// The page's calls while another thread swaps a link in and out of a path
// the call names: the vault root, a folder of a person, a folder below a
// `--grant` folder. Whatever the swap hits, what a call checked is what it
// works on: a stand-in home holding canary files is compared with what it
// was after every round, and nothing of it is read into the vault, a copy or
// an upload. No round expects a given outcome; the rounds are many so that
// the swaps land between check and use.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "lib.hpp"
#include "modules/transcription/audio_fixture.hpp"
#include "modules/vault/grants.hpp"
#include "net/fake_peer.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::EnvVar;
using test_support::FakePeer;
using test_support::put_file;
using test_support::read_file;
using test_support::TempDir;
using test_support::tree_snapshot;
using test_support::write_file;

// Whether any file below `dir` holds `text`.
bool holds(const fs::path& dir, std::string_view text) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && read_file(it->path()).find(text) != std::string::npos) return true;
  return false;
}

// Swaps two names (renameat2 RENAME_EXCHANGE) over and over until stopped:
// each swap puts at `a` what was at `b`, in one step.
class Swapper {
 public:
  Swapper(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        std::this_thread::yield();
      }
    });
  }
  ~Swapper() { stop(); }
  // Stops swapping and leaves at `a` what was there first.
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    if (swaps_ % 2 == 1) ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
  }
  long swaps() const { return swaps_; }

 private:
  fs::path a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

struct Answer {
  bool ok = false;
  json value;
};

// The window's bridge on a vault, with a granted folder as `serve --grant`
// has it, and a home holding secrets.
struct Race : ::testing::Test {
  TempDir t;
  fs::path home = t / "home", vault = t / "vault", grant = t / "grant", saves = t / "saves", tmp = t / "tmp";
  FakePeer groq;
  EnvVar home_var{"HOME", home.string()}, tmp_var{"TMPDIR", tmp.string()},
      data_var{"XDG_DATA_HOME", (t / "data").string()}, config_var{"XDG_CONFIG_HOME", (t / "config").string()},
      groq_var{"ORVANE_GROQ_API_BASE", groq.base()};
  AppHandle app = make_app_handle();
  std::unique_ptr<bridge::Bridge> bridge;
  std::map<std::string, std::string> before;

  void SetUp() override {
    groq.reply_with({.body = R"({"text":"gehoord","segments":[]})"});
    put_file(home / ".ssh" / "id_rsa", "PRIVATE KEY");
    put_file(home / ".ssh" / "letter.txt", "PRIVATE LETTER");
    put_file(home / ".bashrc", "BASHRC");
    put_file(home / "Jan" / "note.md", "HOME NOTE");
    put_file(home / "away" / "Jan" / "note.md", "AWAY NOTE");
    put_file(home / "secret" / "note.txt", "SECRET NOTE");
    test_support::tone(home / "secret" / "talk.wav", 2.0);
    put_file(grant / "docs" / "letter.txt", "LETTER");
    put_file(vault / "Jan" / "Lab" / "first.txt", "FIRST");
    test_support::tone(vault / "Jan" / "Lab" / "talk.wav", 1.0);
    fs::create_directories(saves);
    fs::create_directories(tmp);
    app.state().default_vault = vault;
    modules::vault::serve_page(app);
    modules::vault::grant_folder(app, grant);
    bridge = std::make_unique<bridge::Bridge>(command_table(), app);
    before = tree_snapshot(home);
  }

  Answer call(const std::string& name, const json& args) {
    std::promise<bridge::Reply> p;
    auto f = p.get_future();
    bridge->call(bridge::Caller{"main", true}, name, args, [&p](bridge::Reply r) { p.set_value(std::move(r)); });
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, "no answer"};
    auto r = f.get();
    return {r.ok, json::parse(bridge::reply_text(bridge::Reply(r)))};
  }

  // Nothing of the home changed, and nothing of it was answered.
  void home_untouched(const Answer& a) {
    EXPECT_EQ(tree_snapshot(home), before);
    for (const char* leaked : {"PRIVATE", "SECRET", "AWAY", "HOME NOTE", "BASHRC"})
      EXPECT_EQ(a.value.dump().find(leaked), std::string::npos) << a.value.dump();
  }
};

// The vault named by a link that is swapped with one to the home folder and
// with one to a vault-like folder of it nobody chose.
TEST_F(Race, AVaultRootLinkSwappedOutOfTheVault) {
  const fs::path link = t / "current", to_home = t / "to_home", to_away = t / "to_away";
  fs::create_directory_symlink(vault, link);
  fs::create_directory_symlink(home, to_home);
  fs::create_directory_symlink(home / "away", to_away);
  const json vault_path = link.string();
  long done = 0, uploaded = 0;
  for (const fs::path& other : {to_home, to_away}) {
    Swapper swap(link, other);
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
      put_file(vault / "Jan" / "Lab" / "note.md", "VAULT NOTE");
      put_file(grant / "docs" / ("up" + std::to_string(round) + ".txt"), "UPLOAD");
      auto up = call("upload_specialty_file",
                     {{"patient", "Jan"},
                      {"specialtyName", "Lab"},
                      {"sourcePath", (grant / "docs" / ("up" + std::to_string(round) + ".txt")).string()},
                      {"vaultPath", vault_path}});
      home_untouched(up);
      auto del = call("delete_patient", {{"patient", "Jan"}, {"vaultPath", vault_path}});
      home_untouched(del);
      done += del.ok;
      uploaded += up.ok;
    }
    swap.stop();
  }
  // Unswapped, the link is a vault of the page like the one it names.
  put_file(vault / "Jan" / "note.md", "VAULT NOTE");
  EXPECT_TRUE(call("delete_patient", {{"patient", "Jan"}, {"vaultPath", vault_path}}).ok);
  EXPECT_FALSE(fs::exists(vault / "Jan"));
  std::fprintf(stderr, "deleted %ld uploaded %ld\n", done, uploaded);
}

// The person's folder itself swapped with a link to a folder of the home of
// the same name, while the person is deleted or renamed.
TEST_F(Race, APersonSwappedWithALinkOutOfTheVault) {
  const fs::path jan = vault / "Jan", out = vault / "Jan.out", jon = vault / "Jon";
  long deleted = 0, renamed = 0;
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    for (const fs::path& p : {jan, out, jon}) fs::remove_all(p);
    put_file(jan / "Lab" / "note.md", "VAULT NOTE");
    fs::create_directory_symlink(home / "Jan", out);
    Swapper swap(jan, out);
    auto a = round % 2 ? call("delete_patient", {{"patient", "Jan"}})
                       : call("rename_patient", {{"oldName", "Jan"}, {"newName", "Jon"}});
    swap.stop();
    home_untouched(a);
    (round % 2 ? deleted : renamed) += a.ok;
  }
  std::fprintf(stderr, "deleted %ld renamed %ld\n", deleted, renamed);
}

// A person's folder swapped with a link to a folder of the home holding a
// recording and a note under the same names.
TEST_F(Race, APersonsFolderSwappedWithALinkOutOfTheVault) {
  const fs::path lab = vault / "Jan" / "Lab", out = vault / "Jan" / "Lab.out";
  fs::create_directory_symlink(home / "secret", out);
  // The folder itself, wherever the swaps put it.
  const int lab_fd = ::open(lab.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lab_fd, 0);
  const std::string ours = read_file(lab / "talk.wav"), theirs = read_file(home / "secret" / "talk.wav");
  ASSERT_NE(ours, theirs);
  put_file(saves / "picked.txt", "PICKED");
  modules::vault::grant_picked_file(app, saves / "picked.txt");
  Swapper swap(lab, out);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    const std::string copy = "copy" + std::to_string(round) + ".wav";
    modules::vault::grant_save_target(app, saves / copy);
    auto c = call("copy_audio_to", {{"sourcePath", (lab / "talk.wav").string()}, {"destPath", (saves / copy).string()}});
    home_untouched(c);
    if (fs::exists(saves / copy)) EXPECT_NE(read_file(saves / copy), theirs);
    const int note = ::openat(lab_fd, "note.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(note, 0);
    ::close(note);
    home_untouched(call("delete_specialty_file", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"filename", "note.txt"}}));
    home_untouched(call("upload_specialty_file",
                        {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"sourcePath", (saves / "picked.txt").string()}}));
    if (round % 10 == 0)
      home_untouched(call("transcribe_audio", {{"provider", "groq"},
                                               {"model", "whisper"},
                                               {"apiKey", "gsk"},
                                               {"maxFileSizeMb", 15},
                                               {"filePath", (lab / "talk.wav").string()}}));
  }
  swap.stop();
  ::close(lab_fd);
  for (const auto& r : groq.requests()) EXPECT_EQ(r.body.find(theirs), std::string::npos);
  EXPECT_FALSE(holds(vault, "SECRET"));
  // Unswapped, the folder's recording is copied and transcribed.
  modules::vault::grant_save_target(app, saves / "last.wav");
  EXPECT_TRUE(call("copy_audio_to", {{"sourcePath", (lab / "talk.wav").string()}, {"destPath", (saves / "last.wav").string()}}).ok);
  EXPECT_EQ(read_file(saves / "last.wav"), ours);
  const std::size_t sent = groq.requests().size();
  EXPECT_TRUE(call("transcribe_audio", {{"provider", "groq"},
                                        {"model", "whisper"},
                                        {"apiKey", "gsk"},
                                        {"maxFileSizeMb", 15},
                                        {"filePath", (lab / "talk.wav").string()}})
                  .ok);
  ASSERT_EQ(groq.requests().size(), sent + 1);
  EXPECT_NE(groq.requests().back().body.find(ours), std::string::npos);
}

// A folder below the granted folder swapped with a link to ~/.ssh, which
// holds a file of the same name.
TEST_F(Race, AGrantedFoldersSubFolderSwappedWithALinkToTheKeys) {
  const fs::path docs = grant / "docs", out = grant / "docs.out";
  fs::create_directories(vault / "Jan" / "Post");
  long uploaded = 0, read_ok = 0;
  fs::create_directory_symlink(home / ".ssh", out);
  Swapper swap(docs, out);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    auto up = call("upload_specialty_file",
                   {{"patient", "Jan"}, {"specialtyName", "Post"}, {"sourcePath", (docs / "letter.txt").string()}});
    home_untouched(up);
    auto read = call("read_export_file", {{"path", (docs / "letter.txt").string()}});
    home_untouched(read);
    if (read.ok) EXPECT_EQ(read.value, "LETTER");
    uploaded += up.ok;
    read_ok += read.ok;
  }
  std::fprintf(stderr, "uploaded %ld read %ld\n", uploaded, read_ok);
  swap.stop();
  EXPECT_FALSE(holds(vault, "PRIVATE"));
  auto up = call("upload_specialty_file",
                 {{"patient", "Jan"}, {"specialtyName", "Post"}, {"sourcePath", (docs / "letter.txt").string()}});
  EXPECT_TRUE(up.ok) << up.value.dump();
}

}  // namespace
}  // namespace orvane
