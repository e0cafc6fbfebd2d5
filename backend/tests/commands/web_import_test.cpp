// The web page text of the organisation import: the reduction of HTML to
// text, the body's charset, and the fetch against local HTTP and HTTPS peers.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"
#include "commands/web_import.hpp"
#include "net/fake_peer.hpp"
#include "support/local_server.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::commands::web_import;
using orvane::test_support::LocalServer;

namespace {

TEST(WebImportText, RemoveBlock) {
  struct {
    const char* text;
    const char* tag;
    const char* out;
  } cases[] = {
      {"a<SCRIPT>x</SCRIPT>b", "script", "ab"},
      {"a<Script>x</sCrIpT>b<script>y</script>c", "script", "abc"},
      {"a<style media=screen>x</style>b", "style", "ab"},
      {"x<script>never closed", "script", "x"},
      {"a<scripts>x</script>b", "script", "ab"},
      {"a<style >x</style >b</style>c", "style", "ac"},
      {"a<img alt='<script'>b</script>c", "script", "a<img alt='c"},
      {"no blocks", "script", "no blocks"},
      {"\xc4\xb0<script>\xc4\xb0\xc4\xb0</script>\xc4\xb0", "script", "\xc4\xb0\xc4\xb0"},
      {"<SCR\xc4\xb0PT>x</SCR\xc4\xb0PT>y", "script", "<SCR\xc4\xb0PT>x</SCR\xc4\xb0PT>y"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_block(c.text, c.tag), c.out) << c.text;
}

TEST(WebImportText, HtmlToText) {
  // The cases fix the order of the steps. Script and style blocks vanish without a gap, while
  // other tags become a space (A<br>B gives "A B"). Entities are decoded after the tags are gone,
  // so &lt;b&gt; stays visible as <b>, and &amp; is decoded before &lt;, so &amp;lt; also ends as
  // <. Names are case-sensitive, and those outside the small known set stay as written.
  // Whitespace, no-break spaces included, then shrinks to single spaces.
  struct {
    std::string html;
    std::string text;
  } cases[] = {
      {"<html><head><title>Praktijk Noord &amp; Partners</title><style>h1{color:red}</style></head><body>"
       "<h1>Welkom</h1><p>Wachttijd:&nbsp;3 weken</p><SCRIPT>track();</SCRIPT><p>Open ma&ndash;vr</p></body></html>",
       "Praktijk Noord & Partners Welkom Wachttijd: 3 weken Open ma&ndash;vr"},
      {"a < b and c > d", "a d"},
      {"A<br>B", "A B"},
      {"it&#039;s &#39;x&#39; &quot;q&quot;", "it's 'x' \"q\""},
      {"&amp;lt;b&amp;gt;", "<b>"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"&AMP; &eacute; &#8211;", "&AMP; &eacute; &#8211;"},
      {"<!-- a > b -->c", "b -- c"},
      {" \n\t<p> </p>\r\n \xc2\xa0", ""},
      {"", ""},
      {"one\xe2\x80\xa8two\xc2\xa0\xc2\xa0three", "one two three"},
      {"\xc4\xb0 <script>x</script> \xc4\xb0<STYLE>\xc4\xb0</style>\xc4\xb0", "\xc4\xb0 \xc4\xb0\xc4\xb0"},
      {std::string(12001, 'a'), std::string(12000, 'a')},
      {std::string(12000, 'a'), std::string(12000, 'a')},
      {[] {
         std::string s;
         // 12000 characters of two bytes each come back whole, so the limit counts characters, not
         // bytes. The last case shows that the cut follows the trimming: 11999 letters, a space
         // and b are cut to 12000 and keep the space at the end.
         for (int i = 0; i < 12000; ++i) s += "\xc3\xa9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 12000; ++i) s += "\xc3\xa9";
         return s;
       }()},
      {std::string(11999, 'a') + " b", std::string(11999, 'a') + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html.substr(0, 80);
}

TEST(WebImportText, BodyCharset) {
  // A byte order mark overrides the header's charset. Without one the header decides, and an
  // unknown or absent charset falls back to UTF-8 with U+FFFD for bad bytes. The UTF-16 bodies
  // give their length of 6 because they contain zero bytes, at which a plain C string would end.
  // "\xff" "b" is split since b would otherwise be read as another hex digit.
  struct {
    std::string body;
    const char* content_type;
    const char* text;
  } cases[] = {
      {"caf\xc3\xa9", "text/html", "caf\xc3\xa9"},
      {"caf\xe9", "text/html; charset=ISO-8859-1", "caf\xc3\xa9"},
      {"\x80 5", "text/html;charset=\"windows-1252\"", "\xe2\x82\xac 5"},
      {"caf\xe9", "text/html; charset=no-such-charset", "caf\xef\xbf\xbd"},
      {"\xef\xbb\xbfx", "text/html; charset=ISO-8859-1", "x"},
      {std::string("\xff\xfe" "h\0i\0", 6), "text/html; charset=utf-8", "hi"},
      {std::string("\xfe\xff\0h\0i", 6), "", "hi"},
      {"\x82\xa0", "text/html; charset=Shift_JIS", "\xe3\x81\x82"},
      {"a\xff" "b", "", "a\xef\xbf\xbd" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body(c.body, c.content_type), c.text) << c.content_type;
}

class WebImportFetch : public ::testing::Test {
 protected:
  // The routes are registered before the server starts, so no request can meet a half-filled
  // table.
  void SetUp() override {
    auto& r = server.routes();
    r.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
      // Written on a server thread and read by the test once the fetch has returned.
      agent = req.get_header_value("User-Agent");
      res.set_content("<p>Caf\xe9 &amp; co</p>", "text/html; charset=iso-8859-1");
    });
    // /hop/n redirects n times before it answers, so the number in the path is the number of
    // redirects the client must follow.
    r.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      if (n == 0) res.set_content("<b>arrived</b>", "text/html");
      else res.set_redirect(server.url("/hop/" + std::to_string(n - 1)), 302);
    });
    r.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      // The two redirects to other schemes must fail in the client: following the second would
      // read a file on this machine.
      res.set_redirect("ftp://127.0.0.1/file", 302);
    });
    r.Get("/local-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname", 302);
    });
    r.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<h1>Not here</h1>", "text/html");
    });
    r.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 410;
      // The message nested in this JSON is what the error should carry, whereas /missing has a
      // plain body that is passed on whole.
      res.set_content(R"({"error": {"message": "gone"}})", "application/json");
    });
    r.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      // Past the 5 MiB read, the tag would close and show its tail.
      res.set_content("<" + std::string(6u << 20, 'a') + ">tail", "text/html");
    });
    // These answer only once the test has its result: the client's time-out
    // is what ends the request.
    r.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      hold.wait();
      res.set_content("late", "text/html");
    });
    r.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Announces 100 bytes and sends 10, so the client gets its headers and then waits for a body
      // that does not come.
      res.set_content_provider(100, "text/html", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("0123456789", 10);
          return true;
        }
        hold.wait();
        return false;
      });
    });
    server.start();
  }

  Result<std::string> fetch(const std::string& url) {
    FetchOptions o;
    o.timeout = std::chrono::seconds(30);  // a stall bound: loaded, the peer takes seconds to send 6 MiB
    return fetch_url_text(url, o);
  }

  // Frees the waiting handlers before the members are destroyed. Otherwise stopping the server
  // could take until their 60 s bound runs out.
  void TearDown() override { hold.release(); }

  // Declared before the server, which stops (and lets its handlers go) first.
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void wait() {
      std::unique_lock lock(mu);
      // The predicate makes a release that comes before the wait count as well: `open` stays true,
      // and later waits return at once.
      cv.wait_for(lock, std::chrono::seconds(60), [this] { return open; });  // a stall bound
    }
    void release() {
      {
        // The inner block drops the lock before the notification, so woken threads need not wait
        // for it.
        std::lock_guard lock(mu);
        open = true;
      }
      cv.notify_all();
    }
  } hold;
  LocalServer server;
  std::string agent;
};

TEST_F(WebImportFetch, FetchesAndConvertsThePage) {
  // The spaces and the newline around the address must be trimmed, as pasted input often has them.
  auto r = fetch("  " + server.url("/page") + "\n");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, "Caf\xc3\xa9 & co");
  EXPECT_EQ(agent, kUserAgent);
  EXPECT_EQ(agent.size(), 111u);
  // An empty body is a success with empty text, not a failure.
  EXPECT_EQ(fetch(server.url("/empty")), Result<std::string>(""));
}

TEST_F(WebImportFetch, Failures) {
  // Maps success to a kind that the comparison below does not expect, so an unexpected success
  // fails the test without reading an absent error.
  auto kind_of = [](const Result<std::string>& r) { return r ? ErrorKind::InternalError : r.error().kind(); };
  EXPECT_EQ(fetch(" \t "), Result<std::string>(fail(OrvaneError::internal("No URL provided"))));
  // Without a scheme, and with one in capitals, the address gets "https://":
  // TLS to a plain HTTP peer fails.
  const std::string hostport = "127.0.0.1:" + std::to_string(server.port());
  for (const std::string& url : {hostport + "/page", "HTTP://" + hostport + "/page"}) {
    auto r = fetch(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError) << url;
  }
  EXPECT_EQ(fetch(server.url("/missing")),
            Result<std::string>(fail(OrvaneError::api("WebImport", 404, "<h1>Not here</h1>"))));
  EXPECT_EQ(fetch(server.url("/gone")), Result<std::string>(fail(OrvaneError::api("WebImport", 410, "gone"))));
  EXPECT_EQ(kind_of(fetch(test_support::FakePeer::refused_base() + "/")), ErrorKind::NetworkError);
  // /slow sends no headers before 200 ms pass, so the failure belongs to the request. The stalled
  // fetch below fails later, in the body, and the prefix of the message tells the two apart.
  auto late = fetch_url_text(server.url("/slow"), {.timeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), ErrorKind::NetworkError);
  EXPECT_FALSE(late.error().text().starts_with("Failed to read response body: ")) << late.error().text();
  // Long enough for the headers to arrive on a loaded machine; the body never does.
  auto stalled = fetch_url_text(server.url("/stall"), {.timeout = std::chrono::seconds(3)});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), ErrorKind::NetworkError);
  EXPECT_TRUE(stalled.error().text().starts_with("Failed to read response body: ")) << stalled.error().text();
}

TEST_F(WebImportFetch, RedirectsAndTheReadCap) {
  // Ten redirects are followed and the eleventh is an error; the two calls sit on either side of
  // that limit.
  EXPECT_EQ(fetch(server.url("/hop/10")), Result<std::string>("arrived"));
  auto too_many = fetch(server.url("/hop/11"));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind(), ErrorKind::NetworkError);
  for (const char* path : {"/elsewhere", "/local-file"}) {
    auto r = fetch(server.url(path));
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError) << path;
  }
  auto huge = fetch(server.url("/huge"));
  // Reaching the cap cuts the page off and is no error. What was read is one unclosed tag, which
  // leaves no text; "tail" would mean that the cap was not applied.
  EXPECT_EQ(huge, Result<std::string>("")) << (huge ? *huge : huge.error().display());
}

TEST(WebImportTls, VerifiesCertificates) {
  test_support::TempDir dir;
  auto id = test_support::TlsIdentity::self_signed_loopback();
  // The certificate is self-signed, so it can serve as its own authority.
  test_support::write_file(dir / "ca.pem", id.cert_pem);
  test_support::FakePeer peer(id);
  peer.reply_with({.status = 200, .content_type = "text/html; charset=utf-8", .body = "<p>secure</p>"});
  auto trusted = fetch_url_text(peer.base() + "/", {.ca_file = dir / "ca.pem"});
  EXPECT_EQ(trusted, Result<std::string>("secure"));
  // The same peer without the authority file must be refused, which shows that the success above
  // came from that file and not from a skipped check.
  auto untrusted = fetch_url_text(peer.base() + "/");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), ErrorKind::NetworkError);
}

TEST(WebImportCommand, AnswersThroughTheDispatcher) {
  LocalServer server;
  server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>hello</p>", "text/html");
  });
  server.start();
  bridge::CommandTable table;
  register_commands(table);
  const auto* entry = table.find("fetch_url_text");
  ASSERT_NE(entry, nullptr);
  // The handler is called directly and returns its reply, so the callback can stay null.
  auto reply = entry->handler({"fetch_url_text", {{"url", server.url("/")}}, nullptr, AppHandle{}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, "hello");
  reply = entry->handler({"fetch_url_text", {{"url", " "}}, nullptr, AppHandle{}});
  // A failure of the command is an object with type and message, whereas the missing argument
  // below gives a plain string.
  EXPECT_EQ(reply.value, nlohmann::json({{"type", "InternalError"}, {"message", "No URL provided"}}));
  reply = entry->handler({"fetch_url_text", nlohmann::json::object(), nullptr, AppHandle{}});
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid args `url`"));
}

}  // namespace
