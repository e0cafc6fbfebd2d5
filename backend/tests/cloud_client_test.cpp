// The account API's client: addresses, the one reply rule, and the addresses
// a key or the browser may be sent to. No keychain is involved here.
#include <functional>

#include <gtest/gtest.h>

#include "cloud.hpp"
#include "cloud_fixture.hpp"
#include "net/fake_peer.hpp"

using namespace orvane;
using namespace orvane::cloud;
using namespace orvane::test_support;

namespace {

TEST(CloudUrls, ProxyAddressesFromABase) {
  struct Case {
    const char* base;
    const char* chat;
    const char* transcriptions;
  } cases[] = {
      {"https://p.example.com", "https://p.example.com/chat/completions",
       "https://p.example.com/v1/audio/transcriptions"},
      {"https://p.example.com/v1/", "https://p.example.com/v1/chat/completions",
       "https://p.example.com/v1/audio/transcriptions"},
      {"https://p.example.com/v1", "https://p.example.com/v1/chat/completions",
       "https://p.example.com/v1/audio/transcriptions"},
      {"https://p.example.com///", "https://p.example.com/chat/completions",
       "https://p.example.com/v1/audio/transcriptions"},
      {"https://p.example.com/V1", "https://p.example.com/V1/chat/completions",
       "https://p.example.com/V1/v1/audio/transcriptions"},
      {"https://p.example.com/v1/v1", "https://p.example.com/v1/v1/chat/completions",
       "https://p.example.com/v1/v1/audio/transcriptions"},
      {"https://p.example.com/xv1", "https://p.example.com/xv1/chat/completions",  // not a "/v1" segment
       "https://p.example.com/xv1/v1/audio/transcriptions"},
      {"", "/chat/completions", "/v1/audio/transcriptions"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chat_completions_url(c.base), c.chat) << c.base;
    EXPECT_EQ(transcriptions_url(c.base), c.transcriptions) << c.base;
  }
}

// The two flags are the expected answers without and with the override. Only the two loopback rows
// written as numeric addresses differ between them; "localhost" by name stays refused in both.
TEST(CloudUrls, PlainHttpOnlyToLoopbackWhileTheAccountApiIsOverridden) {
  struct Case {
    const char* url;
    bool plain, overridden;
  } cases[] = {
      {"https://proxy.example.com/v1", true, true},
      {"https://127.0.0.1:9/x", true, true},
      {"http://127.0.0.1:9/x", false, true},
      {"http://[::1]:9", false, true},
      {"http://localhost:9", false, false},
      {"http://proxy.example.com", false, false},
      {"ftp://proxy.example.com", false, false},
      {"javascript:alert(1)", false, false},
      {"/relative/path", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    {
      // Has to run before the override below is set. The override lasts until the end of the pass
      // and must be gone by the next one, or the next row's first check would see it.
      EXPECT_EQ(is_permitted_address(c.url), c.plain) << c.url;
    }
    EnvVar overridden(kBaseEnv, "http://127.0.0.1:1");
    EXPECT_EQ(is_permitted_address(c.url), c.overridden) << c.url << " (overridden)";
  }
}

// Points the account API at a local peer for as long as the object lives. The order of the members
// matters: base is initialised from peer, so peer has to be declared first, and base is destroyed
// before it.
struct Peer {
  FakePeer peer;
  EnvVar base{kBaseEnv, peer.base()};
  // Returns a copy of the newest request. At least one must have arrived, since back() on an empty
  // list is undefined.
  RecordedRequest last() const { return peer.requests().back(); }
};

// A complete record with one unknown key, "new", at its end. Tests that expect success with it
// therefore also require that unknown keys are ignored.
const std::string kMe = R"({"install_id":"i1","spend_display_eur":1,"max_display_eur":10.5,)"
                        R"("balance_display_eur":9.5,"currency":"EUR","markup_multiplier":1.25,)"
                        R"("default_model":"m","low_balance":false,"out_of_credit":true,"new":1})";

TEST(CloudClient, RequestsAsTheAccountApiExpectsThem) {
  Peer p;
  p.peer.reply_with({.body = kMe});
  auto me = CloudClient().me("sk-install-key-123");
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->install_id, "i1");
  EXPECT_EQ(me->max_display_eur, 10.5);
  EXPECT_TRUE(me->out_of_credit);
  EXPECT_EQ(p.last().method, "GET");
  EXPECT_EQ(p.last().target, "/api/me");
  EXPECT_EQ(p.last().header("Authorization"), "Bearer sk-install-key-123");

  p.peer.reply_with({.body = R"({"install_id":"i","litellm_key":"k","proxy_base_url":"https://p.example.com",)"
                             R"("default_model":"m"})"});
  // Registration is the one call here made without a key, so the request must carry no
  // Authorization header. Its body is an empty JSON object, not an empty string.
  ASSERT_TRUE(CloudClient().register_installation());
  EXPECT_EQ(p.last().method, "POST");
  EXPECT_EQ(p.last().target, "/api/register");
  EXPECT_EQ(p.last().body, "{}");
  EXPECT_EQ(p.last().header("Content-Type"), "application/json");
  EXPECT_FALSE(p.last().header("Authorization"));

  p.peer.reply_with({.body = R"({"checkout_url":"https://pay.example.com/c","session_id":"s"})"});
  // The pack number travels in the query and the body stays empty, unlike registration, which
  // posts JSON.
  auto checkout = CloudClient().create_topup_checkout("key", 7);
  ASSERT_TRUE(checkout) << checkout.error().display();
  EXPECT_EQ(p.last().method, "POST");
  EXPECT_EQ(p.last().target, "/api/checkout/topup?pack=7");
  EXPECT_EQ(p.last().body, "");

  p.peer.reply_with({.body = R"({"portal_url":"https://pay.example.com/p"})"});
  ASSERT_TRUE(CloudClient().portal("key"));
  EXPECT_EQ(p.last().target, "/api/portal");
  EXPECT_EQ(p.last().header("Authorization"), "Bearer key");
}

TEST(CloudClient, TheOverrideIsTakenAsGiven) {
  FakePeer peer;
  peer.reply_with({.body = kMe});
  {
    // The base is joined to the path without tidying: "/" plus "/api/me" gives "//api/me".
    // Trimming slashes in the client would break this expectation.
    EnvVar base(kBaseEnv, peer.base() + "/");
    ASSERT_TRUE(CloudClient().me("k"));
    EXPECT_EQ(peer.requests().back().target, "//api/me");
  }
  // An empty override is an error like a malformed one. The last entry is a well-formed address,
  // but plain http to a host that is not loopback.
  const char* refused[] = {"", "not a url", "http://account.example.com"};
  for (const char* b : refused) {
    EnvVar base(kBaseEnv, b);
    auto r = CloudClient().me("k");
    ASSERT_FALSE(r) << b;
    EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError) << b;
  }
  // Still the one request from the block above: none of the refused bases led to a call on this
  // peer.
  EXPECT_EQ(peer.requests().size(), 1u);
  EnvVar base(kBaseEnv, FakePeer::refused_base());
  auto r = CloudClient().me("k");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NetworkError);
}

// An error status gives an ApiError with the operation, a colon and the body; a success status
// with an unusable body gives a ParseError. Both texts include the reply body, so keys have to be
// masked in both.
TEST(CloudClient, RepliesThatAreNotTheRecordFailWithTheBodyRedacted) {
  // Only the value of the key field is masked. The rest of the body comes back as sent, apart from
  // the space that the replacement puts after the colon, which the expected text below includes.
  const std::string key_json = R"({"error":{"message":"no"},"litellm_key":"sk-secret-value-1"})";
  struct Case {
    const char* name;
    CannedReply reply;
    ErrorKind kind;
    std::string message;  // ApiError's message, or the whole ParseError text
  } cases[] = {
      {"error body keeps the op and the whole body", {.status = 500, .body = key_json}, ErrorKind::ApiError,
       R"(me: {"error":{"message":"no"},"litellm_key": "[REDACTED]"})"},
      {"plain text", {.status = 403, .content_type = "text/plain", .body = "forbidden sk-abcdefghijk"},
       ErrorKind::ApiError, "me: forbidden sk-ab[REDACTED]"},
      {"empty error body", {.status = 404}, ErrorKind::ApiError, "me: "},
      {"empty success body", {.status = 200}, ErrorKind::ParseError, ""},
      {"missing key", {.body = R"({"install_id":"i"})"}, ErrorKind::ParseError, ""},
      {"cut off", {.body = kMe, .cut_after = 10}, ErrorKind::ParseError, ""},
  };
  Peer p;
  // In plain text a key is recognised by its "sk-" start and keeps two more characters, so
  // "sk-abcdefghijk" becomes "sk-ab[REDACTED]". Rows that give no status rely on the default being
  // a success, as they expect a ParseError. A body cut off on the way counts as a ParseError too,
  // not a NetworkError.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p.peer.reply_with(c.reply);
    auto r = CloudClient().me("k");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    // The expected message is compared for ApiError rows only. For a ParseError the fixed start of
    // the text is checked, and the parser's own wording after it is left open.
    if (c.kind == ErrorKind::ApiError) {
      EXPECT_EQ(r.error().provider(), "OrvaneCloud");
      EXPECT_EQ(r.error().status(), c.reply.status);
      EXPECT_EQ(r.error().text(), c.message);
    } else {
      EXPECT_TRUE(r.error().text().starts_with("cloud me response parse error: ")) << r.error().text();
    }
  }
  // The default reply has an empty body, so the text stops right after the "Body: " label.
  p.peer.reply_with({});
  EXPECT_TRUE(CloudClient().me("k").error().text().ends_with(". Body: "));
  // Valid JSON that lacks most of the record's keys. The body is quoted in the error, and under a
  // key name such as "apiKey" the whole value is masked, with no leading characters kept.
  p.peer.reply_with({.body = R"({"install_id":"i","apiKey":"sk-abcdefghijklmn"})"});
  EXPECT_TRUE(CloudClient().me("k").error().text().ends_with(R"(. Body: {"install_id":"i","apiKey": "[REDACTED]"})"));
}

// Every reply of the account API is held to the nesting bound, right up to
// its limit; a reply nested 100,000 deep is a ParseError, not a crash.
TEST(CloudClient, DeeplyNestedRepliesAreRefusedUpToTheLimit) {
  // The padding starts at the second level, inside the record's object.
  auto padded = [](std::string record, std::size_t depth) {
    // Removes the closing brace so that another member can be added; the record must therefore end
    // in "}". The object itself is the first level, so depth - 1 arrays make up the rest: for 128,
    // the object and 127 arrays. Depth must be at least 1, or the subtraction wraps around.
    record.pop_back();
    return record + R"(,"pad":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // The four calls return different result types. Reducing each to a Status, with its error kept,
  // lets one std::function type hold them all.
  auto status = [](auto r) -> Status {
    if (!r) return fail(r.error());
    return {};
  };
  struct Op {
    // Also the operation's name as it appears in the error text, which is how the check below
    // builds its expected start.
    const char* name;
    std::string record;
    std::function<Status()> call;
  } ops[] = {
      {"me", kMe, [&] { return status(CloudClient().me("k")); }},
      {"register",
       R"({"install_id":"i","litellm_key":"k","proxy_base_url":"https://p.example.com","default_model":"m"})",
       [&] { return status(CloudClient().register_installation()); }},
      {"checkout/topup", R"({"checkout_url":"https://pay.example.com/c","session_id":"s"})",
       [&] { return status(CloudClient().create_topup_checkout("k", 1)); }},
      {"portal", R"({"portal_url":"https://pay.example.com/p"})", [&] { return status(CloudClient().portal("k")); }},
  };
  Peer p;
  for (const auto& op : ops)
    for (std::size_t depth : {std::size_t{128}, std::size_t{129}, std::size_t{100000}}) {
      // Names the operation and the depth, since the same assertions run for twelve combinations.
      SCOPED_TRACE(std::string(op.name) + " at " + std::to_string(depth));
      p.peer.reply_with({.body = padded(op.record, depth)});
      auto r = op.call();
      // At exactly 128 levels the reply must still parse, with the unknown "pad" member ignored.
      // This pins the bound from below, and 129 pins it from above.
      if (depth <= 128) {
        EXPECT_TRUE(r) << r.error().display().substr(0, 200);
        continue;
      }
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
      // The text quotes the body, which at depth 100000 is about 200,000 characters long, so a
      // failure prints just the first 200.
      EXPECT_TRUE(r.error().text().starts_with("cloud " + std::string(op.name) +
                                               " response parse error: collections nest deeper than 128 levels. Body: "))
          << r.error().text().substr(0, 200);
    }
}

TEST(CloudClient, AddressesTheServiceHandsOutMustBeHttps) {
  Peer p;
  // Builds a registration reply that is complete apart from the proxy address under test, so a
  // refusal can only come from that address.
  auto reg = [](const char* proxy) {
    return nlohmann::json{{"install_id", "i"}, {"litellm_key", "k"}, {"default_model", "m"}, {"proxy_base_url", proxy}}
        .dump();
  };
  p.peer.reply_with({.body = reg("http://proxy.example.com")});
  auto r = CloudClient().register_installation();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
  EXPECT_TRUE(r.error().text().starts_with("cloud register response parse error: ")) << r.error().text();
  p.peer.reply_with({.body = reg("http://127.0.0.1:4")});  // loopback under the override
  EXPECT_TRUE(CloudClient().register_installation());
  // A reply without the proxy address fails in the same way as one with an address that is not
  // permitted.
  p.peer.reply_with({.body = R"({"install_id":"i","litellm_key":"k","default_model":"m"})"});
  EXPECT_TRUE(CloudClient().register_installation().error().text().starts_with(
      "cloud register response parse error: "));

  // Tries plain http to an outside host, an address without a scheme, a script address and an
  // empty one against both calls that return a page to open. The JSON is well formed each time,
  // yet the result is reported as a parse error, so no record with such an address reaches the
  // caller.
  for (const char* url : {"http://pay.example.com/c", "pay.example.com/c", "javascript:alert(1)", ""}) {
    SCOPED_TRACE(url);
    p.peer.reply_with({.body = nlohmann::json{{"checkout_url", url}, {"session_id", "s"}}.dump()});
    auto c = CloudClient().create_topup_checkout("k", 1);
    ASSERT_FALSE(c);
    EXPECT_TRUE(c.error().text().starts_with("cloud checkout/topup response parse error: ")) << c.error().text();
    p.peer.reply_with({.body = nlohmann::json{{"portal_url", url}}.dump()});
    auto portal = CloudClient().portal("k");
    ASSERT_FALSE(portal);
    EXPECT_TRUE(portal.error().text().starts_with("cloud portal response parse error: ")) << portal.error().text();
  }
}

// The peer is here to show that nothing was sent: a command that got past its argument check would
// leave a request on it.
TEST(CloudCommands, APackThatIsNotAnUnsigned32BitIntegerIsRefusedBeforeTheBodyRuns) {
  Peer p;
  // The values cover a negative number, a fraction, a number written as text, null, and
  // 4294967296, which is one more than the largest unsigned 32-bit value, 4294967295. The text
  // "10" is not converted.
  for (auto pack : {nlohmann::json(-1), nlohmann::json(2.5), nlohmann::json("10"), nlohmann::json(4294967296ull),
                    nlohmann::json(nullptr)}) {
    auto r = call("cloud_create_topup", {{"pack", pack}});
    EXPECT_FALSE(r.ok) << pack;
    // Stops the test here if the value is no string, because get<std::string>() below would throw
    // on any other JSON type.
    ASSERT_TRUE(r.value.is_string()) << r.value;
    EXPECT_TRUE(r.value.get<std::string>().starts_with("invalid args `pack` for command `cloud_create_topup`"));
  }
  // Leaving the argument out is refused as well, not filled with a default pack.
  EXPECT_FALSE(call("cloud_create_topup", nlohmann::json::object()).ok);
  EXPECT_TRUE(p.peer.requests().empty());
}

}  // namespace
