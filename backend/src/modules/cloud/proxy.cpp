/*
 * Builds the model proxy's request URLs and decides which URLs may carry its key. A URL must first
 * pass the address rule; then its scheme, host and port are compared with the base that `storage`
 * reads from the keychain, or with the built-in one when none is stored. Nothing is cached here,
 * so a newly stored base counts from the next check.
 */
#include "modules/cloud/proxy.hpp"

#include <cstdlib>

#include "modules/text/utf8.hpp"
#include "net/http_client.hpp"
#include "orvane_config.hpp"

namespace orvane::modules::cloud {

namespace {

std::string without_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

bool base_overridden() { return std::getenv(kBaseEnv) != nullptr; }

struct Origin {
  std::string scheme, host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  auto u = net::parse_url(url);
  if (!u) return std::nullopt;
  return Origin{u->scheme, u->host, u->port};
}

}  // namespace

std::string chat_completions_url(std::string_view base) { return without_trailing_slashes(base) + "/chat/completions"; }

std::string transcriptions_url(std::string_view base) {
  std::string root = without_trailing_slashes(base);
  // A base ending in "/v1/" ends in "/v1" by now; cutting it avoids "/v1/v1/audio/transcriptions".
  if (root.ends_with("/v1")) root.resize(root.size() - 3);
  return root + "/v1/audio/transcriptions";
}

std::string account_api_base() {
  const char* value = std::getenv(kBaseEnv);
  if (value && modules::text::valid_utf8(value)) return value;
  return config::kAccountApiOrigin;
}

std::string builtin_proxy_base() { return config::kProxyOrigin; }

bool is_permitted_address(std::string_view url) {
  auto u = net::parse_url(url);
  if (!u) return false;
  if (u->scheme == "https") return true;
  return u->scheme == "http" && net::is_loopback_host(u->host) && base_overridden();
}

Result<std::string> proxy_base() {
  // Only a missing item falls back to the built-in base; a failed read is returned as the error.
  auto stored = ORVANE_TRY(storage::get(storage::kProxyBaseUrl));
  return stored ? std::move(*stored) : builtin_proxy_base();
}

bool is_proxy_origin(std::string_view url) {
  // Tested before the keychain is read, so a refused address costs no lookup.
  if (!is_permitted_address(url)) return false;
  auto base = proxy_base();
  // The stored base obeys the same rule: a plain "http:" loopback base stops matching once the
  // override is gone.
  if (!base || !is_permitted_address(*base)) return false;
  auto want = origin_of(*base);
  // Paths are not compared, so chat and transcription URLs both match one base.
  return want && origin_of(url) == want;
}

Status check_proxy_address(std::string_view url) {
  if (is_proxy_origin(url)) return {};
  return fail(OrvaneError::config("The Orvane Cloud endpoint is not the address of the registered proxy"));
}

namespace storage {

std::string service_name() { return std::string(config::kIdentifier) + ".cloud"; }

Result<platform::keyring::Entry> entry(std::string_view account) {
  auto e = platform::keyring::Entry::open(service_name(), std::string(account));
  if (!e) return fail(OrvaneError::config("keyring init failed: " + e.error()));
  return std::move(*e);
}

Result<std::optional<std::string>> get(std::string_view account) {
  auto e = ORVANE_TRY(entry(account));
  auto value = e.get();
  if (!value) return fail(OrvaneError::config("keyring read failed for " + std::string(account) + ": " + value.error()));
  return std::move(*value);
}

Status set(std::string_view account, std::string_view value) {
  auto e = ORVANE_TRY(entry(account));
  auto done = e.set(value);
  if (!done) return fail(OrvaneError::config("keyring write failed for " + std::string(account) + ": " + done.error()));
  return {};
}

}  // namespace storage

}  // namespace orvane::modules::cloud
