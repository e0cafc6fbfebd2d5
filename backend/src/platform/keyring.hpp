#pragma once
// Generic passwords in the system keychain, one item per service and account.
// On Linux the keychain is the desktop's Secret Service (libsecret): items
// carry the attributes "service" and "account", so `secret-tool lookup
// service S account A` finds them.
//
// Failures are the keychain's own texts; callers add what they were doing.
// Calls block (a D-Bus round trip, or a prompt the service may show), so they
// belong on worker threads.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform::keyring {

template <class T>
using KeyringResult = std::expected<T, std::string>;

class Entry {
 public:
  // Reaches the keychain for one item: fails when there is none to reach
  // (no session bus, no Secret Service on it, no session with it).
  static KeyringResult<Entry> open(std::string service, std::string account);

  // The item's secret; nothing when there is no such item. A locked keychain
  // that cannot be unlocked, a failed call, or a secret that is not UTF-8
  // text is a failure.
  KeyringResult<std::optional<std::string>> get() const;

  // Creates the item in the default collection or replaces its secret.
  KeyringResult<void> set(std::string_view secret) const;

  // Deletes the item; true when there was one.
  KeyringResult<bool> remove() const;

 private:
  struct Service;
  Entry(std::shared_ptr<Service> service, std::string service_name, std::string account)
      : service_(std::move(service)), service_name_(std::move(service_name)), account_(std::move(account)) {}

  std::shared_ptr<Service> service_;
  std::string service_name_;
  std::string account_;
};

}  // namespace orvane::platform::keyring
