#pragma once
// A small HTTP client over libcurl for the back end's remote peers.
//
// A failure of the transfer itself (no connection, time-out, TLS, size limit)
// is an error value made with `OrvaneError::from_http`; a reply of any status
// is a `Response`, so callers turn non-success replies into their own errors
// (usually `error::api_error(provider, status, body)`).
// Proxies come from the environment (http_proxy, https_proxy, no_proxy), as
// libcurl reads them. Each call uses its own handle: one client may serve many
// threads at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace orvane::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  long status = 0;
  Headers headers;  // names in lower case, in the order received (last reply of a redirect chain)
  std::string body;

  bool success() const { return status >= 200 && status < 300; }
  // The first header of that name (lower case), or empty.
  std::string_view header(std::string_view name) const;
};

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // The whole transfer; zero for none.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Largest reply body kept in memory.
  std::uint64_t max_body_bytes = 64ull << 20;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});

  Result<Response> get(std::string_view url, const Headers& headers = {}) const;
  // The content type comes from `headers` when it is there.
  Result<Response> post(std::string_view url, std::string body, const Headers& headers = {}) const;
  Result<Response> post_json(std::string_view url, const nlohmann::json& body, Headers headers = {}) const;

  // Streams a success reply's body into `dest` (created or replaced) and
  // returns the reply with an empty body; a non-success reply comes back with
  // its body in memory and `dest` is not created. A body larger than
  // `max_bytes` fails the call and leaves no file behind.
  Result<Response> download(std::string_view url, const std::filesystem::path& dest, std::uint64_t max_bytes,
                            const Headers& headers = {}) const;

  const HttpOptions& options() const { return options_; }

 private:
  HttpOptions options_;
};

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  int port = 0;        // as given, or the scheme's default
  std::string path;
};

// Parses an absolute http(s) URL; anything else is a validation error.
Result<Url> parse_url(std::string_view text);

}  // namespace orvane::net
