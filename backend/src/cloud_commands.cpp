/*
 * Backs the interface's cloud account commands with the locally stored key and the cloud client.
 * Commands that act on an account fetch the key first and stop with an error when there is none;
 * asking for the credential is the exception and answers with nothing. Errors travel up unchanged
 * through ORVANE_TRY, and register_commands turns successful values into JSON.
 */
#include "cloud_commands.hpp"

#include "bridge/dispatcher.hpp"
#include "modules/frontmatter/codec.hpp"

namespace orvane::cloud {

namespace {

// Separates two cases: a failed lookup keeps its own error, while a lookup that finds no key
// becomes "not_registered".
Result<std::string> required_key(Result<std::optional<std::string>> key) {
  auto k = ORVANE_TRY(std::move(key));
  if (!k) return fail(OrvaneError::config("not_registered"));
  return std::move(*k);
}

template <class T>
nlohmann::ordered_json wire_value(const T& v) {
  return modules::frontmatter::encode_json(v);
}

}  // namespace

Result<MeResponse> cloud_ensure_registered() { return ensure_registered(); }

Result<MeResponse> cloud_status() {
  auto key = ORVANE_TRY(required_key(cached_litellm_key()));
  return CloudClient().me(key);
}

Result<PortalResponse> cloud_open_portal() {
  auto key = ORVANE_TRY(required_key(storage::get(storage::kLitellmKey)));
  return CloudClient().portal(key);
}

Result<std::optional<std::string>> cloud_install_id() { return storage::get(storage::kInstallId); }

Result<std::optional<CloudCredential>> cloud_get_credential() {
  auto key = ORVANE_TRY(cached_litellm_key());
  if (!key) return std::nullopt;
  // Trailing slashes go first, so a base ending in "//" still gives a single slash before "v1".
  auto base = ORVANE_TRY(proxy_base());
  while (base.ends_with('/')) base.pop_back();
  return CloudCredential{std::move(*key), base + "/v1"};
}

Result<CheckoutResponse> cloud_create_topup(std::uint32_t pack) {
  auto key = ORVANE_TRY(required_key(storage::get(storage::kLitellmKey)));
  return CloudClient().create_topup_checkout(key, pack);
}

void register_commands(bridge::CommandTable& t) {
  // Each runs as its own task on the workers and answers from there.
  auto answer = [](auto body) {
    // An error from body returns before wire_value runs, so only successful values are encoded.
    return [body]() -> Result<nlohmann::ordered_json> { return wire_value(ORVANE_TRY(body())); };
  };
  t.async("cloud_ensure_registered", answer(cloud_ensure_registered));
  t.async("cloud_status", answer(cloud_status));
  t.async("cloud_open_portal", answer(cloud_open_portal));
  t.async("cloud_install_id", answer(cloud_install_id));
  t.async("cloud_get_credential", answer(cloud_get_credential));
  t.async(
      "cloud_create_topup",
      [](std::uint32_t pack) -> Result<nlohmann::ordered_json> { return wire_value(ORVANE_TRY(cloud_create_topup(pack))); },
      bridge::Arg<std::uint32_t>{"pack"});
}

}  // namespace orvane::cloud
