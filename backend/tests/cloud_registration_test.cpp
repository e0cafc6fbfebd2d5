// Registration and the stored credential against the fake account API, with
// the real Secret Service (suites SecretService*), and with no bus at all.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "cloud.hpp"
#include "cloud_fixture.hpp"
#include "lib.hpp"
#include "shell/startup.hpp"

using namespace orvane;
using namespace orvane::cloud;
using namespace orvane::test_support;

namespace {

// Each test starts as a first run, with none of the cloud's items in the keychain. Tests that need
// an existing key store it themselves.
class SecretServiceCloud : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
    secret_tool_clear(storage::service_name());
  }
};

TEST_F(SecretServiceCloud, FirstRunRegistersAndKeepsTheCredentialInTheKeychain) {
  FakeAccount account;
  auto me = ensure_registered();
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->install_id, "inst-1");
  EXPECT_EQ(account.registration_count(), 1);
  EXPECT_EQ(cloud_item("litellm_key"), "sk-fake-install-key-1");
  EXPECT_EQ(cloud_item("install_id"), "inst-1");
  EXPECT_EQ(cloud_item("proxy_base_url"), account.proxy.base());
  // There was no earlier key to set aside, so the backup item must not appear.
  EXPECT_FALSE(cloud_item("litellm_key_previous"));
  // A second run finds the key and only asks for the status.
  ASSERT_TRUE(ensure_registered());
  EXPECT_EQ(account.registration_count(), 1);
  EXPECT_EQ(account.seen().back(), "GET /api/me Bearer sk-fake-install-key-1");
}

// Both statuses mean that the key is dead, so a new installation is made and the old key is kept
// beside it. Other failures must not lead here, since they say nothing about the key.
TEST_F(SecretServiceCloud, AKeyTheServiceNoLongerKnowsIsReplacedAndKeptAsPrevious) {
  for (int status : {401, 404}) {
    SCOPED_TRACE(status);
    secret_tool_clear(storage::service_name());
    // A new account for each pass restarts the numbering, which is why both passes expect one
    // registration and key number 1.
    FakeAccount account;
    // On the second pass the first pass's new key may still be cached. The backup checked below is
    // this key only if storing it takes precedence over the cached one.
    ASSERT_TRUE(storage::set(storage::kLitellmKey, "sk-old-key-0000"));
    account.me_reply_for_key["sk-old-key-0000"] = {status, R"({"error":{"message":"gone"}})"};
    auto me = ensure_registered();
    ASSERT_TRUE(me) << me.error().display();
    EXPECT_EQ(account.registration_count(), 1);
    EXPECT_EQ(cloud_item("litellm_key_previous"), "sk-old-key-0000");
    EXPECT_EQ(cloud_item("litellm_key"), "sk-fake-install-key-1");
    EXPECT_EQ(cached_litellm_key().value(), std::optional<std::string>("sk-fake-install-key-1"));
  }
}

// A refusal or a server fault may pass, so the stored key is kept and no second installation is
// made. The error carries the status, and its text is the step's name followed by the body: "me:
// nope".
TEST_F(SecretServiceCloud, OtherFailuresOfTheStatusAreReturnedWithoutRegistering) {
  FakeAccount account;
  ASSERT_TRUE(storage::set(storage::kLitellmKey, "sk-old-key-0000"));
  for (int status : {403, 500}) {
    account.me_reply_for_key["sk-old-key-0000"] = {status, "nope"};
    auto r = ensure_registered();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::ApiError);
    EXPECT_EQ(r.error().status(), status);
    EXPECT_EQ(r.error().text(), "me: nope");
  }
  EXPECT_EQ(account.registration_count(), 0);
  EXPECT_EQ(cloud_item("litellm_key"), "sk-old-key-0000");
  EXPECT_FALSE(cloud_item("litellm_key_previous"));
}

// Both bodies hold a usable key but fail as a whole, one for a missing member and one for a plain
// http proxy. Decoding must finish before the first write, or a half-registered state would
// remain.
TEST_F(SecretServiceCloud, ARegistrationReplyThatDoesNotDecodeStoresNothing) {
  FakeAccount account;
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"no proxy_base_url", R"({"install_id":"i","litellm_key":"sk-new-key-123456","default_model":"m"})"},
      {"plain http proxy", R"({"install_id":"i","litellm_key":"sk-new-key-123456","default_model":"m",)"
                           R"("proxy_base_url":"http://proxy.example.com"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account.register_reply = FakeAccount::Reply{200, c.body};
    auto r = ensure_registered();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::ParseError);
    EXPECT_TRUE(r.error().text().starts_with("cloud register response parse error: ")) << r.error().text();
    // The reply body contains a fresh key, so the parse error must not quote it.
    EXPECT_EQ(r.error().text().find("sk-new-key-123456"), std::string::npos);
    for (auto item : {"litellm_key", "install_id", "proxy_base_url"}) EXPECT_FALSE(cloud_item(item)) << item;
  }
  EXPECT_FALSE(cached_litellm_key().value());
}

// Sixteen threads start without a key. One of them registers, and the others must find its key
// instead of replacing it, which would show up as a second registration or a backup item.
TEST_F(SecretServiceCloud, ConcurrentRunsRegisterOnce) {
  FakeAccount account;
  std::vector<std::string> ids(16);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&ids, i] {
      auto me = ensure_registered();
      // Each thread writes its own element, so no lock is needed. On failure the error text lands
      // there and appears in the failed comparison.
      ids[i] = me ? me->install_id : me.error().display();
    });
  // Destroying a jthread joins it, so all results are complete before they are read.
  threads.clear();
  EXPECT_EQ(account.registration_count(), 1);
  for (const auto& id : ids) EXPECT_EQ(id, "inst-1");
  EXPECT_FALSE(cloud_item("litellm_key_previous"));
}

TEST_F(SecretServiceCloud, AStoredSecretThatIsNotTextIsAReadFailure) {
  // The bytes 0xFF and 0xFE are not valid UTF-8. The read must fail instead of returning no key,
  // because an absent key would lead to a new registration.
  secret_tool_store(storage::service_name(), "litellm_key", "\\377\\376");
  auto r = cached_litellm_key();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), OrvaneError::config("keyring read failed for litellm_key: the stored secret is not UTF-8 text"));
}

// The events a handle's pages would receive.
struct Events {
  AppHandle app = make_app_handle();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, nlohmann::json>> seen;

  // Subscribes at construction, so an Events object has to exist before the work that emits is
  // started; otherwise an early event could be missed.
  Events() {
    app.events().subscribe([this](const std::string& e, const nlohmann::json& payload) {
      std::lock_guard lock(mu);
      seen.emplace_back(e, payload);
      cv.notify_all();
    });
  }
  std::pair<std::string, nlohmann::json> first() {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [this] { return !seen.empty(); });
    return seen.empty() ? std::pair<std::string, nlohmann::json>{"<none>", nullptr} : seen.front();
  }
};

// Goes through the real start-up hooks, with a set-up step that simply succeeds. The result
// arrives as an event, so the keychain is checked only after first() has returned.
TEST_F(SecretServiceCloud, StartUpRegistersSilentlyAndSaysSo) {
  FakeAccount account;
  Events events;
  shell::StartupHooks hooks;
  register_startup_hooks(hooks);
  ASSERT_TRUE(shell::run_setup_hook(events.app, hooks, [] { return Status{}; }));
  auto [name, payload] = events.first();
  EXPECT_EQ(name, "cloud-ready");
  EXPECT_TRUE(payload.is_null());
  EXPECT_EQ(cloud_item("litellm_key"), "sk-fake-install-key-1");
}

TEST_F(SecretServiceCloud, AFailedStartUpRegistrationIsReportedWithItsText) {
  FakeAccount account;
  account.register_reply = FakeAccount::Reply{503, "down"};
  Events events;
  spawn_ensure_registered(events.app);
  auto [name, payload] = events.first();
  EXPECT_EQ(name, "cloud-error");
  // The event carries the display form as a plain string: the status in brackets, then the step
  // and the body.
  EXPECT_EQ(payload, "OrvaneCloud API error (503): register: down");
}

// In this session reads work and find nothing, while writes fail. A key that could not be stored
// must not be cached either, or the process would go on with a credential that is lost when it
// ends.
TEST(SecretServiceNoKeyring, WritesFailAndAKeyThatWasNotStoredIsNotCached) {
  ORVANE_REQUIRE_SECRET_SERVICE("no-keyring");
  FakeAccount account;
  EXPECT_FALSE(storage::get(storage::kInstallId).value());
  auto w = storage::set(storage::kInstallId, "x");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().text().starts_with("keyring write failed for install_id: ")) << w.error().text();
  auto r = ensure_registered();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("keyring write failed for litellm_key: ")) << r.error().text();
  // The request had already gone out when the write failed, so the service counts one
  // installation.
  EXPECT_EQ(account.registration_count(), 1);
  EXPECT_FALSE(cached_litellm_key().value());
}

TEST(CloudWithoutKeychain, EveryPathReportsThatTheKeychainCannotBeReached) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  NoSessionBus no_bus;
  FakeAccount account;
  // The text must be longer than the prefix, so the underlying cause has to be appended to it.
  auto init_failed = [](const OrvaneError& e) {
    return e.kind() == ErrorKind::ConfigError && e.text().starts_with("keyring init failed: ") &&
           e.text().size() > std::string_view("keyring init failed: ").size();
  };
  EXPECT_PRED1(init_failed, storage::get(storage::kInstallId).error());
  EXPECT_PRED1(init_failed, storage::set(storage::kInstallId, "x").error());
  EXPECT_PRED1(init_failed, cached_litellm_key().error());
  EXPECT_PRED1(init_failed, ensure_registered().error());
  EXPECT_EQ(account.registration_count(), 0);
  // The address does lie on the fake proxy, but without a keychain the check cannot learn the
  // stored base and answers false instead of raising an error.
  EXPECT_FALSE(is_proxy_origin(account.proxy.base() + "/chat/completions"));

  Events events;
  spawn_ensure_registered(events.app);
  auto [name, payload] = events.first();
  EXPECT_EQ(name, "cloud-error");
  EXPECT_TRUE(payload.get<std::string>().starts_with("Configuration error: keyring init failed: ")) << payload;
}

}  // namespace
