#pragma once
// A real HTTP server on 127.0.0.1 standing in for a remote peer in tests.

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace orvane::test_support {

class LocalServer {
 public:
  LocalServer() = default;
  LocalServer(const LocalServer&) = delete;
  ~LocalServer() { stop(); }

  httplib::Server& routes() { return server_; }

  // Listens on a free port; routes are added before.
  int start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
  }
  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace orvane::test_support
