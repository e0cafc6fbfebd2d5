#pragma once
// What the providers share on the wire: one POST per call, the common failure
// rule and reply decoding; quoted text goes through `modules::redact_secrets`.

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "modules/frontmatter/codec.hpp"
#include "modules/cloud/redact.hpp"
#include "net/http_client.hpp"

namespace orvane::modules::llm::wire {

// The built-in base address, or the loopback address in `env_var` (tests
// point a provider at a local fake this way; any other host is ignored).
std::string api_base(const char* env_var, std::string_view built_in);

// The same text as `json_text`, written faster for the long prompt strings
// that make up most of a request body.
std::string body_text(const nlohmann::json& body);
std::string body_text(const nlohmann::ordered_json& body);

// POSTs `body` with `headers` once; no reply at all is a NetworkError with
// the HTTP client's description.
Result<net::Response> post(const net::HttpOptions& options, const std::string& url, const net::Headers& headers,
                           const std::string& body);

// ApiError of a non-success reply: a body that could not be read counts as
// empty; `secret` never reaches the message.
OrvaneError reply_failure(std::string label, const net::Response& reply, std::string_view secret);

// The success reply's body as JSON, or the HTTP client's description of why
// it could not be read or parsed.
frontmatter::Decoded<nlohmann::ordered_json> parse_body(const net::Response& reply);

// Record T from a JSON value. The codec reads a missing list as empty; the
// members named in `required_lists` must be there.
template <class T>
frontmatter::Decoded<T> decode_record(const nlohmann::ordered_json& j,
                                      std::initializer_list<std::string_view> required_lists = {}) {
  if (j.is_object())
    for (std::string_view key : required_lists)
      if (!j.contains(key)) return std::unexpected("missing field `" + std::string(key) + "`");
  return frontmatter::decode_json<T>(j);
}

// Decodes a success reply into record T; a failure is ParseError with
// `prefix` and the description, credentials masked.
template <class T>
Result<T> decode_reply(const net::Response& reply, std::string_view prefix, std::string_view secret,
                       std::initializer_list<std::string_view> required_lists = {}) {
  auto parsed = parse_body(reply);
  if (!parsed) return fail(OrvaneError::parse(std::string(prefix) + modules::cloud::redact_secrets(parsed.error(), secret)));
  auto record = decode_record<T>(*parsed, required_lists);
  if (!record)
    return fail(OrvaneError::parse(std::string(prefix) +
                                   modules::cloud::redact_secrets("error decoding response body: " + record.error(), secret)));
  return std::move(*record);
}

}  // namespace orvane::modules::llm::wire
