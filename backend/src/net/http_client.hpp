#pragma once
// A small HTTP client over libcurl for the back end's remote peers.
//
// A failure of the transfer itself (no connection, time-out, TLS, size limit)
// is an error value made with `OrvaneError::from_http`; a reply of any status
// is a `Response`, so callers turn non-success replies into their own errors
// (usually `error::api_error(provider, status, body)`).
// Proxies come from the environment (http_proxy, https_proxy, no_proxy), as
// libcurl reads them. Certificates are always verified. Each call uses its own
// handle: one client may serve many threads at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "platform/fs.hpp"

namespace orvane::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

class MultipartForm;

struct Response {
  long status = 0;
  Headers headers;  // names in lower case, in the order received (last reply of a redirect chain)
  std::string body;
  // Only from `send`: the status line and headers came but the body did not
  // (cut off, time-out, over the size limit); `body` is then empty.
  std::optional<std::string> body_error;

  bool success() const { return status >= 200 && status < 300; }
  // The first header of that name (lower case), or empty.
  std::string_view header(std::string_view name) const;
};

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // The whole transfer; zero for none.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Largest reply body kept in memory; a longer one is an error.
  std::uint64_t max_body_bytes = 32ull << 20;
  // Keep the first `max_body_bytes` of a longer body and end the transfer
  // there as if the body were complete.
  bool truncate_body = false;
  // Off for requests that carry a credential in a header of their own, which
  // libcurl would pass on to whatever host a redirect names.
  bool follow_redirects = true;
  long max_redirects = 5;
  // A redirect may lead from https to plain http (never to another scheme).
  bool redirect_to_http = false;
  // PEM bundle that replaces the system's trusted CAs (a local TLS peer in tests).
  std::filesystem::path ca_file;
};

// A request that got no reply.
struct SendFailure {
  // No connection could be made: refused, unresolved, or its time-out.
  bool connect = false;
  std::string text;
  // A fault on our side of the transfer (a file part that could not be read).
  std::optional<OrvaneError> cause;

  OrvaneError error() const { return cause ? *cause : OrvaneError::from_http(text); }
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});

  Result<Response> get(std::string_view url, const Headers& headers = {}) const;
  // The content type comes from `headers` when it is there.
  Result<Response> post(std::string_view url, std::string body, const Headers& headers = {}) const;
  Result<Response> post_json(std::string_view url, const nlohmann::json& body, Headers headers = {}) const;

  // One request, a POST when `body` is given, else a GET. Once the status line
  // has arrived the reply comes back, also when its body then fails
  // (`Response::body_error`), so a caller can still act on the status.
  std::expected<Response, SendFailure> send(std::string_view url, const Headers& headers,
                                            const std::string* body = nullptr) const;
  // A POST of the form, its file parts read as they go out; the form is spent.
  std::expected<Response, SendFailure> send(std::string_view url, const Headers& headers, MultipartForm form) const;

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

// A multipart/form-data body. Fields are kept as text; a file part keeps the
// file open and is read while the request is sent, a run at a time, so a
// large upload never sits whole in memory. Names and file names are written
// with '"', CR and LF percent-encoded, as browsers send them.
class MultipartForm {
 public:
  MultipartForm();
  void add_field(std::string_view name, std::string_view value);
  // A file part of the file at `path`, as long as it is now: 0, or the errno
  // value with the form as it was. A file that has become shorter by the
  // time it is sent fails the request rather than send a body cut short.
  int add_file(std::string_view name, std::string_view filename, std::string_view content_type,
               const std::filesystem::path& path);
  // "multipart/form-data; boundary=..."
  std::string content_type() const;
  // The length of the whole body, closing delimiter included.
  std::uint64_t size() const;
  // Up to `room` bytes of the body from `offset` into `buf`: how many (0 at
  // the end). Fewer than asked only at the end or where a file read fell short.
  Result<std::size_t> read(std::uint64_t offset, char* buf, std::size_t room) const;

 private:
  struct Piece {
    std::string text;  // or, when `file` is open, `size` bytes of that file
    platform::UniqueFd file;
    std::uint64_t size = 0;
  };
  void open_part(std::string_view name);
  std::string& text_piece();
  std::string boundary_;
  std::vector<Piece> pieces_;
  std::string end_;  // the closing delimiter
};

struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  int port = 0;        // as given, or the scheme's default
  std::string path;
};

// Parses an absolute http(s) URL; anything else is a validation error.
Result<Url> parse_url(std::string_view text);

// An address literal of this machine: 127.0.0.0/8 or [::1]. Names (even
// "localhost") do not count, as they resolve through the system.
bool is_loopback_host(std::string_view host);

}  // namespace orvane::net
