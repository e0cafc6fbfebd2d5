#pragma once
// The loopback transport: the embedded interface and the bridge over HTTP on
// 127.0.0.1, guarded by a per-launch token and a Host/Origin check.

#include <memory>
#include <string>

#include "bridge/bridge.hpp"

namespace orvane::bridge {

class LoopbackServer {
 public:
  explicit LoopbackServer(const Bridge& bridge);
  ~LoopbackServer();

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
