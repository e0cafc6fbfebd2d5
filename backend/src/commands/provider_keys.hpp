#pragma once
// The model providers' API keys in the desktop's keychain, under the service
// "<identifier>.providers" with the provider id as the account. Keys never
// reach the vault, a job file, a log line or the page's storage; the page
// reads and writes them only through `get_provider_key` / `set_provider_key`.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "error.hpp"

namespace orvane::commands::provider_keys {

std::string service_name();

// The providers whose keys the interface keeps here.
inline constexpr std::array<std::string_view, 3> kKeyringProviders = {"anthropic", "groq", "orvane-cloud"};

// A provider id usable as an account: 1 to 64 ASCII letters, digits, ".",
// "-" or "_"; ValidationError otherwise.
Status check_provider_id(std::string_view provider);

// The stored key, nothing when none is stored. ConfigError when the keychain
// cannot be reached or read.
Result<std::optional<std::string>> read_key(std::string_view provider);
// Stores the key; an empty key deletes the item.
Status write_key(std::string_view provider, std::string_view key);

void register_commands(bridge::CommandTable& table);

}  // namespace orvane::commands::provider_keys
