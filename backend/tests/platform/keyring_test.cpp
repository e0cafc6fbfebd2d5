// The keychain layer against a real Secret Service, and with no bus at all.
#include <gtest/gtest.h>

#include "platform/keyring.hpp"
#include "support/secret_service.hpp"

using namespace orvane::platform::keyring;
using namespace orvane::test_support;

namespace {

const std::string kService = "org.example.keyring-test";

// Needs an unlocked Secret Service and clears this service name's items before each test, so
// nothing left by an earlier test or run can be found.
class SecretServiceKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_SECRET_SERVICE("unlocked");
    secret_tool_clear(kService);
  }
};

TEST_F(SecretServiceKeyring, StoresReplacesAndReadsItemsByServiceAndAccount) {
  auto a = Entry::open(kService, "alpha");
  ASSERT_TRUE(a) << a.error();
  auto missing = a->get();
  ASSERT_TRUE(missing) << missing.error();
  // There are two layers: the outer result tells whether the keychain could be asked, the inner
  // optional whether it holds such an item. A missing item is not an error.
  EXPECT_FALSE(*missing);

  ASSERT_TRUE(a->set("first \xc3\xa9"));
  ASSERT_TRUE(a->set("second"));  // replaces, never a second item
  ASSERT_TRUE(Entry::open(kService, "beta")->set(""));

  EXPECT_EQ(a->get().value(), std::optional<std::string>("second"));
  EXPECT_EQ(Entry::open(kService, "beta")->get().value(), std::optional<std::string>(""));
  // Other programs see the item under the same attributes.
  EXPECT_EQ(secret_tool_lookup(kService, "alpha"), "second");
  // The account exists, but under another service name: both attributes must match.
  EXPECT_FALSE(Entry::open(kService + "x", "alpha")->get().value());
}

TEST_F(SecretServiceKeyring, FindsItemsOtherToolsStoredAndRefusesOnesThatAreNotText) {
  secret_tool_store(kService, "tool", "from-the-tool");
  EXPECT_EQ(Entry::open(kService, "tool")->get().value(), std::optional<std::string>("from-the-tool"));

  // Octal 377 and 376 are the bytes 0xff and 0xfe, which occur in no UTF-8 text.
  secret_tool_store(kService, "binary", "\\377\\376key");
  auto r = Entry::open(kService, "binary")->get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the stored secret is not UTF-8 text");
}

// The failure must already show at `open`, with a message, rather than at the first `get`.
TEST(Keyring, WithoutASessionBusNothingOpens) {
  if (in_secret_service_session()) GTEST_SKIP() << "needs a process without a bus";
  NoSessionBus no_bus;
  auto e = Entry::open(kService, "alpha");
  ASSERT_FALSE(e);
  EXPECT_FALSE(e.error().empty());
}

}  // namespace
