#pragma once
// The installation's account with the maker's service: silent registration,
// the proxy credential in the system keychain (and cached in memory) and the
// account API's requests.
//
//   auto me = ORVANE_TRY(cloud::ensure_registered());   // registers when needed
//   auto key = ORVANE_TRY(cloud::cached_litellm_key()); // std::nullopt: not registered

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "error.hpp"
#include "modules/cloud/proxy.hpp"
#include "modules/cloud/redact.hpp"
#include "modules/frontmatter/codec.hpp"
#include "net/http_client.hpp"
#include "platform/keyring.hpp"

namespace orvane::cloud {

inline constexpr std::string_view kProviderLabel = "OrvaneCloud";

// The proxy's addresses, the keychain items and the masking live below, where
// the model providers reach them too; the account's callers keep their names.
using modules::cloud::account_api_base;
using modules::cloud::builtin_proxy_base;
using modules::cloud::check_proxy_address;
using modules::cloud::chat_completions_url;
using modules::cloud::is_permitted_address;
using modules::cloud::is_proxy_origin;
using modules::cloud::kBaseEnv;
using modules::cloud::proxy_base;
using modules::cloud::redact_secrets;
using modules::cloud::transcriptions_url;
namespace storage = modules::cloud::storage;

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
// quoted only after `redact_secrets`, with the key the request carried.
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

// The proxy key, from memory after the first keychain read; nothing when the
// installation is not registered.
Result<std::optional<std::string>> cached_litellm_key();

// The account's status, registering first when there is no key or the
// service no longer knows it (the old key is kept as "litellm_key_previous").
// One run at a time in the process: a caller that waited sees what the run
// before it stored.
Result<MeResponse> ensure_registered();

// Runs `ensure_registered` in the background and reports "cloud-ready" or
// "cloud-error" (the error's display text) to every page; a failure is also
// written to standard error unless `quiet`.
void spawn_ensure_registered(AppHandle app, bool quiet = false);

}  // namespace orvane::cloud

namespace orvane::modules::frontmatter {
template <>
struct RecordTraits<orvane::cloud::MeResponse> {
  static constexpr std::string_view name = "MeResponse";
  static constexpr auto fields = std::make_tuple(
      field("install_id", &orvane::cloud::MeResponse::install_id),
      field("spend_display_eur", &orvane::cloud::MeResponse::spend_display_eur),
      field("max_display_eur", &orvane::cloud::MeResponse::max_display_eur),
      field("balance_display_eur", &orvane::cloud::MeResponse::balance_display_eur),
      field("currency", &orvane::cloud::MeResponse::currency),
      field("markup_multiplier", &orvane::cloud::MeResponse::markup_multiplier),
      field("default_model", &orvane::cloud::MeResponse::default_model),
      field("low_balance", &orvane::cloud::MeResponse::low_balance),
      field("out_of_credit", &orvane::cloud::MeResponse::out_of_credit));
};
template <>
struct RecordTraits<orvane::cloud::RegisterResponse> {
  static constexpr std::string_view name = "RegisterResponse";
  static constexpr auto fields = std::make_tuple(field("install_id", &orvane::cloud::RegisterResponse::install_id),
                                                 field("litellm_key", &orvane::cloud::RegisterResponse::litellm_key),
                                                 field("proxy_base_url", &orvane::cloud::RegisterResponse::proxy_base_url),
                                                 field("default_model", &orvane::cloud::RegisterResponse::default_model));
};
template <>
struct RecordTraits<orvane::cloud::CheckoutResponse> {
  static constexpr std::string_view name = "CheckoutResponse";
  static constexpr auto fields = std::make_tuple(field("checkout_url", &orvane::cloud::CheckoutResponse::checkout_url),
                                                 field("session_id", &orvane::cloud::CheckoutResponse::session_id));
};
template <>
struct RecordTraits<orvane::cloud::PortalResponse> {
  static constexpr std::string_view name = "PortalResponse";
  static constexpr auto fields = std::make_tuple(field("portal_url", &orvane::cloud::PortalResponse::portal_url));
};
template <>
struct RecordTraits<orvane::cloud::CloudCredential> {
  static constexpr std::string_view name = "CloudCredential";
  static constexpr auto fields = std::make_tuple(field("apiKey", &orvane::cloud::CloudCredential::apiKey),
                                                 field("endpoint", &orvane::cloud::CloudCredential::endpoint));
};
}  // namespace orvane::modules::frontmatter
