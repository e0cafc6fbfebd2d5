/*
 * Obtains the installation's key from the account API, keeps it in the keychain and in memory, and
 * sends the requests that carry it. Calls go out through `CloudClient::request` and come back
 * through `parse_json`, which turns a bad status or body into an error; addresses in replies are
 * checked before a caller gets them. `ensure_registered` tries the known key first and registers
 * only when there is none or the service rejects it. The cache has its own lock, apart from the
 * mutex that serialises registration.
 */
#include "cloud.hpp"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "bridge/events.hpp"
#include "modules/frontmatter/node.hpp"
#include "platform/worker_pool.hpp"

namespace orvane::cloud {

// ---- replies ----

template <class T>
Result<T> parse_json(const net::Response& reply, std::string_view op, std::string_view key) {
  // A body flagged with an error counts as empty, so no part of it is parsed or quoted, while the
  // status is still judged.
  const std::string body = reply.body_error ? std::string() : reply.body;
  if (!reply.success())
    return fail(error::api_error(std::string(kProviderLabel), static_cast<std::uint16_t>(reply.status),
                                 std::string(op) + ": " + redact_secrets(body, key)));
  auto parsed = modules::frontmatter::parse_json(body);
  // A parse failure is carried over into `record`, so bad JSON and a wrong shape share the one
  // message below.
  auto record = parsed ? modules::frontmatter::decode<T>(*parsed) : std::unexpected(parsed.error());
  if (!record)
    return fail(OrvaneError::parse("cloud " + std::string(op) + " response parse error: " + record.error() +
                                   ". Body: " + redact_secrets(body, key)));
  return std::move(*record);
}

// The template's body is visible only in this source file, so each record type used elsewhere
// needs its instantiation here, or linking fails.
template Result<MeResponse> parse_json<MeResponse>(const net::Response&, std::string_view, std::string_view);
template Result<RegisterResponse> parse_json<RegisterResponse>(const net::Response&, std::string_view,
                                                                 std::string_view);
template Result<CheckoutResponse> parse_json<CheckoutResponse>(const net::Response&, std::string_view,
                                                                 std::string_view);
template Result<PortalResponse> parse_json<PortalResponse>(const net::Response&, std::string_view, std::string_view);

namespace {

// Built once on first use and alive until the program exits, which lets each `CloudClient` hold a
// plain pointer to it.
const net::HttpClient& account_http_client() {
  // Redirects stay off: the bearer key must reach the account API only.
  static const net::HttpClient client(
      net::HttpOptions{.timeout = std::chrono::seconds(30), .follow_redirects = false});
  return client;
}

// An address the service handed out for the browser: refused unless it is a
// permitted absolute address.
Status check_page_address(std::string_view op, std::string_view field, const std::string& url,
                          const net::Response& reply, std::string_view key) {
  if (is_permitted_address(url)) return {};
  return fail(OrvaneError::parse("cloud " + std::string(op) + " response parse error: " + std::string(field) +
                                 " is not an absolute https address. Body: " + redact_secrets(reply.body, key)));
}

}  // namespace

CloudClient::CloudClient() : base_(account_api_base()), client_(&account_http_client()) {}

Result<net::Response> CloudClient::request(std::string_view path, std::optional<std::string_view> key,
                                           const std::string* body, net::Headers headers) const {
  // Checked on each request and before the key is attached, so a base that is not permitted never
  // receives it.
  if (!is_permitted_address(base_))
    return fail(OrvaneError::network("the account API base is not an https address: \"" + base_ + "\""));
  if (key) headers.emplace_back("Authorization", "Bearer " + std::string(*key));
  auto reply = client_->send(base_ + std::string(path), headers, body);
  // Only a failed exchange is an error here; a reply with status 401 or 500 is returned as a reply
  // and judged by `parse_json`.
  if (!reply) return fail(reply.error().error());
  return std::move(*reply);
}

Result<RegisterResponse> CloudClient::register_installation() const {
  const std::string body = "{}";
  auto reply = ORVANE_TRY(request("/api/register", std::nullopt, &body, {{"Content-Type", "application/json"}}));
  auto registered = ORVANE_TRY(parse_json<RegisterResponse>(reply, "register"));
  // The key will go to this address: it must be one it may go to.
  if (!is_permitted_address(registered.proxy_base_url))
    return fail(OrvaneError::parse("cloud register response parse error: proxy_base_url is not an https address. "
                                   "Body: " +
                                   redact_secrets(reply.body)));
  return registered;
}

Result<MeResponse> CloudClient::me(std::string_view key) const {
  auto reply = ORVANE_TRY(request("/api/me", key, nullptr));
  return parse_json<MeResponse>(reply, "me", key);
}

Result<CheckoutResponse> CloudClient::create_topup_checkout(std::string_view key, std::uint32_t pack) const {
  // An empty body, not the null that `me` and `portal` pass: `request` hands the pointer on, so
  // the client can tell the two apart.
  const std::string empty;
  auto reply = ORVANE_TRY(request("/api/checkout/topup?pack=" + std::to_string(pack), key, &empty));
  auto checkout = ORVANE_TRY(parse_json<CheckoutResponse>(reply, "checkout/topup", key));
  ORVANE_TRY(check_page_address("checkout/topup", "checkout_url", checkout.checkout_url, reply, key));
  return checkout;
}

Result<PortalResponse> CloudClient::portal(std::string_view key) const {
  auto reply = ORVANE_TRY(request("/api/portal", key, nullptr));
  auto portal = ORVANE_TRY(parse_json<PortalResponse>(reply, "portal", key));
  ORVANE_TRY(check_page_address("portal", "portal_url", portal.portal_url, reply, key));
  return portal;
}

// ---- key cache ----

namespace key_cache {
struct Cache {
  std::shared_mutex mu;
  std::optional<std::string> key;
};
// A local static is built on first use, so the cache is ready even for a caller that runs during
// static initialisation.
Cache& CACHE() {
  static Cache cache;
  return cache;
}
// A registration's key replaces whatever was cached.
void store(const std::string& key) {
  std::unique_lock lock(CACHE().mu);
  CACHE().key = key;
}
}  // namespace key_cache

// The keychain is read with no lock held, so a slow read does not block others. If a registration
// stores a new key meanwhile, the fill leaves it alone and the new key is returned, not the older
// one just read.
Result<std::optional<std::string>> cached_litellm_key() {
  auto& cache = key_cache::CACHE();
  {
    std::shared_lock lock(cache.mu);
    if (cache.key) return cache.key;
  }
  auto stored = ORVANE_TRY(storage::get(storage::kLitellmKey));
  // Absence is not cached: the next call asks the keychain again.
  if (!stored) return std::nullopt;
  std::unique_lock lock(cache.mu);
  if (!cache.key) cache.key = std::move(*stored);  // a fill never replaces a cached key
  return cache.key;
}

// ---- registration ----

namespace {

// Only these two statuses lead to a new registration. A network failure or a 500 must not, or a
// passing outage would replace a valid key.
bool is_unknown_key(const OrvaneError& e) {
  return e.kind() == ErrorKind::ApiError && (e.status() == 401 || e.status() == 404);
}

// The old key is set aside before anything overwrites it; failing to read it stops the
// registration, failing to save the copy does not. The new key is cached only after the keychain
// took it, so memory never holds a new key that the next launch would lack. If the final `me`
// fails, the key stays and the next run starts with it.
Result<MeResponse> register_anew(const CloudClient& client) {
  if (auto old = ORVANE_TRY(storage::get(storage::kLitellmKey)))
    (void)storage::set(storage::kLitellmKeyPrevious, *old);  // best effort
  auto reg = ORVANE_TRY(client.register_installation());
  ORVANE_TRY(storage::set(storage::kLitellmKey, reg.litellm_key));
  key_cache::store(reg.litellm_key);
  ORVANE_TRY(storage::set(storage::kInstallId, reg.install_id));
  ORVANE_TRY(storage::set(storage::kProxyBaseUrl, reg.proxy_base_url));
  return client.me(reg.litellm_key);
}

}  // namespace

Result<MeResponse> ensure_registered() {
  // The start-up task and the command may run together; two registrations
  // must not interleave their keychain writes.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  CloudClient client;
  // Read under the mutex, so a caller that waited finds the new key. A keychain error returns here
  // rather than passing for "no key" and causing a registration.
  auto key = ORVANE_TRY(cached_litellm_key());
  if (key) {
    auto me = client.me(*key);
    if (me || !is_unknown_key(me.error())) return me;
  }
  return register_anew(client);
}

void spawn_ensure_registered(AppHandle app, bool quiet) {
  // The task may outlive this call, so it owns its `app` handle.
  platform::WorkerPool::shared().post([app = std::move(app), quiet] {
    auto r = ensure_registered();
    if (r) {
      app.emit(bridge::kCloudReady, nullptr);
      return;
    }
    const std::string text = r.error().display();
    if (!quiet) std::fprintf(stderr, "[cloud] first-launch registration failed: %s\n", text.c_str());
    app.emit(bridge::kCloudError, text);
  });
}

}  // namespace orvane::cloud
