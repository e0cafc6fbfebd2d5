#include "modules/llm/wire.hpp"

#include <cstdio>
#include <cstdlib>

#include "cloud.hpp"

namespace orvane::modules::llm::wire {

std::string api_base(const char* env_var, std::string_view built_in) {
  const char* value = std::getenv(env_var);
  if (!value || !*value) return std::string(built_in);
  auto url = net::parse_url(value);
  if (url && net::is_loopback_host(url->host)) {
    std::string base(value);
    while (base.ends_with('/')) base.pop_back();
    return base;
  }
  std::fprintf(stderr, "[llm] %s ignored: only a loopback address may replace the service's address\n", env_var);
  return std::string(built_in);
}

std::string mask_secrets(std::string_view text, std::string_view secret) {
  std::string out(text);
  if (secret.size() >= 8)
    for (std::size_t at = 0; (at = out.find(secret, at)) != std::string::npos;) {
      out.replace(at, secret.size(), "[REDACTED]");
      at += 10;
    }
  return cloud::redact_secrets(out);
}

Result<net::Response> post(const net::HttpOptions& options, const std::string& url, const net::Headers& headers,
                           const std::string& body) {
  auto reply = net::HttpClient(options).send(url, headers, &body);
  if (!reply) return fail(reply.error().error());
  return std::move(*reply);
}

OrvaneError reply_failure(std::string label, const net::Response& reply, std::string_view secret) {
  const std::string body = reply.body_error ? std::string() : mask_secrets(reply.body, secret);
  return error::api_error(std::move(label), static_cast<std::uint16_t>(reply.status), body);
}

frontmatter::Decoded<nlohmann::ordered_json> parse_body(const net::Response& reply) {
  if (reply.body_error) return std::unexpected("error reading response body: " + *reply.body_error);
  try {
    return nlohmann::ordered_json::parse(reply.body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("error decoding response body: ") + e.what());
  }
}

}  // namespace orvane::modules::llm::wire
