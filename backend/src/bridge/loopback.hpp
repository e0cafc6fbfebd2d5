#pragma once
// The loopback transport: the embedded interface and the bridge over HTTP on
// 127.0.0.1, guarded by a per-launch token and a Host/Origin check.
//
// The address to open carries a one-time code, never the token: the page
// trades it at once (POST /session with the header X-Orvane-Code) for the
// token, which it keeps in session storage; a code is taken once, so an
// address left in the browser's history or session files opens nothing. A
// code is 32 hex digits of a random nonce and the first 32 hex digits of its
// HMAC-SHA256 under the token: whoever holds the token (the end-to-end
// harness) can make more.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"

namespace orvane::bridge {

// The page and its files, handed in by the caller so the transport knows
// nothing of where they come from. Looked up by exact path ("/index.html").
struct StaticFiles {
  struct File {
    std::string_view mime;
    std::string_view brotli;  // the stored, Brotli-compressed bytes
  };
  std::function<std::optional<File>(std::string_view path)> find;
  // The plain bytes, for clients that take no Brotli; none when damaged.
  std::function<std::optional<std::string>(std::string_view path)> unpack;
  // Sent as Content-Security-Policy with "/index.html".
  std::string page_policy;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(const Bridge& bridge, StaticFiles files = {});
  ~LoopbackServer();

  // Open event streams at most; a new one beyond closes the oldest.
  static constexpr std::size_t kMaxStreams = 32;

  // Binds 127.0.0.1:port (0 picks a free port) and serves on a thread of its
  // own. Returns the bound port, or -1.
  int start(int port = 0);
  void stop();

  int port() const;
  const std::string& token() const;
  // The address to open, with a new one-time code each time.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::bridge
