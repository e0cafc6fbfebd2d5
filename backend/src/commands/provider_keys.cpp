/*
 * Stores one API key per provider in the system keychain, under a shared service name with the
 * provider id as the account. Reading and writing both check the id before the keychain is opened,
 * and the two commands are thin wrappers over them. Error texts name the provider but do not
 * include the key.
 */
#include "commands/provider_keys.hpp"

#include <nlohmann/json.hpp>

#include "orvane_config.hpp"
#include "platform/keyring.hpp"

namespace orvane::commands::provider_keys {

namespace {

using bridge::Arg;

// Compares explicit ASCII ranges, so the answer does not depend on the locale; spaces, slashes and
// non-ASCII bytes are refused.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// The keychain's own text only: it never holds the secret.
Result<platform::keyring::Entry> entry(std::string_view provider) {
  auto e = platform::keyring::Entry::open(service_name(), std::string(provider));
  if (!e) return fail(OrvaneError::config("keyring init failed: " + e.error()));
  return std::move(*e);
}

}  // namespace

std::string service_name() { return std::string(config::kIdentifier) + ".providers"; }

// The length is counted in bytes, which equals characters for the accepted set: 64 passes, 65
// fails.
Status check_provider_id(std::string_view provider) {
  if (provider.empty() || provider.size() > 64)
    return fail(OrvaneError::validation("Provider id must be 1 to 64 characters"));
  for (char c : provider)
    if (!id_char(c)) return fail(OrvaneError::validation("Provider id contains invalid characters"));
  return {};
}

// No stored key is a success holding none; an error means the id was refused or the keychain
// failed.
Result<std::optional<std::string>> read_key(std::string_view provider) {
  ORVANE_TRY(check_provider_id(provider));
  auto e = ORVANE_TRY(entry(provider));
  auto v = e.get();
  if (!v) return fail(OrvaneError::config("keyring read failed for " + std::string(provider) + ": " + v.error()));
  return std::move(*v);
}

Status write_key(std::string_view provider, std::string_view key) {
  ORVANE_TRY(check_provider_id(provider));
  auto e = ORVANE_TRY(entry(provider));
  // An empty key means delete, so this function does not store an empty secret.
  if (key.empty()) {
    auto r = e.remove();
    if (!r) return fail(OrvaneError::config("keyring delete failed for " + std::string(provider) + ": " + r.error()));
    return {};
  }
  auto r = e.set(key);
  if (!r) return fail(OrvaneError::config("keyring write failed for " + std::string(provider) + ": " + r.error()));
  return {};
}

void register_commands(bridge::CommandTable& table) {
  table.async(
      "get_provider_key",
      [](const std::string& provider) -> Result<nlohmann::json> {
        auto key = ORVANE_TRY(read_key(provider));
        // A provider without a key answers {"key": null}, which the page can tell from a failed
        // read.
        return nlohmann::json{{"key", key ? nlohmann::json(*key) : nlohmann::json(nullptr)}};
      },
      Arg<std::string>{"provider"});
  table.async(
      "set_provider_key",
      [](const std::string& provider, const std::string& key) -> Status { return write_key(provider, key); },
      Arg<std::string>{"provider"}, Arg<std::string>{"key"});
}

}  // namespace orvane::commands::provider_keys
