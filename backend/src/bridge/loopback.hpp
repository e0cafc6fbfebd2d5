#pragma once
// The loopback transport: the embedded interface and the bridge over HTTP on
// 127.0.0.1, guarded by a per-launch token and a Host/Origin check.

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
  // The address to open, token included.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::bridge
