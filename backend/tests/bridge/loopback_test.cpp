#include "bridge/loopback.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "lib.hpp"

using namespace orvane;
using namespace orvane::bridge;
using namespace std::chrono_literals;

namespace {

struct Served {
  CommandTable table;
  AppHandle app;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<LoopbackServer> server;
  int port = 0;

  Served() {
    table.async("echo_value", [](std::string v) -> Result<std::string> { return v; }, Arg<std::string>{"value"});
    bridge = std::make_unique<Bridge>(table, app);
    add_app_facilities(*bridge);
    server = std::make_unique<LoopbackServer>(*bridge, embedded_static_files());
    port = server->start();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    return c;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string origin() const { return "http://" + host(); }
};

}  // namespace

TEST(Loopback, RequestsMustCarryTokenAndOwnOrigin) {
  Served s;
  ASSERT_GT(s.port, 0);
  const std::string good = s.server->token();
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Orvane-Token", std::string(good.size(), 'a')}}, 403},
      {"foreign origin", {{"X-Orvane-Token", good}, {"Origin", "http://evil.example"}}, 403},
      {"other port", {{"X-Orvane-Token", good}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"foreign host", {{"X-Orvane-Token", good}, {"Host", "attacker.example:" + std::to_string(s.port)}}, 403},
      {"token header", {{"X-Orvane-Token", good}}, 200},
      {"own origin", {{"X-Orvane-Token", good}, {"Origin", s.origin()}}, 200},
      {"cookie", {{"Cookie", "a=b; ov_token=" + good}}, 200},
  };
  for (const auto& c : cases) {
    auto cl = s.client();
    auto res = cl.Post("/ipc/echo_value", c.headers, R"({"value":"hi"})", "application/json");
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    if (c.status == 200) EXPECT_EQ(res->body, R"("hi")") << c.name;
  }
}

TEST(Loopback, AnswersCommandsAndFacilities) {
  Served s;
  httplib::Headers h{{"X-Orvane-Token", s.server->token()}};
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
  };
  for (const auto& c : cases) {
    auto cl = s.client();
    auto res = cl.Post(c.path, h, c.body, "application/json");
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    if (c.reply) EXPECT_EQ(res->body, c.reply) << c.path;
  }
}

TEST(Loopback, ServesThePageWithItsPolicy) {
  Served s;
  auto cl = s.client();
  auto page = cl.Get("/?token=" + s.server->token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
  EXPECT_TRUE(page->get_header_value("Content-Security-Policy").starts_with("default-src 'self'; script-src 'self' 'sha256-"));
  EXPECT_NE(page->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);
  auto missing = cl.Get("/nope.js", {{"X-Orvane-Token", s.server->token()}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(Loopback, EventStreamDeliversEmittedEvents) {
  Served s;
  std::string received;
  std::atomic<bool> got{false};
  std::thread reader([&] {
    auto cl = s.client();
    cl.Get("/events", {{"X-Orvane-Token", s.server->token()}}, [&](const char* data, size_t len) {
      received.append(data, len);
      if (received.find("\n\n") == std::string::npos) return true;
      got = true;  // stop after the first event
      return false;
    });
  });
  // The reader subscribes when its request arrives; emit until it has the event.
  for (int i = 0; i < 200 && !got; ++i) {
    s.app.emit("cloud-error", "offline");
    std::this_thread::sleep_for(10ms);
  }
  reader.join();
  EXPECT_TRUE(received.starts_with("event: cloud-error\ndata: \"offline\"\n\n")) << received;
}
