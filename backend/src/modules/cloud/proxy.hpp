#pragma once
// The maker's model proxy as its callers see it: its addresses, where its key
// may go, and the keychain items of the installation's credential.
//
//   auto url = cloud::chat_completions_url(base);
//   if (cloud::is_proxy_origin(url)) ...  // the key may go there
//
// Every address the key goes to is "https:"; plain "http:" only to a loopback
// address while ORVANE_SIDECAR_BASE overrides the account API (tests).

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/keyring.hpp"

namespace orvane::modules::cloud {

// The proxy's addresses from its base: trailing "/" dropped, then
// "/chat/completions"; for transcription one trailing "/v1" also goes before
// "/v1/audio/transcriptions" is added.
std::string chat_completions_url(std::string_view base);
std::string transcriptions_url(std::string_view base);

// Replaces the account API base, as given (tests point it at a local fake).
inline constexpr const char* kBaseEnv = "ORVANE_SIDECAR_BASE";

// The override when set (and valid UTF-8), else the built-in base.
std::string account_api_base();
// Where the proxy is when registration named none.
std::string builtin_proxy_base();

// An absolute "https:" address, or "http:" to a loopback address while the
// account API is overridden.
bool is_permitted_address(std::string_view url);

// The proxy base the key belongs to: the registered one, else the built-in.
Result<std::string> proxy_base();
// Whether a request to `url` may carry the proxy key: its scheme, host and
// port are those of `proxy_base()`, and it is a permitted address. False
// when the keychain cannot say.
bool is_proxy_origin(std::string_view url);
// The refusal of every other address, before the key or anything sent with
// it (a prompt, a document, a recording) goes out: ConfigError "The Orvane
// Cloud endpoint is not the address of the registered proxy".
Status check_proxy_address(std::string_view url);

// The keychain items of the credential, under the service "<identifier>.cloud".
namespace storage {
inline constexpr std::string_view kLitellmKey = "litellm_key";
inline constexpr std::string_view kLitellmKeyPrevious = "litellm_key_previous";
inline constexpr std::string_view kInstallId = "install_id";
inline constexpr std::string_view kProxyBaseUrl = "proxy_base_url";

std::string service_name();
// ConfigError "keyring init failed: ..." when the keychain cannot be reached.
Result<platform::keyring::Entry> entry(std::string_view account);
// Nothing when there is no such item; ConfigError "keyring read failed for <account>: ...".
Result<std::optional<std::string>> get(std::string_view account);
// ConfigError "keyring write failed for <account>: ...".
Status set(std::string_view account, std::string_view value);
}  // namespace storage

}  // namespace orvane::modules::cloud
