// The files of the served page, against the `orvane serve` binary as the
// browser meets it: uploads written to disk as they arrive (a few hundred MB
// at flat memory, a disk too small refused before the body), takes as
// temporary recordings, saved files handed out as downloads once, and the
// server's folder of copies removed at its end and swept after a crash, never
// while its server runs.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/served_files.hpp"
#include "cloud_fixture.hpp"
#include "modules/frontmatter/node.hpp"
#include "net/fake_peer.hpp"
#include "support/serve_process.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::EnvVar;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A machine of the test's own: home, data and temporary folder.
struct Machine {
  TempDir t;
  fs::path tmp = t / "tmp", vault = t / "vault";
  EnvVar home{"HOME", (t / "home").string()}, data{"XDG_DATA_HOME", (t / "data").string()},
      config{"XDG_CONFIG_HOME", (t / "config").string()}, tmpdir{"TMPDIR", tmp.string()};
  Machine() {
    for (const char* d : {"home", "data", "config", "tmp", "vault"}) fs::create_directories(t / d);
  }
  fs::path temp_folder() const { return tmp / ("orvane-vault-" + std::to_string(::geteuid())); }
};

// `orvane serve` with the page's token, as the browser holds it.
class Serve : public test_support::ServeProcess {
 public:
  explicit Serve(const Machine& m, const std::string& err_name = "serve.err")
      : ServeProcess({"--vault", m.vault.string()}, m.t / err_name) {}

  httplib::Headers headers() const { return {{"X-Orvane-Token", token()}}; }

  // A POST of `body` to /upload?<query>: the status and the JSON answer.
  std::pair<int, json> upload(const std::string& query, const std::string& body) const {
    auto r = client().Post("/upload?" + query, headers(), body, "application/octet-stream");
    if (!r) return {0, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  json call(const std::string& name, const json& args) const {
    auto r = client().Post("/ipc/" + name, headers(), args.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  // The peak of the server's resident memory, in KiB.
  long peak_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
  }
};

// A bare connection, for a body sent a block at a time or never.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Connection() { close(fd_); }
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // The whole answer, up to the end of its body or the peer's close.
  std::string answer() {
    std::string got;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      const auto head_end = got.find("\r\n\r\n");
      const auto len_at = got.find("Content-Length: ");
      if (head_end != std::string::npos && len_at != std::string::npos && len_at < head_end &&
          got.size() >= head_end + 4 + std::stoul(got.substr(len_at + 16)))
        break;
    }
    return got;
  }

 private:
  int fd_;
};

std::string upload_head(const Serve& s, const std::string& query, std::uint64_t length) {
  return "POST /upload?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
         "\r\nX-Orvane-Token: " + s.token() + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The block numbered `i` of a large upload: its number, then a pattern.
std::string block(std::uint32_t i, std::size_t size) {
  std::string b(size, '\0');
  for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<char>((k * 31 + i) & 0xff);
  std::memcpy(b.data(), &i, sizeof i);
  return b;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> work_folders(const Machine& m) {
  std::vector<std::string> out;
  for (const auto& n : names_in(m.temp_folder()))
    if (n.starts_with("orvane_work_")) out.push_back(n);
  return out;
}

TEST(ServedFiles, AnUploadOfHundredsOfMegabytesGoesToDiskAtFlatMemory) {
  Machine m;
  Serve s(m);
  constexpr std::size_t kBlock = 1u << 16;
  constexpr std::uint32_t kBlocks = 300u << 4;  // 300 MiB
  const long before = s.peak_kib();
  Connection c(s.port());
  ASSERT_TRUE(c.send_all(upload_head(s, "name=meeting.wav", std::uint64_t{kBlock} * kBlocks)));
  for (std::uint32_t i = 0; i < kBlocks; ++i) ASSERT_TRUE(c.send_all(block(i, kBlock)));
  const std::string answer = c.answer();
  ASSERT_NE(answer.find(" 200 "), std::string::npos) << answer;
  const fs::path copy = json::parse(answer.substr(answer.find("\r\n\r\n") + 4)).get<std::string>();
  EXPECT_EQ(copy.filename(), "meeting.wav");
  ASSERT_EQ(fs::file_size(copy), std::uint64_t{kBlock} * kBlocks);
  std::ifstream in(copy, std::ios::binary);
  for (std::uint32_t i : {0u, 1u, 2047u, kBlocks - 1}) {
    std::string got(kBlock, '\0');
    in.seekg(static_cast<std::streamoff>(i) * kBlock);
    in.read(got.data(), kBlock);
    EXPECT_EQ(got, block(i, kBlock)) << "block " << i;
  }
  // The body went to disk as it came: the server grew by a few buffers, not by the file.
  EXPECT_LT(s.peak_kib() - before, 32 * 1024) << "KiB grown, from " << before;
}

TEST(ServedFiles, AnUploadTheDiskCannotHoldIsRefusedBeforeItsBodyWithTheSizes) {
  Machine m;
  Serve s(m);
  for (const char* query : {"name=big-scan.pdf", "take=webm"}) {
    SCOPED_TRACE(query);
    Connection c(s.port());
    // More than any disk here holds; not a byte of it is sent.
    ASSERT_TRUE(c.send_all(upload_head(s, query, std::uint64_t{1} << 60)));
    const std::string answer = c.answer();
    EXPECT_NE(answer.find(" 422 "), std::string::npos) << answer;
    EXPECT_NE(answer.find("Not enough free disk space: "), std::string::npos) << answer;
    EXPECT_NE(answer.find("needs 1152921504606.8 MB, and the temporary folder has "), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  }
  // Nothing was left of either: no copy, no recording.
  for (const auto& w : work_folders(m))
    EXPECT_EQ(names_in(m.temp_folder() / w), std::vector<std::string>{"owner.lock"});
  for (const auto& n : names_in(m.temp_folder())) EXPECT_FALSE(n.starts_with("orvane_recording_")) << n;
}

TEST(ServedFiles, UploadsNameExactlyOneTargetOfTheirKind) {
  Machine m;
  Serve s(m);
  struct Case {
    const char* query;
    int status;
    const char* answer;  // a part of it
  } cases[] = {
      {"take=webm", 200, "orvane_recording_"},
      {"take=m4a", 200, "orvane_recording_"},
      {"take=we%2Fbm", 422, "Invalid audio extension"},
      {"take=", 422, "Invalid audio extension"},
      {"name=..", 422, "Filename"},
      {"name=a%2Fb.pdf", 422, "Filename"},
      {"name=letter.pdf&take=webm", 422, "exactly one of"},
      {"", 422, "exactly one of"},
      // A copy goes only where the save dialog pointed.
      {"copyTo=%2Fetc%2Fpasswd", 422, "Refused `copyTo`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto [status, answer] = s.upload(c.query, "RIFF....WAVE");
    EXPECT_EQ(status, c.status) << answer;
    EXPECT_NE(answer.dump().find(c.answer), std::string::npos) << answer;
    if (status == 200) {
      const fs::path p = answer.get<std::string>();
      EXPECT_EQ(p.parent_path(), m.temp_folder());
      EXPECT_EQ(read_file(p), "RIFF....WAVE");
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  // A take's copy where the user saved, replacing what was there.
  const std::string dest = s.call("plugin:dialog|save", {{"options", {{"defaultPath", "take.webm"}}}}).get<std::string>();
  write_file(dest, "older");
  auto [status, answer] = s.upload("copyTo=" + httplib::detail::encode_query_param(dest), "the take");
  EXPECT_EQ(status, 200) << answer;
  EXPECT_EQ(read_file(dest), "the take");
  EXPECT_EQ(names_in(fs::path(dest).parent_path()), std::vector<std::string>{"take.webm"});
}

TEST(ServedFiles, ASavedFileIsHandedToTheBrowserOnceUnderItsProposedName) {
  Machine m;
  Serve s(m);
  const std::string place = s.call("plugin:dialog|save", {{"options", {{"defaultPath", "Overzicht Jansen é.html"}}}}).get<std::string>();
  EXPECT_EQ(fs::path(place).filename(), "Overzicht Jansen é.html");
  ASSERT_TRUE(s.call("write_export_file", {{"path", place}, {"content", "<h1>Jansen</h1>"}}).is_null());
  auto ticket = s.client().Post("/download?path=" + httplib::detail::encode_query_param(place), s.headers(), "", "text/plain");
  ASSERT_TRUE(ticket);
  ASSERT_EQ(ticket->status, 200) << ticket->body;
  const std::string address = json::parse(ticket->body).get<std::string>();
  // The address carries no token: the browser opens it as a download.
  Connection c(s.port());
  ASSERT_TRUE(c.send_all("GET " + address + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) + "\r\n\r\n"));
  const std::string got = c.answer();
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\n<h1>Jansen</h1>")) << got;
  EXPECT_NE(got.find("\r\nContent-Disposition: attachment; filename=\"Overzicht Jansen __.html\"; "
                     "filename*=UTF-8''Overzicht%20Jansen%20%C3%A9.html\r\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << got;
  // Good for one fetch.
  EXPECT_EQ(s.client().Get(address)->status, 404);

  // Only what the page saved is handed out, and only with the token.
  const std::string copy = s.upload("name=letter.pdf", "LETTER").second.get<std::string>();
  const fs::path key = m.t / "home" / "key";
  write_file(key, "PRIVATE KEY");
  for (const std::string& other : {copy, key.string(), place + "/../x"}) {
    SCOPED_TRACE(other);
    auto refused = s.client().Post("/download?path=" + httplib::detail::encode_query_param(other), s.headers(), "", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    EXPECT_EQ(refused->body.find("PRIVATE KEY"), std::string::npos);
  }
  auto no_token = s.client().Post("/download?path=" + httplib::detail::encode_query_param(place), "", "text/plain");
  EXPECT_EQ(no_token->status, 403);
  EXPECT_EQ(s.client().Get("/download/00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff")->status, 404);
}

TEST(ServedFiles, ServeRemovesItsCopiesAtItsEndAndSweepsOnlyThoseOfEndedRunsAtStart) {
  Machine m;
  auto copy_of = [](const Serve& s, const char* name) { return fs::path(s.upload(std::string("name=") + name, "X").second.get<std::string>()); };

  // An orderly end takes the copies and the places of saves with it.
  fs::path ended_copy, ended_save;
  {
    Serve a(m, "a.err");
    ended_copy = copy_of(a, "a.pdf");
    ended_save = a.call("plugin:dialog|save", {{"options", {{"defaultPath", "a.json"}}}}).get<std::string>();
    a.call("write_export_file", {{"path", ended_save.string()}, {"content", "{}"}});
    ASSERT_TRUE(fs::exists(ended_copy) && fs::exists(ended_save));
  }
  EXPECT_FALSE(fs::exists(ended_copy));
  EXPECT_FALSE(fs::exists(ended_save));
  EXPECT_EQ(work_folders(m), std::vector<std::string>{});

  // A run still going keeps its own; a crash leaves them.
  Serve running(m, "running.err");
  const fs::path running_copy = copy_of(running, "running.pdf");
  const fs::path take = running.upload("take=webm", "TAKE").second.get<std::string>();
  Serve crashed(m, "crashed.err");
  const fs::path crashed_copy = copy_of(crashed, "crashed.pdf");
  crashed.stop(SIGKILL);
  ASSERT_TRUE(fs::exists(crashed_copy));

  // The next start sweeps what the crashed run left, and nothing of the run
  // that goes on (nor its take, while another instance runs).
  {
    Serve next(m, "next.err");
    EXPECT_FALSE(fs::exists(crashed_copy));
    EXPECT_FALSE(fs::exists(crashed_copy.parent_path().parent_path()));
    EXPECT_EQ(read_file(running_copy), "X");
    EXPECT_EQ(read_file(take), "TAKE");
    EXPECT_EQ(work_folders(m).size(), 2u);  // the running one's and its own
  }
  EXPECT_EQ(read_file(running_copy), "X");
  running.stop(SIGTERM);
  EXPECT_EQ(work_folders(m), std::vector<std::string>{});
}

TEST(SecretServiceServe, ServeRunsTheStartUpWorkOfTheWindowQuietly) {
  ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
  test_support::FakeAccount account;
  Machine m;
  // Left by an earlier run: the start-up sweep takes it.
  fs::create_directories(m.temp_folder());
  write_file(m.temp_folder() / "orvane_recording_left.webm", "x");
  Serve s(m);
  for (int i = 0; i < 600 && account.registration_count() == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(account.registration_count(), 1);
  EXPECT_FALSE(fs::exists(m.temp_folder() / "orvane_recording_left.webm"));
  s.stop(SIGTERM);
  EXPECT_EQ(s.err().find("[cloud]"), std::string::npos) << s.err();
}

TEST(ServedFiles, AttachmentNamesKeepTheirLettersForBrowsersAndAPlainFormForOthers) {
  struct Case {
    const char* name;
    const char* header;
  } cases[] = {
      {"export.json", "attachment; filename=\"export.json\"; filename*=UTF-8''export.json"},
      {"a \"b\"\\c%.txt", "attachment; filename=\"a _b__c_.txt\"; filename*=UTF-8''a%20%22b%22%5Cc%25.txt"},
      {"ö.html", "attachment; filename=\"__.html\"; filename*=UTF-8''%C3%B6.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::attachment_disposition(c.name), c.header) << c.name;
}

}  // namespace
}  // namespace orvane
