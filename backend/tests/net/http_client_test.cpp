#include "net/http_client.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../support/local_server.hpp"
#include "../support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::net;
using orvane::test_support::LocalServer;
using orvane::test_support::TempDir;

namespace {

struct Peer {
  LocalServer server;

  Peer() {
    auto& r = server.routes();
    r.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Seen", req.get_header_value("X-Token"));
      res.set_content("hello", "text/plain");
    });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"error":{"message":"no such thing"}})", "application/json");
    });
    r.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    r.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100'000, 'x'), "application/octet-stream");
    });
    r.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    r.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      res.set_content("late", "text/plain");
    });
    r.Get("/downgrade", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server.url("/hello"));
    });
    server.start();
  }
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets a variable of the environment for the scope, then restores it.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(HttpClient, RepliesOfEveryStatusComeBackWithTheirBody) {
  Peer peer;
  HttpClient client;
  auto ok = client.get(peer.server.url("/hello"), {{"X-Token", "t1"}});
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->status, 200);
  EXPECT_TRUE(ok->success());
  EXPECT_EQ(ok->body, "hello");
  EXPECT_EQ(ok->header("x-seen"), "t1");
  EXPECT_EQ(ok->header("content-type"), "text/plain");

  auto missing = client.get(peer.server.url("/missing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(error::api_error("Peer", missing->status, missing->body).display(), "Peer API error (404): no such thing");

  auto posted = client.post_json(peer.server.url("/echo"), {{"a", 1}, {"b", "ü"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, R"(application/json|{"a":1,"b":"ü"})");
}

TEST(HttpClient, TransferFailuresAreNetworkErrors) {
  Peer peer;
  LocalServer closed;
  closed.start();
  const std::string gone = closed.url("/hello");
  closed.stop();

  struct Case {
    const char* name;
    HttpOptions options;
    std::string url;
    const char* text;  // part of the error's text
  } cases[] = {
      {"nobody listening", {}, gone, "onnect"},
      {"time-out", {.timeout = std::chrono::milliseconds(150)}, peer.server.url("/slow"), "timed out"},
      {"reply over the limit", {.max_body_bytes = 1000}, peer.server.url("/big"), "size limit of 1000 bytes"},
      {"redirect to plain http", {}, peer.server.url("/downgrade"), "Protocol \"http\""},
      {"not http", {}, "ftp://127.0.0.1/x", "ftp"},
  };
  for (const auto& c : cases) {
    auto r = HttpClient(c.options).get(c.url);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError) << c.name;
    EXPECT_NE(r.error().text().find(c.text), std::string::npos) << c.name << ": " << r.error().text();
  }
}

TEST(HttpClient, DownloadWritesOnlySuccessBodiesWithinTheLimit) {
  Peer peer;
  TempDir dir;
  HttpClient client;
  struct Case {
    const char* path;
    std::uint64_t limit;
    bool ok;
    long status;
    bool file;
    std::size_t file_size;
  } cases[] = {
      {"/big", 100'000, true, 200, true, 100'000},
      {"/empty", 10, true, 204, true, 0},
      {"/missing", 10, true, 404, false, 0},
      {"/big", 99'999, false, 0, false, 0},
  };
  for (const auto& c : cases) {
    const auto dest = dir.path() / "out.bin";
    std::filesystem::remove(dest);
    auto r = client.download(peer.server.url(c.path), dest, c.limit);
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(std::filesystem::exists(dest), c.file);
    if (c.file) EXPECT_EQ(slurp(dest).size(), c.file_size);
    if (!r) continue;
    EXPECT_EQ(r->status, c.status);
    if (c.file) EXPECT_TRUE(r->body.empty());
    else EXPECT_NE(r->body.find("no such thing"), std::string::npos);
  }
}

TEST(HttpClient, GoesThroughTheProxyOfTheEnvironment) {
  LocalServer proxy;
  proxy.routes().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("via proxy: " + req.get_header_value("Host"), "text/plain");
  });
  proxy.start();
  EnvVar via("http_proxy", proxy.url("")), bypass("no_proxy", "");
  auto r = HttpClient().get("http://updates.example.invalid/latest.json");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->body, "via proxy: updates.example.invalid");
}

TEST(HttpClient, ParsesUrls) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
  } cases[] = {
      {"https://Updates.Example.com/download/latest.json", true, "https", "updates.example.com", 443},
      {"http://127.0.0.1:8123/x", true, "http", "127.0.0.1", 8123},
      {"http://[::1]/x", true, "http", "[::1]", 80},
      {"file:///etc/passwd", false, "", "", 0},
      {"ftp://example.com/a", false, "", "", 0},
      {"not a url", false, "", "", 0},
      {"https://", false, "", "", 0},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.text);
    ASSERT_EQ(u.has_value(), c.ok) << c.text;
    if (!u) continue;
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
  }
}
