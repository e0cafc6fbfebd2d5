#pragma once
// The installation's account with the maker's service: silent registration,
// the proxy credential in the system keychain (and cached in memory), the
// account API's requests, and the proxy's addresses.
//
//   auto me = ORVANE_TRY(cloud::ensure_registered());   // registers when needed
//   auto key = ORVANE_TRY(cloud::cached_litellm_key()); // std::nullopt: not registered
//   auto url = cloud::chat_completions_url(base);
//
// Every address the key goes to is "https:"; plain "http:" only to a loopback
// address while ORVANE_SIDECAR_BASE overrides the account API (tests).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "net/http_client.hpp"
#include "platform/keyring.hpp"

namespace orvane::cloud {

// The proxy's addresses from its base: trailing "/" dropped, then
// "/chat/completions"; for transcription one trailing "/v1" also goes before
// "/v1/audio/transcriptions" is added.
std::string chat_completions_url(std::string_view base);
std::string transcriptions_url(std::string_view base);

// Replaces the account API base, as given (tests point it at a local fake).
inline constexpr const char* kBaseEnv = "ORVANE_SIDECAR_BASE";
inline constexpr std::string_view kProviderLabel = "OrvaneCloud";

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

struct MeResponse {
  std::string install_id;
  double spend_display_eur = 0;
  double max_display_eur = 0;
  double balance_display_eur = 0;
  std::string currency;
  double markup_multiplier = 0;
  std::string default_model;
  bool low_balance = false;
  bool out_of_credit = false;
};

struct RegisterResponse {
  std::string install_id;
  std::string litellm_key;
  std::string proxy_base_url;
  std::string default_model;
};

struct CheckoutResponse {
  std::string checkout_url;
  std::string session_id;
};

struct PortalResponse {
  std::string portal_url;
};

struct CloudCredential {
  std::string apiKey;
  std::string endpoint;
};

// A reply of the account API as record T: a non-success status is ApiError
// "<op>: <redacted body>", a body that is not T is ParseError; bodies are
// quoted only after `modules::redact_secrets` with the key the request carried.
template <class T>
Result<T> parse_json(const net::Response& reply, std::string_view op, std::string_view key = {});

// The account API's client; its HTTP client (30 s per request) is shared by
// every instance.
class CloudClient {
 public:
  // Resolves the base anew.
  CloudClient();

  // POST /api/register: a new installation and its key.
  Result<RegisterResponse> register_installation() const;
  Result<MeResponse> me(std::string_view key) const;
  Result<CheckoutResponse> create_topup_checkout(std::string_view key, std::uint32_t pack) const;
  Result<PortalResponse> portal(std::string_view key) const;

  const std::string& base() const { return base_; }

 private:
  Result<net::Response> request(std::string_view path, std::optional<std::string_view> key,
                                const std::string* body, net::Headers headers = {}) const;

  std::string base_;
  const net::HttpClient* client_;
};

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

// The proxy key, from memory after the first keychain read; nothing when the
// installation is not registered.
Result<std::optional<std::string>> cached_litellm_key();

// The account's status, registering first when there is no key or the
// service no longer knows it (the old key is kept as "litellm_key_previous").
// One run at a time in the process: a caller that waited sees what the run
// before it stored.
Result<MeResponse> ensure_registered();

// Runs `ensure_registered` in the background and reports "cloud-ready" or
// "cloud-error" (the error's display text) to every page.
void spawn_ensure_registered(AppHandle app);

}  // namespace orvane::cloud

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<cloud::MeResponse> {
  static constexpr std::string_view name = "MeResponse";
  static constexpr auto fields = std::make_tuple(
      field("install_id", &cloud::MeResponse::install_id),
      field("spend_display_eur", &cloud::MeResponse::spend_display_eur),
      field("max_display_eur", &cloud::MeResponse::max_display_eur),
      field("balance_display_eur", &cloud::MeResponse::balance_display_eur),
      field("currency", &cloud::MeResponse::currency),
      field("markup_multiplier", &cloud::MeResponse::markup_multiplier),
      field("default_model", &cloud::MeResponse::default_model),
      field("low_balance", &cloud::MeResponse::low_balance),
      field("out_of_credit", &cloud::MeResponse::out_of_credit));
};
template <>
struct RecordTraits<cloud::RegisterResponse> {
  static constexpr std::string_view name = "RegisterResponse";
  static constexpr auto fields = std::make_tuple(field("install_id", &cloud::RegisterResponse::install_id),
                                                 field("litellm_key", &cloud::RegisterResponse::litellm_key),
                                                 field("proxy_base_url", &cloud::RegisterResponse::proxy_base_url),
                                                 field("default_model", &cloud::RegisterResponse::default_model));
};
template <>
struct RecordTraits<cloud::CheckoutResponse> {
  static constexpr std::string_view name = "CheckoutResponse";
  static constexpr auto fields = std::make_tuple(field("checkout_url", &cloud::CheckoutResponse::checkout_url),
                                                 field("session_id", &cloud::CheckoutResponse::session_id));
};
template <>
struct RecordTraits<cloud::PortalResponse> {
  static constexpr std::string_view name = "PortalResponse";
  static constexpr auto fields = std::make_tuple(field("portal_url", &cloud::PortalResponse::portal_url));
};
template <>
struct RecordTraits<cloud::CloudCredential> {
  static constexpr std::string_view name = "CloudCredential";
  static constexpr auto fields = std::make_tuple(field("apiKey", &cloud::CloudCredential::apiKey),
                                                 field("endpoint", &cloud::CloudCredential::endpoint));
};
}  // namespace orvane::modules::frontmatter
