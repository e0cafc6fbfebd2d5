#pragma once
// A remote peer's stand-in on 127.0.0.1 that keeps every request as it came
// over the wire (header order, raw body bytes) and answers with a canned
// reply, optionally slow, cut off mid-body, or over TLS.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::test_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first value of that header (name in any case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The names in lower case, in the order sent.
  std::vector<std::string> header_names() const;
};

struct CannedReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // more reply headers
  // Waited before the status line (cut short when the peer stops).
  std::chrono::milliseconds delay{0};
  // Announce the whole body, send only this many bytes of it, then close.
  std::optional<std::size_t> cut_after;
};

// A self-signed certificate for 127.0.0.1 and its key, both PEM.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
  static TlsIdentity self_signed_loopback();
};

class FakePeer {
 public:
  explicit FakePeer(std::optional<TlsIdentity> tls = std::nullopt);
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;
  ~FakePeer();

  // The reply to every request from now on.
  void reply_with(CannedReply reply);
  // Replies for the next requests, in order, before the standing one.
  void queue_replies(std::vector<CannedReply> replies);
  // The gate: while held, a request is recorded but its reply waits until
  // `release` (so a test can act while a caller waits for the peer).
  void hold();
  void release();
  // Blocks until `n` requests have come (false after `limit`: a hung test
  // fails instead of waiting for ever).
  bool wait_for_requests(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) const;
  // "http://127.0.0.1:<port>" (https with TLS), no trailing "/".
  std::string base() const;
  std::vector<RecordedRequest> requests() const;
  // Off: nothing is kept (a bench's thousands of calls).
  void record(bool on);
  // A base address where nothing listens.
  static std::string refused_base();

 private:
  void serve();
  void handle(int fd);

  struct Tls;
  std::optional<TlsIdentity> identity_;
  Tls* tls_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  CannedReply reply_;
  std::vector<CannedReply> queued_;
  bool held_ = false;
  std::size_t seen_ = 0;
  mutable std::condition_variable arrived_;
  bool record_ = true;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// Sets a variable of the environment for the scope, then restores it.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace orvane::test_support
