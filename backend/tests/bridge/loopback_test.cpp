/*
 * Runs the loopback HTTP server inside the test process and checks who gets an answer from it,
 * what that answer is, and what it costs in memory and time. A Served sets up a command table, a
 * bridge and a started server; the tests take its port and token and talk to it through httplib,
 * or through RawConnection where partial, oversized or malformed requests are needed. Drip keeps
 * many unfinished requests going from a second thread while ordinary commands are timed against
 * them. As server and tests share one process, the server's memory shows up in the test's own
 * resident size.
 */
#include "bridge/loopback.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib.hpp"


using namespace orvane;
using namespace orvane::bridge;
using namespace std::chrono_literals;

namespace {

// The order of the members matters: the bridge is built from the table and the app, and the server
// from the bridge. Destruction runs the other way, so the server goes first while all it was built
// on still exists.
struct Served {
  CommandTable table;
  AppHandle app;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<LoopbackServer> server;
  int port = 0;

  Served() {
    // Hands its argument straight back, so a reply of "hi" in JSON quotes proves that a request
    // went through the token check, argument decoding and the command itself.
    table.async("echo_value", [](std::string v) -> Result<std::string> { return v; }, Arg<std::string>{"value"});
    bridge = std::make_unique<Bridge>(table, app);
    add_app_facilities(*bridge);
    server = std::make_unique<LoopbackServer>(*bridge, embedded_static_files());
    // The port is known only once the server has started; host(), origin() and the clients all
    // depend on it.
    port = server->start();
  }

  // Each call gives a new client with its own connection. The five-second limits turn a server
  // that hangs into a failed test instead of a test run that never ends.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    // Without this, small writes may be held back until earlier ones are acknowledged, which would
    // add up over hundreds of short commands.
    c.set_tcp_nodelay(true);
    return c;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string origin() const { return "http://" + host(); }
  // The token goes into the query because the event stream takes it nowhere else. The closing
  // blank line completes the head, so the server can answer at once.
  std::string stream_request() const {
    return "GET /events?token=" + server->token() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  }
};

// A bare connection, for what a well-behaved client never sends.
class RawConnection {
 public:
  // A failed connect does not throw; it shows in connected() and in send_all() returning false, so
  // a caller has to look at one of them.
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // The object owns its descriptor. Tests that keep several hold them by unique_ptr, so a growing
  // vector moves pointers and never the owner of a descriptor.
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL matters because the
      // tests write to connections the server has closed: without it SIGPIPE would end the whole
      // test process, with it the call just fails.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Up to the end of the answer's head; what came by then if the peer closes first.
  std::string read_head(std::chrono::milliseconds wait = 5s) {
    std::string got;
    // Searches everything received so far and not just the latest piece, so a blank line split
    // over two reads is still found.
    while (got.find("\r\n\r\n") == std::string::npos) {
      // The wait starts anew for each piece: it limits how long the peer may be silent, not how
      // long the whole head may take.
      if (!readable(wait)) break;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Whether the peer ends the connection within `wait`, reading past what it sends.
  bool closed_by_peer(std::chrono::milliseconds wait) {
    // Polls in steps of 10 ms so that the deadline is looked at even when nothing arrives. A peer
    // that stays open costs the caller the full wait.
    for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;) {
      if (!readable(10ms)) continue;
      char buf[4096];
      // Zero is an orderly end and a negative value an error such as a reset; both count as
      // closed. A server that closes with unread input typically causes the reset.
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

 private:
  // poll also reports a hang-up or an error, though only POLLIN is asked for, so true means that
  // recv will not block, not that there is data. A timeout and a failed poll both give false.
  bool readable(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  int fd_;
  bool connected_ = false;
};

// The line looks like "VmRSS:   5124 kB": cutting six characters drops the label, and stol skips
// the blanks and stops before the unit, giving 5124. Without such a line the result is -1.
long resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

// Sends the same harmless command with different headers, so the status depends on the token,
// Origin and Host alone.
TEST(Loopback, RequestsMustCarryTokenAndOwnOrigin) {
  Served s;
  ASSERT_GT(s.port, 0);
  const std::string good = s.server->token();
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    std::string query = "";
  } cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Orvane-Token", std::string(good.size(), 'a')}}, 403},
      {"foreign origin", {{"X-Orvane-Token", good}, {"Origin", "http://evil.example"}}, 403},
      {"other port", {{"X-Orvane-Token", good}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"foreign host", {{"X-Orvane-Token", good}, {"Host", "attacker.example:" + std::to_string(s.port)}}, 403},
      // Cookies reach every port of the host, so a cookie is no proof.
      {"cookie only", {{"Cookie", "a=b; ov_token=" + good}}, 403},
      {"token in the address only", {}, 403, "?token=" + good},
      {"token header", {{"X-Orvane-Token", good}}, 200},
      {"own origin", {{"X-Orvane-Token", good}, {"Origin", s.origin()}}, 200},
  };
  for (const auto& c : cases) {
    auto cl = s.client();
    auto res = cl.Post("/ipc/echo_value" + c.query, c.headers, R"({"value":"hi"})", "application/json");
    // A refusal has to arrive as an HTTP status; a connection dropped without an answer fails
    // here.
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 200) EXPECT_EQ(res->body, R"("hi")") << c.name;
  }
}

// The cases run in order against one server and build on each other: a code is used up by the case
// that is granted, so moving a case changes what is expected of the next.
TEST(Loopback, TheAddressCarriesACodeTakenOnceForTheToken) {
  Served s, elsewhere;
  // Each call to url() has to give a fresh code, since the cases below expect two codes of the
  // same server to be granted independently.
  auto code_of = [](Served& at) {
    const std::string address = at.server->url(), prefix = at.origin() + "/?code=";
    EXPECT_TRUE(address.starts_with(prefix)) << address;
    EXPECT_EQ(address.find(at.server->token()), std::string::npos) << "the token in the address";
    return address.substr(prefix.size());
  };
  const std::string printed = code_of(s), other = code_of(s);
  std::string altered = code_of(s);
  // Puts 1 in place of a final 0 and 0 in place of anything else, so a code ending in 7 ends in 0
  // and the result always differs from the real one.
  altered.back() = altered.back() == '0' ? '1' : '0';
  // Sealed with another server's token.
  const std::string foreign = code_of(elsewhere);
  struct Case {
    const char* name;
    std::string code;
    bool granted;
    httplib::Headers extra = {};
  } cases[] = {
      {"the printed code", printed, true},
      {"the printed code again", printed, false},
      {"a code with one digit changed", altered, false},
      {"a code of another server", foreign, false},
      {"no code", "", false},
      {"a code from a foreign page", other, false, {{"Origin", "http://evil.example"}}},
      // Refused before it was looked at, so still good.
      {"a second fresh code", other, true},
      {"the second code again", other, false},
  };
  for (const auto& c : cases) {
    auto cl = s.client();
    httplib::Headers h = c.extra;
    // An empty code leaves the header out altogether instead of sending it empty.
    if (!c.code.empty()) h.emplace("X-Orvane-Code", c.code);
    auto res = cl.Post("/session", h, "", "application/json");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.granted ? 200 : 403) << c.name;
    // The granted body must be exactly an object with the token and nothing more; a refusal must
    // not contain the token anywhere.
    if (c.granted) EXPECT_EQ(json::parse(res->body), json({{"token", s.server->token()}})) << c.name;
    else EXPECT_EQ(res->body.find(s.server->token()), std::string::npos) << c.name;
  }
  auto cl = s.client();
  // The exchange works by POST only; a plain GET of the same path gets 405.
  auto get = cl.Get("/session");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
}

TEST(Loopback, AnswersCommandsAndFacilities) {
  Served s;
  httplib::Headers h{{"X-Orvane-Token", s.server->token()}};
  // The %7C in a path is an encoded bar, as in plugin:app|version. A body that is not JSON gives
  // 400, while a refused, unknown or failing command gives 422. A key repeated inside an argument
  // is an error, but of an argument given twice the last one counts.
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* reply;
  } cases[] = {
      {"/ipc/plugin:app%7Cversion", "{}", 200, R"("0.3.11")"},
      {"/ipc/plugin:process%7Cexit", "{}", 422, R"("Command plugin:process|exit not allowed by ACL")"},
      {"/ipc/echo_value", "{}", 422,
       R"("invalid args `value` for command `echo_value`: command echo_value missing required key value")"},
      {"/ipc/echo_values", "{}", 422, R"("Command echo_values not found")"},
      {"/ipc/echo_value", "not json", 400, nullptr},
      {"/ipc/echo_value", R"({"value":{"k":1,"k":2}})", 422,
       R"("invalid args `value` for command `echo_value`: duplicate field `k`")"},
      {"/ipc/echo_value", R"({"value":"first","value":"last"})", 200, R"("last")"},
  };
  for (const auto& c : cases) {
    auto cl = s.client();
    auto res = cl.Post(c.path, h, c.body, "application/json");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    // A null reply means that only the status is fixed, as for the body that is not JSON.
    if (c.reply) EXPECT_EQ(res->body, c.reply) << c.path;
  }
}

TEST(Loopback, ServesThePageWithItsPolicyAndNoCookie) {
  Served s;
  // The page and its files hold no secret: a reload, which has no token in
  // its address any more, gets them too. The Host check still applies.
  for (const std::string& path : {"/?token=" + s.server->token(), std::string("/"), std::string("/index.html")}) {
    SCOPED_TRACE(path);
    auto cl = s.client();
    auto page = cl.Get(path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
    // Only the start of the policy is compared, as the hash that follows depends on the page's
    // content.
    EXPECT_TRUE(page->get_header_value("Content-Security-Policy").starts_with("default-src 'self'; script-src 'self' 'sha256-"));
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  }
  auto cl = s.client();
  auto missing = cl.Get("/nope.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto foreign = cl.Get("/", {{"Host", "attacker.example:" + std::to_string(s.port)}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
}

TEST(Loopback, EventStreamDeliversEmittedEvents) {
  Served s;
  // Only the reader thread touches this string until the join; the atomic flag is all that the two
  // threads share while both run.
  std::string received;
  std::atomic<bool> got{false};
  std::thread reader([&] {
    auto cl = s.client();
    cl.Get("/events?token=" + s.server->token(), [&](const char* data, size_t len) {
      // Data may arrive in pieces, so it is collected until the blank line that ends an event.
      // Returning false makes httplib give up the otherwise endless request.
      received.append(data, len);
      if (received.find("\n\n") == std::string::npos) return true;
      got = true;  // stop after the first event
      return false;
    });
  });
  // The reader subscribes when its request arrives; emit until it has the event.
  for (int i = 0; i < 200 && !got; ++i) {
    // An event emitted before the reader has subscribed is missed, hence the repeats: 200 rounds
    // of 10 ms, about two seconds at most.
    s.app.emit("cloud-error", "offline");
    std::this_thread::sleep_for(10ms);
  }
  reader.join();
  // Several events may have come in one piece, so only the beginning is compared.
  EXPECT_TRUE(received.starts_with("event: cloud-error\ndata: \"offline\"\n\n")) << received;
}

TEST(Loopback, EventStreamTakesTheTokenInItsAddressOnly) {
  Served s;
  const std::string good = s.server->token();
  struct Case {
    const char* name;
    std::string target;
    // Carries its own line ending, so an empty one adds no line to the head.
    std::string extra_header;
    // The spaces around the number make it match the status line and not digits elsewhere in the
    // head.
    const char* status;
  } cases[] = {
      {"no token", "/events", "", " 403 "},
      {"cookie only", "/events", "Cookie: ov_token=" + good + "\r\n", " 403 "},
      {"wrong token", "/events?token=" + std::string(good.size(), 'a'), "", " 403 "},
      {"token in the address", "/events?token=" + good, "", " 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port);
    ASSERT_TRUE(conn.send_all("GET " + c.target + " HTTP/1.1\r\nHost: " + s.host() + "\r\n" + c.extra_header + "\r\n"));
    EXPECT_NE(conn.read_head().find(c.status), std::string::npos);
  }
}

TEST(Loopback, RefusesBodiesOverTheCapBeforeReadingThem) {
  Served s;
  // Left without the closing blank line, so that each case can add its own headers before the head
  // is ended.
  const std::string head = "POST /ipc/echo_value HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Orvane-Token: " +
                           s.server->token() + "\r\nContent-Type: application/json\r\n";
  const std::size_t hundred_mib = 100u << 20;
  struct Case {
    const char* name;
    std::string headers;
    const char* status;
    const char* request_line = nullptr;  // in place of the command's method and path
  } cases[] = {
      {"100 MB body", "Content-Length: " + std::to_string(hundred_mib) + "\r\n", " 413 "},
      {"length beyond 64 bits", "Content-Length: 99999999999999999999999\r\n", " 400 "},
      {"no length", "", " 411 "},
      {"chunked", "Transfer-Encoding: chunked\r\n", " 411 "},
      // Without the token nothing may send a body, however small.
      {"file request with a body", "Content-Length: 1000\r\n", " 413 ", "GET /index.html"},
      {"post to a file", "Content-Length: 2\r\n", " 405 ", "POST /index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Measured anew for each case, so growth from an earlier one is not charged to the next.
    const long before = resident_kib();
    RawConnection conn(s.port);
    std::string request = head + c.headers + "\r\n";
    // Replaces everything before the protocol version, turning "POST /ipc/echo_value" into "GET
    // /index.html" and leaving the rest of the head as it was.
    if (c.request_line) request.replace(0, request.find(" HTTP/1.1"), c.request_line);
    ASSERT_TRUE(conn.send_all(request));
    // The answer comes before a byte of the body was sent.
    EXPECT_NE(conn.read_head().find(c.status), std::string::npos);
    // Whatever the client sends on is not kept.
    const std::string block(1 << 16, ' ');
    // Up to 1600 blocks of 64 KiB make the 100 MiB; the loop ends early as soon as the server has
    // closed and a send fails.
    for (std::size_t sent = 0; sent < hundred_mib && conn.send_all(block); sent += block.size()) {
    }
    EXPECT_TRUE(conn.closed_by_peer(5s));
    // 8 MiB leaves room for ordinary allocations but is far below the 100 MiB that keeping the
    // body would cost.
    EXPECT_LT(resident_kib() - before, 8 * 1024) << "KiB grown";
  }
  // The server still answers.
  auto cl = s.client();
  auto ok = cl.Post("/ipc/echo_value", {{"X-Orvane-Token", s.server->token()}}, R"({"value":"hi"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(Loopback, OpeningMoreStreamsThanAllowedClosesTheOldest) {
  Served s;
  std::vector<std::unique_ptr<RawConnection>> streams;
  // Runs up to and including the limit, so it opens exactly one stream too many.
  for (std::size_t i = 0; i <= LoopbackServer::kMaxStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(s.port));
    ASSERT_TRUE(streams.back()->send_all(s.stream_request()));
    // Waiting for each head before opening the next settles the order, so the front stream really
    // is the oldest.
    ASSERT_NE(streams.back()->read_head().find(" 200 "), std::string::npos) << "stream " << i;
  }
  EXPECT_TRUE(streams.front()->closed_by_peer(5s));
  EXPECT_FALSE(streams[1]->closed_by_peer(200ms));
  EXPECT_FALSE(streams.back()->closed_by_peer(200ms));
}

// Clients without the token that send their request a byte a second, all
// at once from one thread; a connection the server ended is left alone.
class Drip {
 public:
  // All connections are made before the thread starts, so neither the vector nor failed_ changes
  // while the thread is running.
  Drip(const Served& s, int count) : request_(slow_request(s)) {
    for (int i = 0; i < count; ++i) {
      conns_.push_back(std::make_unique<RawConnection>(s.port));
      if (!conns_.back()->connected()) failed_ = true;
    }
    thread_ = std::thread([this] {
      for (std::size_t at = 0; !done_ && at < request_.size(); ++at) {
        for (auto& c : conns_) c->send_all(request_.substr(at, 1));
        // Twenty naps of 50 ms make the second; checking done_ between them lets the destructor
        // finish quickly.
        for (int i = 0; i < 20 && !done_; ++i) std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Drip() {
    // The flag has to be set before the join, or the destructor would wait until the whole request
    // had been dripped out.
    done_ = true;
    thread_.join();
  }
  bool all_connected() const { return !failed_; }
  std::vector<std::unique_ptr<RawConnection>>& connections() { return conns_; }

 private:
  static std::string slow_request(const Served& s) {
    // With a five-digit port this is 77 bytes, so at one byte a second it is still unfinished when
    // a minute has passed.
    return "POST /ipc/echo_value HTTP/1.1\r\nHost: " + s.host() + "\r\nContent-Length: 2\r\n\r\n{}";
  }
  const std::string request_;
  std::vector<std::unique_ptr<RawConnection>> conns_;
  bool failed_ = false;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A command over its own connection; the bound only guards against a stall.
std::optional<std::string> echo(Served& s, httplib::Client& cl, const std::string& value) {
  auto res = cl.Post("/ipc/echo_value", {{"X-Orvane-Token", s.server->token()}}, json{{"value", value}}.dump(),
                     "application/json");
  // Gives no value both when no answer came and when the status was not 200; compared with an
  // expected string, either fails the test.
  if (!res || res->status != 200) return std::nullopt;
  return res->body;
}

TEST(Loopback, SlowClientsAndOpenStreamsLeaveOtherRequestsAlone) {
  Served s;
  std::vector<std::unique_ptr<RawConnection>> streams;
  // Opens exactly as many streams as are allowed, so none of them is closed to make room.
  for (std::size_t i = 0; i < LoopbackServer::kMaxStreams; ++i) {
    streams.push_back(std::make_unique<RawConnection>(s.port));
    ASSERT_TRUE(streams.back()->send_all(s.stream_request()));
    ASSERT_NE(streams.back()->read_head().find(" 200 "), std::string::npos);
  }
  Drip slow(s, 16);
  ASSERT_TRUE(slow.all_connected());
  auto cl = s.client();
  cl.set_keep_alive(true);
  cl.set_read_timeout(10);
  // Every value is different, so a reply that belongs to another request would be noticed.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(echo(s, cl, "x" + std::to_string(i)), "\"x" + std::to_string(i) + "\"") << i;
  // The streams are still open.
  EXPECT_FALSE(streams.front()->closed_by_peer(100ms));
}

TEST(Loopback, ManySlowClientsWithoutTheTokenAreDroppedAndStallNothing) {
  Served s;
  Drip slow(s, 300);
  ASSERT_TRUE(slow.all_connected());
  // Accepted in order: the slow ones are in the server before this command.
  auto cl = s.client();
  cl.set_connection_timeout(10);
  cl.set_read_timeout(10);
  EXPECT_EQ(echo(s, cl, "answered"), R"("answered")");
  // Not one of them is let to stay: a request head gets ten seconds.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  std::size_t dropped = 0;
  for (auto& c : slow.connections()) {
    // All connections share one deadline of a minute, so 300 of them cannot add up to 300 separate
    // waits.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    // At least 1 ms, because with nothing left the check would return false without looking and a
    // connection dropped long ago would be counted as open.
    if (c->closed_by_peer(std::max(left, 1ms))) ++dropped;
  }
  EXPECT_EQ(dropped, slow.connections().size());
  // And the server answers as before.
  auto after = s.client();
  EXPECT_EQ(echo(s, after, "still"), R"("still")");
}
