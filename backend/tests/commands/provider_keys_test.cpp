// Provider keys in the desktop's Secret Service, through the two commands.
#include <gtest/gtest.h>

#include "commands/provider_keys.hpp"
#include "support/secret_service.hpp"
#include "vault_fixture.hpp"

namespace orvane::testing {
namespace {

namespace pk = commands::provider_keys;
using test_support::secret_tool_lookup;

class SecretServiceProviderKeys : public VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    pk::register_commands(table);
  }
  json key_of(const std::string& provider) { return ok("get_provider_key", {{"provider", provider}})["key"]; }
};

TEST_F(SecretServiceProviderKeys, KeysAreStoredPerProviderAndAnEmptyKeyDeletes) {
  ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
  EXPECT_TRUE(key_of("anthropic").is_null());
  ok("set_provider_key", {{"provider", "anthropic"}, {"key", "sk-ant-abc"}});
  ok("set_provider_key", {{"provider", "groq"}, {"key", "gsk_1"}});
  ok("set_provider_key", {{"provider", "groq"}, {"key", "gsk_2"}});
  EXPECT_EQ(key_of("anthropic"), "sk-ant-abc");
  EXPECT_EQ(key_of("groq"), "gsk_2");
  EXPECT_EQ(secret_tool_lookup(pk::service_name(), "anthropic"), "sk-ant-abc");
  ok("set_provider_key", {{"provider", "anthropic"}, {"key", ""}});
  EXPECT_TRUE(key_of("anthropic").is_null());
  EXPECT_FALSE(secret_tool_lookup(pk::service_name(), "anthropic"));
  // Deleting what is not there is no failure.
  ok("set_provider_key", {{"provider", "anthropic"}, {"key", ""}});
}

TEST_F(SecretServiceProviderKeys, ProviderIdsAreCheckedAndNoKeychainIsAConfigError) {
  for (const char* bad : {"", "a/b", "x y", "n\xc3\xa9"})
    EXPECT_TRUE(is_error(call("get_provider_key", {{"provider", bad}}), "ValidationError",
                         std::string(bad).empty() ? "Provider id must be 1 to 64 characters"
                                                  : "Provider id contains invalid characters"))
        << bad;
  EXPECT_TRUE(is_invalid_args(call("set_provider_key", {{"provider", "groq"}})));
  if (test_support::in_secret_service_session()) return;
  test_support::NoSessionBus no_bus;
  auto r = call("set_provider_key", {{"provider", "groq"}, {"key", "gsk_secret_value"}});
  EXPECT_EQ(r.value["type"], "ConfigError");
  EXPECT_EQ(r.value.dump().find("gsk_secret_value"), std::string::npos);
}

}  // namespace
}  // namespace orvane::testing
