/*
 * Drives the HTTP client over real loopback sockets and checks what comes back or which error it
 * gives. Ordinary replies come from a server with fixed routes, while tests that need the request
 * exactly as sent, a reply cut short or TLS use the recording peer. A client is built with the
 * options under test, makes its call, and the result is compared with what the server sent or
 * recorded. URL parsing, loopback literals and the assembly of multipart forms are checked without
 * any connection, and the form fixture is then reused for sending.
 */
#include "net/http_client.hpp"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../support/local_server.hpp"
#include "net/fake_peer.hpp"
#include "../support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::net;
using orvane::test_support::EnvVar;
using orvane::test_support::LocalServer;
using orvane::test_support::TempDir;

namespace {

// A plain http server with one route for each behaviour the tests need. The sizes and waits
// matter: limits and time-outs in the tests are chosen around the 100'000 bytes of `/big` and the
// 800 ms of `/slow`, so change them together.
struct Peer {
  LocalServer server;

  Peer() {
    auto& r = server.routes();
    // Hands the request's X-Token back as a reply header, so one call shows both that a header
    // went out and that one came in.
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
    // 800 ms lies above the short time-outs used below (150 and 200 ms), yet a client with default
    // options must still wait it out.
    r.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      res.set_content("late", "text/plain");
    });
    // The address is built for each request rather than when the route is added, because it
    // belongs to the started server and `start` is called last.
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


}  // namespace

// An HTTP error status is still a result, not an error: `get` gives back the 404 with its body, so
// callers must ask `success()` before they use it.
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
  // The readable text is taken from `error.message` inside the JSON body, with the peer's name and
  // the status put before it.
  EXPECT_EQ(error::api_error("Peer", missing->status, missing->body).display(), "Peer API error (404): no such thing");

  auto posted = client.post_json(peer.server.url("/echo"), {{"a", 1}, {"b", "ü"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, R"(application/json|{"a":1,"b":"ü"})");
}

TEST(HttpClient, TransferFailuresAreNetworkErrors) {
  Peer peer;
  // Starting and stopping a second server gives a well-formed address whose port has no listener
  // any more.
  LocalServer closed;
  closed.start();
  const std::string gone = closed.url("/hello");
  closed.stop();

  struct Case {
    const char* name;
    HttpOptions options;
    std::string url;
    // Only a fragment is compared. "onnect" leaves out the first letter so that it matches with or
    // without a capital.
    const char* text;  // part of the error's text
  } cases[] = {
      {"nobody listening", {}, gone, "onnect"},
      {"time-out", {.timeout = std::chrono::milliseconds(150)}, peer.server.url("/slow"), "timed out"},
      {"reply over the limit", {.max_body_bytes = 1000}, peer.server.url("/big"), "size limit of 1000 bytes"},
      {"redirect to plain http", {}, peer.server.url("/downgrade"), "Protocol \"http\""},
      {"not http", {}, "ftp://127.0.0.1/x", "ftp"},
  };
  // The redirect case fails although its first address is plain http too: with default options
  // http is accepted when the caller asks for it, but not when a redirect leads there.
  for (const auto& c : cases) {
    auto r = HttpClient(c.options).get(c.url);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError) << c.name;
    EXPECT_NE(r.error().text().find(c.text), std::string::npos) << c.name << ": " << r.error().text();
  }
}

// The limit is inclusive: 100'000 bytes pass a limit of 100'000 and fail one of 99'999. It doesn't
// apply to an error's body: the 404 text is 37 bytes long and still comes back in the reply under
// a limit of 10, while no file is written for it.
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
    // The cases share one destination, so a file left by the case before would make the check that
    // no file exists fail.
    std::filesystem::remove(dest);
    auto r = client.download(peer.server.url(c.path), dest, c.limit);
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(std::filesystem::exists(dest), c.file);
    if (c.file) EXPECT_EQ(slurp(dest).size(), c.file_size);
    // A failed download has no reply to look at, but the check above has already shown that it
    // left no partial file.
    if (!r) continue;
    EXPECT_EQ(r->status, c.status);
    if (c.file) EXPECT_TRUE(r->body.empty());
    else EXPECT_NE(r->body.find("no such thing"), std::string::npos);
  }
}

TEST(HttpClient, GoesThroughTheProxyOfTheEnvironment) {
  LocalServer proxy;
  // A client using a proxy for plain http puts the whole address in the request line, so the route
  // has to match every target.
  proxy.routes().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("via proxy: " + req.get_header_value("Host"), "text/plain");
  });
  proxy.start();
  EnvVar via("http_proxy", proxy.url("")), bypass("no_proxy", "");
  // Names under `.invalid` never resolve, so a reply can only have come through the proxy, and the
  // Host header shows which server was wanted.
  auto r = HttpClient().get("http://updates.example.invalid/latest.json");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->body, "via proxy: updates.example.invalid");
}

// The host comes out in lower case and an IPv6 literal keeps its brackets. A missing port follows
// from the scheme, 443 for https and 80 for http. Other schemes and an address without a host are
// refused.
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

using orvane::test_support::CannedReply;
using orvane::test_support::FakePeer;
using orvane::test_support::TlsIdentity;

TEST(HttpClient, SendsHeadersInOrderAndEmptyValuesAsEmpty) {
  FakePeer peer;
  peer.reply_with({.body = "{}"});
  const std::string body = "{\"a\":1}";
  // No method is named: handing over a body is what makes this a POST.
  auto r = HttpClient().send(peer.base() + "/p?q=1", {{"x-one", "1"}, {"x-empty", ""}, {"X-Two", "2 2"}}, &body);
  ASSERT_TRUE(r) << r.error().text;
  auto req = peer.requests().at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/p?q=1");
  EXPECT_EQ(req.body, body);
  std::vector<std::string> ours;
  // The client adds headers of its own, so only those starting with "x-" are compared. The names
  // arrive here in lower case, which is why "X-Two" is expected as "x-two".
  for (const auto& n : req.header_names())
    if (n.starts_with("x-")) ours.push_back(n);
  EXPECT_EQ(ours, (std::vector<std::string>{"x-one", "x-empty", "x-two"}));
  // The recorder returns an optional, so a header dropped for its empty value would compare
  // unequal here.
  EXPECT_EQ(req.header("x-empty"), "");
  EXPECT_EQ(req.header("x-two"), "2 2");
}

// The calls of one thread share the transfer handle; none may leave anything
// to the next: not its headers, body, limits or time-out, nor its connection.
TEST(HttpClient, CallsOnOneThreadCarryNothingOfEachOther) {
  FakePeer peer;
  peer.reply_with({.body = std::string(2000, 'x')});
  const std::string body = "{\"a\":1}";
  // Leaves a method, a header and a body behind that the later GET must not show.
  ASSERT_TRUE(HttpClient().send(peer.base() + "/one", {{"x-one", "1"}}, &body));
  auto small = HttpClient({.max_body_bytes = 100}).get(peer.base() + "/two");
  ASSERT_FALSE(small);
  EXPECT_NE(small.error().display().find("size limit of 100"), std::string::npos) << small.error().display();
  // Fails whether it is refused or runs out of time first.
  EXPECT_FALSE(HttpClient({.timeout = std::chrono::milliseconds(200)}).get(FakePeer::refused_base() + "/"));
  // The two calls before had a cap of 100 bytes and a time-out of 200 ms. Getting all 2000 bytes
  // shows that the cap is gone; the slow route below does the same for the time-out.
  auto plain = HttpClient().get(peer.base() + "/three");
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_EQ(plain->body.size(), 2000u);

  // Longer than the short call's time-out.
  Peer slow;
  auto waited = HttpClient().get(slow.server.url("/slow"));
  ASSERT_TRUE(waited) << waited.error().display();
  EXPECT_EQ(waited->body, "late");

  auto seen = peer.requests();
  // The peer saw `/one`, `/two` and `/three`. The refused call and the slow one went to other
  // addresses, so index 2 is the plain GET.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].target, "/three");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_FALSE(seen[2].header("x-one"));
  EXPECT_FALSE(seen[2].header("content-length"));
}

// A line break or a zero byte in a value stops the call before anything is sent. The error names
// the header so the caller can find it, but leaves out the value, which may be a key.
TEST(HttpClient, RefusesHeaderValuesThatWouldSplitTheRequestWithoutQuotingThem) {
  FakePeer peer;
  for (const std::string& value :
       std::vector<std::string>{"sk-secret\r\nX-Injected: 1", std::string("sk-secret\0x", 11), "sk-secret\n"}) {
    auto r = HttpClient().send(peer.base() + "/", {{"x-api-key", value}});
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().connect);
    EXPECT_EQ(r.error().error().kind(), ErrorKind::NetworkError);
    EXPECT_EQ(r.error().text.find("sk-secret"), std::string::npos) << r.error().text;
    EXPECT_NE(r.error().text.find("x-api-key"), std::string::npos) << r.error().text;
  }
  EXPECT_TRUE(peer.requests().empty());
}

// `send` is the lenient call: once a status has arrived it returns a reply, puts the reason in
// `body_error` and drops the partial body, such as the 5 of 40 bytes in the first case. `get`
// treats the same reply as a failure.
TEST(HttpClient, SendKeepsTheStatusWhenTheBodyFails) {
  FakePeer peer;
  struct Case {
    const char* name;
    CannedReply reply;
    HttpOptions options;
    const char* why;  // part of body_error
  } cases[] = {
      {"cut off", {.status = 500, .body = std::string(40, 'x'), .cut_after = 5}, {}, "transfer closed"},
      {"over the cap", {.status = 200, .body = std::string(2000, 'x')}, {.max_body_bytes = 1000}, "size limit of 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This is the standing reply, so it serves both the lenient and the strict call below.
    peer.reply_with(c.reply);
    auto r = HttpClient(c.options).send(peer.base() + "/", {});
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, c.reply.status);
    ASSERT_TRUE(r->body_error);
    EXPECT_NE(r->body_error->find(c.why), std::string::npos) << *r->body_error;
    EXPECT_TRUE(r->body.empty());
    // The strict calls fail on the same reply.
    auto strict = HttpClient(c.options).get(peer.base() + "/");
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind(), ErrorKind::NetworkError);
  }
}

// `connect` is true only when no connection came about. A time-out after the peer has accepted
// must leave it false, since the request may already have been received.
TEST(HttpClient, SendTellsConnectFailuresFromOthers) {
  auto refused = HttpClient().send(FakePeer::refused_base() + "/", {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().connect) << refused.error().text;

  FakePeer slow;
  slow.reply_with({.body = "{}", .delay = std::chrono::seconds(30)});
  auto late = HttpClient({.timeout = std::chrono::milliseconds(200)}).send(slow.base() + "/", {});
  ASSERT_FALSE(late);
  EXPECT_FALSE(late.error().connect);
  EXPECT_NE(late.error().text.find("timed out"), std::string::npos) << late.error().text;
}

// A self-signed certificate is its own authority, so naming it as `ca_file` is enough to accept
// the peer. The same peer is refused by a client with default options.
TEST(HttpClient, VerifiesCertificatesAgainstTheGivenAuthorities) {
  TempDir dir;
  auto id = TlsIdentity::self_signed_loopback();
  orvane::test_support::write_file(dir / "ca.pem", id.cert_pem);
  FakePeer peer(id);
  peer.reply_with({.body = "secure"});

  auto trusted = HttpClient({.ca_file = dir / "ca.pem"}).get(peer.base() + "/");
  ASSERT_TRUE(trusted) << trusted.error().display();
  EXPECT_EQ(trusted->body, "secure");

  auto untrusted = HttpClient().get(peer.base() + "/");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), ErrorKind::NetworkError);
  EXPECT_NE(untrusted.error().text().find("certificate"), std::string::npos) << untrusted.error().text();
}

// Only address literals count: all of 127.x.x.x with four valid parts, and `[::1]` in brackets.
// "localhost" is a name that must be resolved first, so it is not one, nor is a longer name that
// merely begins with 127.0.0.1.
TEST(HttpClient, KnowsLoopbackAddressLiterals) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},      {"127.1.2.3", true},   {"[::1]", true},       {"localhost", false},
      {"128.0.0.1", false},     {"127.0.0.1.evil.example", false},            {"127.0.0", false},
      {"127.0.0.256", false},   {"127.0.0.1.", false}, {"", false},           {"[::2]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

namespace {

// A form of a file with CRLF and a delimiter-like run in it, and a field
// after it, with the body it must give.
struct FormFixture {
  TempDir dir;
  // The explicit length of 10 keeps the two zero bytes, at which a plain C string would end.
  std::string audio = std::string("RIFF\0\0\r\n--", 10) + std::string(300'000, 'a');
  MultipartForm form;
  std::string expected;

  FormFixture() {
    orvane::test_support::write_file(dir / "take.wav", audio);
    const std::string ct = form.content_type();
    // The boundary belongs to this form, so the expected body is built with the one from its
    // content type; 9 is the length of "boundary=".
    const std::string b = ct.substr(ct.find("boundary=") + 9);
    // The two failing calls come first on purpose: they return the errno value, and `expected` has
    // no part for them.
    EXPECT_EQ(form.add_file("file", "take \"1\".wav", "application/octet-stream", dir / "missing.wav"), ENOENT);
    EXPECT_EQ(form.add_file("file", "folder", "application/octet-stream", dir.path()), EISDIR);
    EXPECT_EQ(form.add_file("file", "take.wav", "application/octet-stream", dir / "take.wav"), 0);
    form.add_field("model", "whisper");
    expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"take.wav\"\r\n" +
               "Content-Type: application/octet-stream\r\n\r\n" + audio + "\r\n" + "--" + b +
               "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper\r\n" + "--" + b + "--\r\n";
  }
};

}  // namespace

TEST(MultipartForm, AFileGoesInWholeAndAFailedOneLeavesNoTrace) {
  FormFixture f;
  EXPECT_EQ(f.form.size(), f.expected.size());
  // Runs that end inside a part's head, inside the file and on the closing delimiter.
  for (std::size_t run : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    std::string body;
    std::vector<char> buf(run);
    for (;;) {
      // The bytes gathered so far are the offset of the next read, and a read of 0 bytes marks the
      // end.
      auto got = f.form.read(body.size(), buf.data(), buf.size());
      ASSERT_TRUE(got) << got.error().display();
      if (*got == 0) break;
      body.append(buf.data(), *got);
    }
    EXPECT_EQ(body, f.expected) << "runs of " << run;
  }
}

TEST(HttpClient, SendsAFormAsItsFileStandsAndAgainAfterARedirect) {
  orvane::test_support::FakePeer peer;
  peer.reply_with({.body = "ok"});
  for (bool redirected : {false, true}) {
    // A 307 makes the client repeat the POST with its body, so the form has to be read a second
    // time from its start.
    if (redirected) peer.queue_replies({{.status = 307, .headers = {{"Location", peer.base() + "/again"}}}});
    FormFixture f;
    const std::string ct = f.form.content_type();
    const std::size_t before = peer.requests().size();
    auto r = HttpClient({.redirect_to_http = true}).send(peer.base() + "/form", {{"Content-Type", ct}}, std::move(f.form));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->body, "ok");
    const auto reqs = peer.requests();
    // The peer keeps requests from both passes: 1 after the first, then 1 + 2 = 3 after the
    // redirected one.
    ASSERT_EQ(reqs.size(), before + (redirected ? 2 : 1));
    for (std::size_t i = before; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].header("Content-Type"), ct);
      EXPECT_EQ(reqs[i].body, f.expected) << reqs[i].target;
    }
  }
}

TEST(HttpClient, AFormWhoseFileBecameShorterIsNotSent) {
  orvane::test_support::FakePeer peer;
  FormFixture f;
  // The file had 300'010 bytes when it was added, so the size counted for the form no longer
  // holds. This must be reported as a file error, not a network one.
  std::filesystem::resize_file(f.dir / "take.wav", 1000);
  auto r = HttpClient().send(peer.base() + "/form", {{"Content-Type", f.form.content_type()}}, std::move(f.form));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().connect);
  EXPECT_EQ(r.error().error().kind(), ErrorKind::FileReadError);
  EXPECT_NE(r.error().text.find("shorter"), std::string::npos) << r.error().text;
}
