/*
 * Uploads a recording to the Orvane Cloud proxy and returns the transcript. Readiness, the key and
 * the proxy address are all checked before the upload, in that order. Requests share one lazily
 * made client unless the provider was given HTTP options of its own. On failure the most specific
 * message in the reply is chosen, and the address and the key are stripped of secrets before it
 * goes into the error.
 */
#include "modules/transcription/orvane_cloud.hpp"

#include "bounded_json.hpp"
#include "modules/cloud/proxy.hpp"
#include "modules/llm/wire.hpp"
#include "modules/text/utf8.hpp"
#include "modules/transcription/verbose_json.hpp"

namespace orvane::modules::transcription::orvane_cloud {

namespace {

// Built on first use; C++ guarantees that concurrent first calls construct it once.
const net::HttpClient& shared_client() {
  static const net::HttpClient client(default_http_options());
  return client;
}

// Follows the keys through nested objects, so {"error", "message"} reads the message inside the
// error object. A missing key, a non-object on the way or a value that is not a string gives none.
std::optional<std::string> string_at(const nlohmann::json& j, std::initializer_list<const char*> path) {
  const nlohmann::json* at = &j;
  for (const char* key : path) {
    if (!at->is_object()) return std::nullopt;
    auto it = at->find(key);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

}  // namespace

net::HttpOptions default_http_options() {
  net::HttpOptions o;
  o.timeout = std::chrono::seconds(300);
  o.follow_redirects = false;
  return o;
}

// Looks for "@" only in the authority, which ends at the first "/", "?" or "#", so one in the path
// or query is left alone. The last "@" counts: "a:b@host/p" becomes "host/p".
std::string url_for_display(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t end = url.find_first_of("/?#", from);
  if (end == std::string_view::npos) end = url.size();
  std::size_t at = url.substr(from, end - from).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, from)) + std::string(url.substr(from + at + 1));
}

OrvaneCloudTranscriptionProvider::OrvaneCloudTranscriptionProvider(std::string api_key, std::string model,
                                                                   std::string endpoint, std::string url,
                                                                   std::optional<net::HttpOptions> http)
    : api_key_(std::move(api_key)),
      model_(std::move(model)),
      endpoint_(std::move(endpoint)),
      url_(std::move(url)),
      http_(std::move(http)) {}

// The endpoint counts too, although the upload itself uses only `url_`.
bool OrvaneCloudTranscriptionProvider::is_ready() const {
  return !text::trim(api_key_).empty() && !text::trim(endpoint_).empty();
}

Result<Transcript> OrvaneCloudTranscriptionProvider::transcribe(const fs::path& path) const {
  if (!is_ready()) return fail(OrvaneError::missing_api_key("Orvane Cloud"));
  ORVANE_TRY(upload::check_key(api_key_));
  // The key and the recording go to the registered proxy only.
  ORVANE_TRY(modules::cloud::check_proxy_address(url_));
  // Declared outside the condition because `client` may refer to it until the upload ends.
  std::optional<net::HttpClient> own;
  if (http_) own.emplace(*http_);
  const net::HttpClient& client = own ? *own : shared_client();
  auto reply = ORVANE_TRY(upload::send(client, {url_, api_key_, model_, std::string("nl")}, path));
  if (reply.success()) return verbose_json::parse_verbose_json(reply.body);
  // The raw body is the fallback for replies that are not JSON or have neither field.
  std::string detail = reply.body;
  if (auto j = bounded_json::parse(reply.body)) {
    if (auto m = string_at(*j, {"error", "message"})) detail = *m;
    else if (auto d = string_at(*j, {"detail"})) detail = *d;
  }
  // Redaction runs over the finished message, so it covers the server's text as well as the
  // address.
  std::string message = modules::cloud::redact_secrets(detail + " (POST " + url_for_display(url_) + ")", api_key_);
  return fail(OrvaneError::api("Orvane Cloud", static_cast<std::uint16_t>(reply.status), std::move(message)));
}

}  // namespace orvane::modules::transcription::orvane_cloud
