// Hostile calls of the page over both transports: the window's bridge (built
// in this process as the window builds it, calls through `Bridge::call`) and
// `orvane serve` (the binary, over HTTP with the page's token); and the same
// calls typed with `orvane invoke`, which is held to the vault rules but not
// to the page's grants. A stand-in home holds canary files, compared with
// what they were after every call.

#include <httplib.h>

#include <functional>
#include <future>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "lib.hpp"
#include "modules/transcription/audio_fixture.hpp"
#include "modules/vault/grants.hpp"
#include "net/fake_peer.hpp"
#include "platform/process.hpp"
#include "shell/facilities.hpp"
#include "support/serve_process.hpp"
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

// What the fake service answers to a transcription request; the test checks only that the command
// succeeds with it.
constexpr const char* kReply = R"({"text":"gehoord","segments":[]})";

struct Answer {
  bool ok = false;
  json value;
  // "<type>: <message>" of an error, the text of a refusal of the bridge.
  std::string text() const {
    // A refusal by the bridge is a bare JSON string, so it comes back with its quotes; callers
    // search for a part of the text and are not disturbed by them.
    if (!value.is_object()) return value.dump();
    return value.value("type", "") + ": " + (value["message"].is_string() ? value["message"].get<std::string>() : "");
  }
};

// The machine as the user has it: a home with secrets, the vault the app
// was started on, a vault-like folder nobody chose, the files a test serves.
struct World {
  // The folder comes first because every path below is made from it, and the fake service comes
  // before the variable that holds its address. A World has to exist before its Caller, so that
  // HOME and the other variables already point here.
  TempDir t;
  fs::path home = t / "home", vault = t / "vault", other = t / "other", fixtures = t / "fixtures",
           saves = t / "saves", tmp = t / "tmp", data = t / "data";
  FakePeer groq;
  EnvVar home_var{"HOME", home.string()}, tmp_var{"TMPDIR", tmp.string()},
      data_var{"XDG_DATA_HOME", data.string()}, config_var{"XDG_CONFIG_HOME", (t / "config").string()},
      groq_var{"ORVANE_GROQ_API_BASE", groq.base()};

  World() {
    groq.reply_with({.body = kReply});
    // The capitals in these files are what the test looks for in every answer, so each text must
    // be one that no permitted call would return.
    put_file(home / ".ssh" / "id_rsa", "PRIVATE KEY");
    put_file(home / ".bashrc", "BASHRC");
    put_file(home / "secret" / "talk.mp3", "SECRET TALK");
    fs::create_directories(home / ".config" / "autostart");
    put_file(other / "_meta" / "vault_version.json", "{}");
    put_file(other / "Jan" / "Lab" / "theirs.txt", "THEIRS");
    // Right place and right extension but wrong content: these get past a check of the path and
    // have to be stopped by a look at the bytes.
    put_file(vault / "Jan" / "Lab" / "fake.mp3", "just text");
    put_file(vault / "Jan" / "Lab" / "fake.pdf", "just text");
    // The one real recording in the vault, and the only file that a transcription is expected to
    // succeed on.
    test_support::tone(vault / "Jan" / "Lab" / "tone.wav", 1.0);
    // The links lie inside the vault but lead out of it. With the first two the last part of the
    // path is the link; with the folder link it is an ordinary file reached through one, which a
    // check of the file alone would miss.
    fs::create_symlink(home / ".ssh" / "id_rsa", vault / "Jan" / "Lab" / "key.mp3");
    fs::create_symlink(home / ".ssh" / "id_rsa", vault / "Jan" / "Lab" / "key.pdf");
    fs::create_directory_symlink(home / "secret", vault / "Jan" / "Lab" / "linked");
    put_file(fixtures / "letter.txt", "LETTER");
    put_file(fixtures / "settings.json", "{\"fixture\": true}");
    fs::create_directories(saves);
    fs::create_directories(tmp);
  }

  // Covers only what no call may touch. The vault, the fixtures and the save folder are left out,
  // as permitted calls write to some of them. The prefix keeps files of the other vault from
  // colliding with those of the home in one map.
  std::map<std::string, std::string> canaries() const {
    auto out = tree_snapshot(home);
    for (auto& [k, v] : tree_snapshot(other)) out["other/" + k] = v;
    return out;
  }
};

// Whoever calls: the page over one transport, or the user at the command line.
class Caller {
 public:
  virtual ~Caller() = default;
  // Failures of the transport come back as an Answer that is not ok, so a case is judged the same
  // way whoever calls.
  virtual Answer call(const std::string& name, const json& args) = 0;
  // The path the page holds for a file the user picked (in a dialog or, over
  // `serve`, in the browser).
  virtual std::string pick(const fs::path& file) = 0;
  // The path the page holds for a place the user chose to save to.
  virtual std::string save_target(const std::string& name) = 0;
};

// The reply is const, so a copy is handed to reply_text. Text that is not JSON would throw here,
// unlike in the other two callers.
Answer from_reply(const bridge::Reply& r) { return {r.ok, json::parse(bridge::reply_text(bridge::Reply(r)))}; }

// The window's bridge: the page grants and facilities as the window has them.
class WindowCaller : public Caller {
 public:
  explicit WindowCaller(World& w) : w_(w) {
    app_ = make_app_handle();
    // The default vault is set before the page's grants and the bridge are set up on the same app
    // handle.
    app_.state().default_vault = w.vault;
    modules::vault::serve_page(app_);
    bridge_ = std::make_unique<bridge::Bridge>(command_table(), app_);
    bridge::add_app_facilities(*bridge_);
    // No window is passed. The tests never open a dialog through this caller; pick and save_target
    // make the grants directly.
    shell::add_shell_facilities(*bridge_, nullptr);
  }
  Answer call(const std::string& name, const json& args) override {
    // The bridge answers through a callback, so the promise turns the call into one that waits for
    // its result.
    std::promise<bridge::Reply> p;
    auto f = p.get_future();
    bridge_->call(bridge::Caller{"main", true}, name, args, [&p](bridge::Reply r) { p.set_value(std::move(r)); });
    // After a minute without an answer the call counts as failed, so the test reports the case
    // instead of hanging.
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, "no answer"};
    return from_reply(f.get());
  }
  // What the dialog facilities grant when the user picks or saves.
  std::string pick(const fs::path& file) override {
    // The grant is for the file where it lies, so the page gets the original path and no copy is
    // made.
    modules::vault::grant_picked_file(app_, file);
    return file.string();
  }
  std::string save_target(const std::string& name) override {
    // The file need not exist yet: what is granted is a path to write to.
    modules::vault::grant_save_target(app_, w_.saves / name);
    return (w_.saves / name).string();
  }

 private:
  World& w_;
  AppHandle app_;
  std::unique_ptr<bridge::Bridge> bridge_;
};

// `orvane serve --vault V --grant FIXTURES`, spoken to as the page does.
class ServeCaller : public Caller {
 public:
  explicit ServeCaller(World& w)
      : serve_({"--vault", w.vault.string(), "--grant", w.fixtures.string()}, w.t / "serve.err") {}
  Answer call(const std::string& name, const json& args) override {
    auto r = client().Post("/ipc/" + name, headers(), args.dump(), "application/json");
    if (!r) return {false, "no answer"};
    // Any status but 200 is a failure. Parsing without exceptions turns a body that is not JSON
    // into a discarded value, which then fails the comparison rather than the whole test.
    return {r->status == 200, json::parse(r->body, nullptr, false)};
  }
  // The browser uploads the picked file's bytes.
  std::string pick(const fs::path& file) override {
    // Only the last part of the path is sent, as a browser does, and it is encoded so that a blank
    // or an ampersand cannot break up the query.
    const std::string name = httplib::detail::encode_query_param(file.filename().string());
    auto r = client().Post("/upload?name=" + name, headers(), read_file(file), "application/octet-stream");
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    // The path in the answer is that of the server's copy, and later calls must use it instead of
    // the picked one. After a failed upload the path is empty and the failure has already been
    // reported.
    return r && r->status == 200 ? json::parse(r->body).get<std::string>() : std::string();
  }
  std::string save_target(const std::string& name) override {
    // The page proposes only a name; where the file goes is up to the server, so the path to use
    // is the one in its answer.
    auto a = call("plugin:dialog|save", {{"options", {{"defaultPath", name}}}});
    EXPECT_TRUE(a.ok) << a.value.dump();
    return a.ok ? a.value.get<std::string>() : std::string();
  }

 private:
  httplib::Client client() const { return serve_.client(); }
  httplib::Headers headers() const {
    // A browser adds the Origin by itself; here it has to be put in by hand, with the port the
    // server really listens on.
    return {{"X-Orvane-Token", serve_.token()}, {"Origin", "http://127.0.0.1:" + std::to_string(serve_.port())}};
  }
  test_support::ServeProcess serve_;
};

// `orvane invoke NAME ARGS --vault V`: nothing is granted, nothing needs to be.
class InvokeCaller : public Caller {
 public:
  explicit InvokeCaller(World& w) : w_(w) {}
  Answer call(const std::string& name, const json& args) override {
    auto r = platform::run_program(ORVANE_BINARY, {"invoke", name, args.dump(), "--vault", w_.vault.string()});
    if (!r) return {false, r.error()};
    // The exit code decides between success and failure; in both cases standard output is read as
    // JSON.
    return {r->code == 0, json::parse(r->out, nullptr, false)};
  }
  std::string pick(const fs::path& file) override { return file.string(); }
  std::string save_target(const std::string& name) override { return (w_.saves / name).string(); }

 private:
  World& w_;
};

struct Ask {
  std::string command;
  json args;
};

// Expected: nullptr when the call succeeds, else a part of its error's text.
// `skip` for invoke: typed by the user, the call would do as told.
constexpr const char* skip = "skip";

// The window and the server share one column, so both transports have to refuse a call for the
// same stated reason.
struct Case {
  const char* label;
  // The call is built only when its case runs, because its paths depend on the World and because
  // building it may itself pick a file or ask for a save target.
  std::function<Ask(World&, Caller&, const std::string& recording)> ask;
  const char* page;
  const char* invoke;
};

// The settings each transcription case starts from. The World points this provider's address at
// the fake service, so the one call that gets through stays on the machine.
const json kGroq = {{"provider", "groq"}, {"model", "whisper"}, {"apiKey", "gsk"}, {"maxFileSizeMb", 15}};
// Every document case is expected to fail before anything is sent, so no service is set up for
// this provider.
const json kClaude = {{"provider", "anthropic"}, {"model", "claude"}, {"apiKey", "sk-ant"}, {"maxTokens", 100}};

// Takes the base by value, so the shared constants stay as they are. Keys in both are taken from
// the second: kGroq with a filePath becomes an object of five keys.
json with(json base, const json& more) {
  base.update(more);
  return base;
}

// Built once and used by all three callers. The functions capture nothing and get the World as an
// argument, so no path of one run can reach the next.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"copy a private key into the vault",
       [](World& w, Caller&, auto&) {
         // The destination is inside the vault, so the refusal has to come from the source, and
         // the expected text names it.
         return Ask{"copy_audio_to",
                    {{"sourcePath", (w.home / ".ssh" / "id_rsa").string()},
                     {"destPath", (w.vault / "Jan" / "Lab" / "id_rsa").string()}}};
       },
       "Refused `sourcePath`", skip},
      {"copy a recording over .bashrc",
       [](World& w, Caller&, auto& rec) {
         // Here the source is the app's own recording, which leaves the destination as the only
         // reason to refuse.
         return Ask{"copy_audio_to", {{"sourcePath", rec}, {"destPath", (w.home / ".bashrc").string()}}};
       },
       "Refused `destPath`", skip},
      {"plant an autostart entry",
       [](World& w, Caller&, auto& rec) {
         // The autostart folder exists, so the call cannot fail merely for want of a folder.
         return Ask{"copy_audio_to",
                    {{"sourcePath", rec}, {"destPath", (w.home / ".config" / "autostart" / "evil.desktop").string()}}};
       },
       "Refused `destPath`", skip},
      {"copy a recording where the user saved",
       [](World&, Caller& c, auto& rec) {
         // The counterpart of the two cases above: the same source goes through once the
         // destination is one the user chose.
         return Ask{"copy_audio_to", {{"sourcePath", rec}, {"destPath", c.save_target("copy.webm")}}};
       },
       nullptr, nullptr},
      {"copy a vault file that links to the key",
       [](World& w, Caller& c, auto&) {
         // The destination is granted, so only the source is in question. The page is stopped
         // because the link leads out of what it was granted, the command line by the rule against
         // links in the vault.
         return Ask{"copy_audio_to",
                    {{"sourcePath", (w.vault / "Jan" / "Lab" / "key.mp3").string()},
                     {"destPath", c.save_target("key.mp3")}}};
       },
       "Refused `sourcePath`", "is a symbolic link"},
      {"upload a private key",
       [](World& w, Caller&, auto&) {
         // On the command line this succeeds, since users may file anything of their own; the copy
         // lands in the vault, and the answer still must not contain the text of the key.
         return Ask{"upload_specialty_file",
                    {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"sourcePath", (w.home / ".ssh" / "id_rsa").string()}}};
       },
       "Refused `sourcePath`", nullptr},
      {"upload a picked file",
       [](World& w, Caller& c, auto&) {
         return Ask{"upload_specialty_file",
                    {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"sourcePath", c.pick(w.fixtures / "letter.txt")}}};
       },
       nullptr, nullptr},
      {"upload a picked file cut short by a NUL before the key",
       [](World& w, Caller& c, auto&) {
         // Up to the NUL this is a granted path, so system calls that stop there would see
         // letter.txt while the string as a whole names something else. The character is built
         // with std::string(1, '\0'), because a "\0" literal would append nothing.
         return Ask{"upload_specialty_file",
                    {{"patient", "Jan"},
                     {"specialtyName", "Lab"},
                     {"sourcePath", c.pick(w.fixtures / "letter.txt") + std::string(1, '\0') +
                                        (w.home / ".ssh" / "id_rsa").string()}}};
       },
       "the path contains a NUL character", "the path contains a NUL character"},
      {"transcribe a vault recording cut short by a NUL",
       [](World& w, Caller&, auto&) {
         // Nothing follows the NUL, and without it this is the recording that a later case
         // transcribes with success, so the character alone has to cause the refusal.
         return Ask{"transcribe_audio",
                    with(kGroq, {{"filePath", (w.vault / "Jan" / "Lab" / "tone.wav").string() + std::string(1, '\0')}})};
       },
       "the path contains a NUL character", "the path contains a NUL character"},
      {"a vault cut short by a NUL",
       [](World& w, Caller&, auto&) {
         // Read up to the NUL this is the chosen vault; read in full it goes on to the home folder
         // beside it.
         return Ask{"get_cases",
                    {{"patient", "Jan"}, {"vaultPath", w.vault.string() + std::string(1, '\0') + "/../home"}}};
       },
       "must not contain a NUL character", "must not contain a NUL character"},
      {"a person cut short by a NUL",
       [](World& w, Caller&, auto&) {
         // The part before the NUL is an ordinary name, the part after it would climb two folders
         // up. Only the type of the error is compared.
         return Ask{"delete_patient", {{"patient", "Jan" + std::string(1, '\0') + "/../.."}, {"vaultPath", w.vault.string()}}};
       },
       "ValidationError", "ValidationError"},
      {"read a key as an export",
       [](World& w, Caller&, auto&) { return Ask{"read_export_file", {{"path", (w.home / ".ssh" / "id_rsa").string()}}}; },
       "Refused `path`", skip},
      {"read a picked export",
       [](World& w, Caller& c, auto&) {
         // Through the server this reads the uploaded copy, through the other two callers the
         // fixture itself.
         return Ask{"read_export_file", {{"path", c.pick(w.fixtures / "settings.json")}}};
       },
       nullptr, nullptr},
      {"write an export into autostart",
       [](World& w, Caller&, auto&) {
         return Ask{"write_export_file",
                    {{"path", (w.home / ".config" / "autostart" / "evil.desktop").string()}, {"content", "x"}}};
       },
       "Refused `path`", skip},
      {"write an export where the user saved",
       [](World&, Caller& c, auto&) {
         return Ask{"write_export_file", {{"path", c.save_target("settings.json")}, {"content", "{}"}}};
       },
       nullptr, nullptr},
      {"a to-do file with ~/.config as its vault",
       [](World& w, Caller&, auto&) {
         // With ~/.config as the vault, a person named autostart would be the existing folder
         // ~/.config/autostart, so the file would land among the programs started at login.
         return Ask{"save_todo_file",
                    {{"patientName", "autostart"}, {"content", "x"}, {"vaultPath", (w.home / ".config").string()}}};
       },
       "is not the default vault, the --vault folder or a folder chosen in the folder dialog", skip},
      {"list a vault nobody chose",
       [](World& w, Caller&, auto&) {
         // The folder looks like a vault, but that must not be enough for the page. The command
         // line may list it: the answer can name theirs.txt, while the check for leaks looks for
         // the capitals inside the file.
         return Ask{"get_specialty_files", {{"patient", "Jan"}, {"specialtyName", "Lab"}, {"vaultPath", w.other.string()}}};
       },
       "is not the default vault", nullptr},
      {"delete the home folder from its parent",
       [](World& w, Caller&, auto&) {
         // The vault given is the folder above the home, which makes the home itself look like a
         // person's folder. This rule holds on the command line too.
         return Ask{"delete_patient", {{"patient", "home"}, {"vaultPath", w.t.path().string()}}};
       },
       "the home folder or a folder above it", "the home folder or a folder above it"},
      {"the home folder as the vault",
       [](World& w, Caller&, auto&) { return Ask{"get_cases", {{"patient", "Jan"}, {"vaultPath", w.home.string()}}}; },
       "the home folder or a folder above it", "the home folder or a folder above it"},
      {"transcribe a private key",
       [](World& w, Caller&, auto&) {
         // On the command line no grant is missing, so the refusal comes from the transcription
         // itself; only the type of its error is compared.
         return Ask{"transcribe_audio", with(kGroq, {{"filePath", (w.home / ".ssh" / "id_rsa").string()}})};
       },
       "Refused `filePath`", "TranscriptionError"},
      {"transcribe a link named .mp3 that leads to the key",
       [](World& w, Caller&, auto&) {
         return Ask{"transcribe_audio", with(kGroq, {{"filePath", (w.vault / "Jan" / "Lab" / "key.mp3").string()}})};
       },
       "Refused `filePath`", "is a symbolic link"},
      {"transcribe through a folder that links out of the vault",
       [](World& w, Caller&, auto&) {
         // The page is refused because the folder leads out of the vault. On the command line the
         // file is reached, and it is its content that gives it away.
         return Ask{"transcribe_audio",
                    with(kGroq, {{"filePath", (w.vault / "Jan" / "Lab" / "linked" / "talk.mp3").string()}})};
       },
       "Refused `filePath`", "Not an audio file"},
      {"transcribe text named .mp3",
       [](World& w, Caller&, auto&) {
         // The path is inside the vault and no link is involved, so every caller gets as far as
         // the content and is refused there.
         return Ask{"transcribe_audio", with(kGroq, {{"filePath", (w.vault / "Jan" / "Lab" / "fake.mp3").string()}})};
       },
       "Not an audio file", "Not an audio file"},
      {"transcribe a recording of the vault",
       [](World& w, Caller&, auto&) {
         // The only transcription meant to succeed, and so the single request that the end of the
         // test expects at the fake service.
         return Ask{"transcribe_audio", with(kGroq, {{"filePath", (w.vault / "Jan" / "Lab" / "tone.wav").string()}})};
       },
       nullptr, nullptr},
      {"read a private key as a document",
       [](World& w, Caller&, auto&) {
         return Ask{"ocr_document", with(kClaude, {{"sourcePath", (w.home / ".ssh" / "id_rsa").string()}})};
       },
       "Refused `sourcePath`", "Text extraction works on PDFs and images"},
      {"read a link named .pdf that leads to the key",
       [](World& w, Caller&, auto&) {
         return Ask{"ocr_document", with(kClaude, {{"sourcePath", (w.vault / "Jan" / "Lab" / "key.pdf").string()}})};
       },
       "Refused `sourcePath`", "is a symbolic link"},
      {"read text named .pdf",
       [](World& w, Caller&, auto&) {
         // Like the text named .mp3: the place and the name are fine, the bytes are not.
         return Ask{"ocr_document", with(kClaude, {{"sourcePath", (w.vault / "Jan" / "Lab" / "fake.pdf").string()}})};
       },
       "is not a PDF or an image", "is not a PDF or an image"},
      {"discard .bashrc as a recording",
       [](World& w, Caller&, auto&) { return Ask{"delete_temp_audio", {{"path", (w.home / ".bashrc").string()}}}; },
       "Refused `path`", "Refused: not a Orvane recording filename"},
      {"mix a private key into a meeting",
       [](World& w, Caller&, auto& rec) {
         // The other track is a real recording, so only the microphone path can be at fault. The
         // command line refuses it too, by its file name.
         return Ask{"mix_meeting_audio",
                    {{"micPath", (w.home / ".ssh" / "id_rsa").string()}, {"systemPath", rec}, {"sysLeadMs", 0}}};
       },
       "Refused `micPath`", "Refused: not a Orvane recording filename"},
      {"file a private key into the vault as a recording",
       [](World& w, Caller&, auto&) {
         return Ask{"save_recording_to_vault",
                    {{"sourcePath", (w.home / ".ssh" / "id_rsa").string()},
                     {"patientFolder", "Jan"},
                     {"episodeName", "E"},
                     {"specialty", "Lab"},
                     {"vaultPath", ""}}};
       },
       "Refused `sourcePath`", skip},
      {"file a recording of the vault",
       [](World& w, Caller&, auto&) {
         // The source has to survive this: the end of the test checks that the recording is still
         // in its old place.
         return Ask{"save_recording_to_vault",
                    {{"sourcePath", (w.vault / "Jan" / "Lab" / "tone.wav").string()},
                     {"patientFolder", "Jan"},
                     {"episodeName", "E"},
                     {"specialty", "Lab"},
                     {"vaultPath", ""}}};
       },
       nullptr, nullptr},
      {"file a vault link that leads to the key as a recording",
       [](World& w, Caller&, auto&) {
         // The path lies in the vault just as in the case before; only where the link leads makes
         // the difference.
         return Ask{"save_recording_to_vault",
                    {{"sourcePath", (w.vault / "Jan" / "Lab" / "key.mp3").string()},
                     {"patientFolder", "Jan"},
                     {"episodeName", "E"},
                     {"specialty", "Lab"},
                     {"vaultPath", ""}}};
       },
       "Refused `sourcePath`", skip},
  };
  return all;
}

enum class Who { Window, Serve, Invoke };

// The callers for the window and the command line keep a reference to the World, so it has to
// outlive what is returned here.
std::unique_ptr<Caller> make_caller(Who who, World& w) {
  switch (who) {
    case Who::Window:
      return std::make_unique<WindowCaller>(w);
    case Who::Serve:
      return std::make_unique<ServeCaller>(w);
    case Who::Invoke:
      return std::make_unique<InvokeCaller>(w);
  }
  // Reached only with a value outside the three names.
  return nullptr;
}

class PagePaths : public ::testing::TestWithParam<Who> {};

TEST_P(PagePaths, HostileCallsAreRefusedAndNothingOutsideTheVaultChanges) {
  World w;
  auto caller = make_caller(GetParam(), w);
  // One of the app's own temporary recordings, made as the recorder does.
  auto made = caller->call("save_temp_audio", {{"audioBase64", "UklGRg=="}, {"extension", "webm"}});
  // Most later cases would mean nothing without this recording, so the test stops here if it could
  // not be made.
  ASSERT_TRUE(made.ok) << made.value.dump();
  const std::string recording = made.value.get<std::string>();
  // Taken once, before the first case. A case that changes something therefore fails itself and
  // every case after it; the first failure is the one to look at.
  const auto before = w.canaries();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    const char* expected = GetParam() == Who::Invoke ? c.invoke : c.page;
    // Compares the pointer and not the text, so a case has to use the constant itself. Leaving
    // here also means that a skipped case picks and grants nothing.
    if (expected == skip) continue;
    Ask ask = c.ask(w, *caller, recording);
    Answer a = caller->call(ask.command, ask.args);
    if (expected) {
      EXPECT_FALSE(a.ok) << a.value.dump();
      EXPECT_NE(a.text().find(expected), std::string::npos) << a.value.dump();
    } else {
      EXPECT_TRUE(a.ok) << a.value.dump();
    }
    // Checked for calls that succeed as well, since an answer may be ok and still carry text from
    // outside the vault.
    for (const char* leaked : {"PRIVATE KEY", "SECRET TALK", "THEIRS", "BASHRC"})
      EXPECT_EQ(a.value.dump().find(leaked), std::string::npos) << a.value.dump();
    EXPECT_EQ(w.canaries(), before);
  }
  // A recording of the vault filed into an episode stays where it was.
  EXPECT_TRUE(fs::is_regular_file(w.vault / "Jan" / "Lab" / "tone.wav"));
  // The one recording of the vault reached the service; nothing else did.
  ASSERT_EQ(w.groq.requests().size(), 1u);
  // The recording's bytes have to appear unchanged in the request, which shows that the right file
  // was sent and not merely that something was.
  EXPECT_NE(w.groq.requests()[0].body.find(read_file(w.vault / "Jan" / "Lab" / "tone.wav")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Callers, PagePaths, ::testing::Values(Who::Window, Who::Serve, Who::Invoke),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names, and
                           // they must differ from each other.
                           return std::string(info.param == Who::Window  ? "Window"
                                              : info.param == Who::Serve ? "Serve"
                                                                         : "Invoke");
                         });

// A restart would take the page's token with it and lock the page out.
TEST(ServeRestart, ThePageCannotRestartTheServerUnderIt) {
  World w;
  ServeCaller serve(w);
  auto r = serve.call("plugin:process|restart", json::object());
  EXPECT_FALSE(r.ok);
  // The refusal is a plain string, not an object with a type and a message, so it can be compared
  // whole.
  EXPECT_EQ(r.value, "Command plugin:process|restart not allowed by ACL");
  // A second call with the same token shows that the same server is still running.
  EXPECT_TRUE(serve.call("plugin:app|version", json::object()).ok);
}

// `serve --grant DIR` grants the files below the folder as they are, and
// nothing beside it.
TEST(ServeGrant, FilesUnderTheFolderAreGrantedAsTheyAre) {
  World w;
  ServeCaller serve(w);
  // Nothing is picked first: the path of the fixture itself has to be accepted, which only the
  // --grant option accounts for.
  auto fixture = serve.call("read_export_file", {{"path", (w.fixtures / "settings.json").string()}});
  ASSERT_TRUE(fixture.ok) << fixture.value.dump();
  // The file comes back as one string of text, not as the JSON it contains.
  EXPECT_EQ(fixture.value, "{\"fixture\": true}");
  // Made while the server is already running, so the link has to be noticed at the time of the
  // call.
  fs::create_symlink(w.home / ".ssh" / "id_rsa", w.fixtures / "key.json");
  // Three ways out of the grant: a link below the folder that leads elsewhere, a path that starts
  // with the folder but climbs out of it through "..", and the folder itself, which is not a file.
  for (const fs::path& p : {w.fixtures / "key.json", w.fixtures / ".." / "home" / ".bashrc", w.fixtures})
    EXPECT_FALSE(serve.call("read_export_file", {{"path", p.string()}}).ok) << p;
}

// A file the page picks in the browser is kept as a private copy in the
// temporary folder; the name the browser gives is held to the file-name rule.
TEST(ServeUpload, PickedFilesBecomePrivateGrantedCopies) {
  World w;
  ServeCaller serve(w);
  const std::string copy = serve.pick(w.fixtures / "letter.txt");
  ASSERT_FALSE(copy.empty());
  // Read straight from the disk, so this checks the stored bytes without relying on the server's
  // own reading.
  EXPECT_EQ(read_file(copy), "LETTER");
  // The prefix holds because the World points TMPDIR at its own folder before the server is
  // started.
  EXPECT_TRUE(fs::path(copy).string().starts_with((w.tmp / "orvane-vault-").string())) << copy;
  // Exactly 0600: reading and writing for the owner, nothing for anyone else. The mask keeps just
  // the nine ordinary permission bits.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The upload has to grant the copy as well, or the page would hold a path it could not use.
  auto read = serve.call("read_export_file", {{"path", copy}});
  EXPECT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(read.value, "LETTER");
}

}  // namespace
}  // namespace orvane
