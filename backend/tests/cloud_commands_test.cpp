// The six account commands as the interface calls them, against the fake
// account API and the real Secret Service.
#include <gtest/gtest.h>

#include "cloud_commands.hpp"
#include "cloud_fixture.hpp"

using namespace orvane;
using namespace orvane::cloud;
using namespace orvane::test_support;

namespace {

// Replies are converted to nlohmann::json before they are compared with this, because that type
// sorts its keys and so the order in the reply does not matter. The tests that compare dump() text
// instead do check the order.
const nlohmann::json kNotRegistered = {{"type", "ConfigError"}, {"message", "not_registered"}};

// Each test starts with the cloud's keychain items cleared. The session check comes first because
// the clearing already talks to the keychain.
class SecretServiceCloudCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
    secret_tool_clear(storage::service_name());
  }
};

// Commands that need the account fail with not_registered, while the two that only read stored
// values succeed with null. A caller must therefore tell "nothing stored yet" from an error.
TEST_F(SecretServiceCloudCommands, BeforeTheFirstRegistration) {
  FakeAccount account;
  for (const char* name : {"cloud_status", "cloud_open_portal"}) {
    auto r = call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(nlohmann::json(r.value), kNotRegistered) << name;
  }
  auto topup = call("cloud_create_topup", {{"pack", 1}});
  EXPECT_EQ(nlohmann::json(topup.value), kNotRegistered);
  for (const char* name : {"cloud_install_id", "cloud_get_credential"}) {
    auto r = call(name);
    EXPECT_TRUE(r.ok) << name;
    EXPECT_TRUE(r.value.is_null()) << name << ": " << r.value;
  }
  // No request was recorded, so even the failing commands decided from the missing key and never
  // asked the service.
  EXPECT_TRUE(account.seen().empty());
}

TEST_F(SecretServiceCloudCommands, AfterRegistrationTheyAnswerWithTheRecords) {
  FakeAccount account;
  auto reg = call("cloud_ensure_registered");
  ASSERT_TRUE(reg.ok) << reg.value;
  // Keys in the record's order; keys the service added are dropped.
  EXPECT_EQ(reg.value.dump(), R"({"install_id":"inst-1","spend_display_eur":1.5,"max_display_eur":10.0,)"
                              R"("balance_display_eur":8.5,"currency":"EUR","markup_multiplier":1.2,)"
                              R"("default_model":"claude-sonnet-4-6","low_balance":false,"out_of_credit":false})");
  EXPECT_EQ(call("cloud_status").value["install_id"], "inst-1");
  EXPECT_EQ(call("cloud_install_id").value, "inst-1");
  auto cred = call("cloud_get_credential");
  // The proxy base is the one that registration handed out, here the fake proxy, and /v1 is
  // appended to it.
  EXPECT_EQ(cred.value.dump(),
            nlohmann::ordered_json({{"apiKey", "sk-fake-install-key-1"}, {"endpoint", account.proxy.base() + "/v1"}})
                .dump());
  auto topup = call("cloud_create_topup", {{"pack", 7}});  // a pack the interface never offers
  ASSERT_TRUE(topup.ok) << topup.value;
  EXPECT_EQ(topup.value.dump(), R"({"checkout_url":"https://pay.example.com/checkout/cs_1","session_id":"cs_1"})");
  // The pack number travels in the query string and is passed on unchecked. The key goes in the
  // Authorization header, which the fake appends to its record of the request.
  EXPECT_EQ(account.seen().back(), "POST /api/checkout/topup?pack=7 Bearer sk-fake-install-key-1");
  auto portal = call("cloud_open_portal");
  EXPECT_EQ(portal.value.dump(), R"({"portal_url":"https://pay.example.com/portal/p_1"})");

  // Changing the field without the lock works here because call() has waited for its answer, so no
  // handler is running. A portal address with plain http is refused as a ParseError although the
  // service answered 200.
  account.portal_url = "http://pay.example.com/portal";
  auto refused = call("cloud_open_portal");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["type"], "ParseError");
}

// No fake account is needed, since the credential is built from stored values alone. One trailing
// slash is dropped and /v1 is then added without looking at the path, so a base that already ends
// in /v1 gives /v1/v1.
TEST_F(SecretServiceCloudCommands, TheCredentialEndpointFollowsTheStoredProxyBase) {
  ASSERT_TRUE(storage::set(storage::kLitellmKey, "sk-stored-key-1234"));
  struct Case {
    std::optional<std::string> stored;
    std::string endpoint;
  } cases[] = {
      {"https://proxy.example.com/", "https://proxy.example.com/v1"},
      {"https://proxy.example.com/v1", "https://proxy.example.com/v1/v1"},
      {"https://proxy.example.com", "https://proxy.example.com/v1"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storage::set(storage::kProxyBaseUrl, *c.stored));
    EXPECT_EQ(cloud_get_credential().value()->endpoint, c.endpoint) << *c.stored;
  }
  // With the key still stored but no base, the built-in proxy base takes over.
  secret_tool_clear(storage::service_name(), "proxy_base_url");
  EXPECT_EQ(cloud_get_credential().value()->endpoint, builtin_proxy_base() + "/v1");
}

// The fake never issued this key, so /api/me answers 401. The status command passes that on and
// leaves the key in place; only cloud_ensure_registered swaps it for a new one and keeps the old
// one as litellm_key_previous.
TEST_F(SecretServiceCloudCommands, StatusNeverRegistersButEnsureRegisteredDoes) {
  FakeAccount account;
  ASSERT_TRUE(storage::set(storage::kLitellmKey, "sk-old-key-0000"));
  auto status = call("cloud_status");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.value["type"], "ApiError");
  EXPECT_EQ(status.value["message"]["status"], 401);
  EXPECT_EQ(cloud_item("litellm_key"), "sk-old-key-0000");
  EXPECT_EQ(account.registration_count(), 0);

  auto reg = call("cloud_ensure_registered");
  ASSERT_TRUE(reg.ok) << reg.value;
  EXPECT_EQ(reg.value["install_id"], "inst-1");
  EXPECT_EQ(cloud_item("litellm_key_previous"), "sk-old-key-0000");
}

TEST_F(SecretServiceCloudCommands, TheCachedKeyServesStatusWhilePortalAndTopUpReadTheKeychain) {
  FakeAccount account;
  ASSERT_TRUE(call("cloud_ensure_registered").ok);
  // Deleting the item with the outside tool leaves the copy cached in this process untouched.
  // Status and credential still work from that copy, while portal and top-up look in the keychain
  // and find nothing.
  secret_tool_clear(storage::service_name(), "litellm_key");
  EXPECT_TRUE(call("cloud_status").ok);
  EXPECT_TRUE(call("cloud_get_credential").value.is_object());
  EXPECT_EQ(nlohmann::json(call("cloud_open_portal").value), kNotRegistered);
  EXPECT_EQ(nlohmann::json(call("cloud_create_topup", {{"pack", 1}}).value), kNotRegistered);

  // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. A key that is present but unreadable
  // must be reported as a read failure, not as not_registered.
  secret_tool_store(storage::service_name(), "litellm_key", "\\377");
  auto portal = call("cloud_open_portal");
  EXPECT_EQ(portal.value["message"], "keyring read failed for litellm_key: the stored secret is not UTF-8 text");
}

TEST(CloudCommandsWithoutKeychain, KeychainFailuresComeBackAsConfigErrors) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  NoSessionBus no_bus;
  FakeAccount account;
  for (const char* name : {"cloud_ensure_registered", "cloud_status", "cloud_open_portal", "cloud_install_id",
                           "cloud_get_credential"}) {
    auto r = call(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.value["type"], "ConfigError") << name;
    EXPECT_TRUE(r.value["message"].get<std::string>().starts_with("keyring init failed: ")) << r.value;
  }
  // Registration stays silent too: it has to get past the keychain before it contacts the service,
  // so no installation is created that could not be stored.
  EXPECT_TRUE(account.seen().empty());
}

}  // namespace
