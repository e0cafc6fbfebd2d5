#include "modules/llm/wire.hpp"

#include <cstdio>
#include <cstdlib>

#include "cloud.hpp"
#include "modules/frontmatter/node.hpp"

namespace orvane::modules::llm::wire {

namespace {

// nlohmann's escapes, in runs: valid UTF-8 passes as it is; a string that is
// not valid UTF-8 goes to nlohmann itself for its replacement characters.
void append_string(std::string& out, const std::string& s) {
  if (!frontmatter::is_valid_utf8(s)) {
    out += json_text(nlohmann::json(s));
    return;
  }
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xf]);
      }
    }
  }
  out.append(s, run);
  out.push_back('"');
}

template <class Json>
void append_value(std::string& out, const Json& v) {
  if (v.is_string()) {
    append_string(out, v.template get_ref<const std::string&>());
  } else if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, item] : v.items()) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, k);
      out.push_back(':');
      append_value(out, item);
    }
    out.push_back('}');
  } else if (v.is_array()) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      append_value(out, v[i]);
    }
    out.push_back(']');
  } else {
    out += json_text(v);  // numbers, booleans, null: nlohmann's own forms
  }
}

template <class Json>
std::string body_text_of(const Json& body) {
  std::string out;
  out.reserve(256);
  append_value(out, body);
  return out;
}

}  // namespace

std::string body_text(const nlohmann::json& body) { return body_text_of(body); }
std::string body_text(const nlohmann::ordered_json& body) { return body_text_of(body); }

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
