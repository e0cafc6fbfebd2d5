#include "bridge/loopback.hpp"

#include "bridge/served_files.hpp"
#include "modules/frontmatter/node.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane::bridge {

namespace {

// Commands carry JSON arguments; files travel as paths, never as bodies.
constexpr std::size_t kMaxBodyBytes = 16u << 20;
// Each connection has a thread of its own, so a slow or idle one holds only
// itself; past this many, new connections wait for a thread.
constexpr std::size_t kMaxConnections = 256;
// The time a connection may stay silent mid-request, and idle between requests.
constexpr int kReadTimeoutSeconds = 2;
constexpr int kWriteTimeoutSeconds = 5;
constexpr int kIdleTimeoutSeconds = 3;

std::string random_token() {
  unsigned char raw[24];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source for the session token");
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char c : raw) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One subscriber of the event stream.
struct EventQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> items;
  bool closed = false;

  void close() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
};

// A thread for each connection, up to a bound, instead of a fixed pool that
// a few slow clients or open streams fill.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    if (running_ >= kMaxConnections) {
      waiting_.push_back(std::move(fn));
      return;
    }
    ++running_;
    lock.unlock();
    try {
      std::thread([this, fn]() mutable { run(std::move(fn)); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection waits for a running one.
      lock.lock();
      --running_;
      waiting_.push_back(std::move(fn));
    }
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  void run(std::function<void()> fn) {
    for (;;) {
      fn();
      std::lock_guard lock(mu_);
      if (waiting_.empty()) {
        --running_;
        idle_.notify_all();
        return;
      }
      fn = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

enum class Route { Command, Upload, Events, File };

Route route_of(const httplib::Request& req) {
  if (req.path.starts_with("/ipc/")) return Route::Command;
  if (req.path == "/upload") return Route::Upload;
  if (req.path == "/events") return Route::Events;
  return Route::File;
}

void refuse(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain");
}

// Shuts the request's connection for reading, found by its two ends: the
// server keeps a connection open after an answer whatever its headers say, and
// would take an unread body for the next request.
void stop_reading(int peer_port, int own_port) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    int fd = -1;
    const std::string name = it->path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
    sockaddr_in peer{}, self{};
    socklen_t pl = sizeof peer, sl = sizeof self;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != peer_port)
      continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &sl) != 0 || ntohs(self.sin_port) != own_port) continue;
    shutdown(fd, SHUT_RD);
    return;
  }
}

// A refusal that ends its connection once it has been sent.
void refuse_and_close(const httplib::Request& req, httplib::Response& res, int own_port) {
  auto text = std::make_shared<const std::string>(res.body);
  res.body.clear();
  res.set_header("Connection", "close");
  res.set_content_provider(
      text->size(), "text/plain",
      [text](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(text->data() + offset, std::min(length, text->size() - offset));
      },
      [peer = req.remote_port, own_port](bool) { stop_reading(peer, own_port); });
}

}  // namespace

struct LoopbackServer::Impl {
  const Bridge& bridge;
  const StaticFiles files;
  httplib::Server server;
  std::string token = random_token();
  int port = -1;
  std::thread thread;
  int subscription = 0;
  std::mutex queues_mu;
  std::deque<std::shared_ptr<EventQueue>> queues;  // oldest first

  Impl(const Bridge& b, StaticFiles f) : bridge(b), files(std::move(f)) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Host and Origin must name this server on every request. Files hold no
  // secret and need nothing more; commands carry the token in a header, the
  // event stream (which cannot send headers) in its address. Never a cookie:
  // cookies reach every port of the host.
  bool admitted(const httplib::Request& req, Route route) const {
    if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(port)) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) return false;
    switch (route) {
      case Route::File:
        return true;
      case Route::Command:
      case Route::Upload:
        return same_secret(req.get_header_value("X-Orvane-Token"), token);
      case Route::Events:
        return same_secret(req.get_param_value("token"), token);
    }
    return false;
  }

  // Judged on the headers alone, so a body over the cap is never read. Only
  // a command or an upload, whose token has been checked by then, has a body.
  static bool body_refused(const httplib::Request& req, Route route, httplib::Response& res) {
    const bool post = req.method == "POST";
    if (post != (route == Route::Command || route == Route::Upload)) {
      refuse(res, 405, "Method not allowed");
      return true;
    }
    if (req.has_header("Transfer-Encoding") || (post && !req.has_header("Content-Length"))) {
      refuse(res, 411, "A request body needs a Content-Length");
      return true;
    }
    if (!req.has_header("Content-Length")) return false;
    const std::string length = req.get_header_value("Content-Length");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec != std::errc{} || end != length.data() + length.size()) {
      refuse(res, 400, "Bad Content-Length");
      return true;
    }
    if (n <= (post ? kMaxBodyBytes : 0)) return false;
    refuse(res, 413, "The request body is too large");
    return true;
  }

  void serve_file(const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    auto file = files.find ? files.find(path) : std::nullopt;
    if (!file) return refuse(res, 404, "Not found");
    // Browsers take the stored Brotli bytes as they are; others get them
    // unpacked. The stored bytes outlive the server.
    std::shared_ptr<const std::string> plain;
    std::string_view body = file->brotli;
    if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
      res.set_header("Content-Encoding", "br");
    } else if (auto unpacked = files.unpack(path)) {
      plain = std::make_shared<const std::string>(std::move(*unpacked));
      body = *plain;
    } else {
      return refuse(res, 500, "Damaged asset");
    }
    if (path == "/index.html") {
      res.set_header("Content-Security-Policy", files.page_policy);
      // The page is opened with the token in its address.
      res.set_header("Referrer-Policy", "no-referrer");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("X-Content-Type-Options", "nosniff");
    // A provider of known length: the server sends it without compressing it again.
    res.set_content_provider(body.size(), std::string(file->mime),
                             [plain, body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min(length, body.size() - offset));
                             });
  }

  void on_event(const std::string& event, const json& payload) {
    std::string frame = "event: " + event + "\ndata: " + json_text(payload) + "\n\n";
    std::lock_guard lock(queues_mu);
    for (auto& q : queues) {
      std::lock_guard ql(q->mu);
      q->items.push_back(frame);
      q->cv.notify_one();
    }
  }

  void open_stream(httplib::Response& res) {
    auto q = std::make_shared<EventQueue>();
    {
      std::lock_guard lock(queues_mu);
      if (queues.size() >= LoopbackServer::kMaxStreams) {
        queues.front()->close();
        queues.pop_front();
      }
      queues.push_back(q);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [q](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(q->mu);
          if (q->items.empty() && !q->closed) {
            // A comment now and then tells a vanished reader from a quiet stream.
            if (!q->cv.wait_for(lock, std::chrono::seconds(15), [&] { return !q->items.empty() || q->closed; })) {
              lock.unlock();
              return sink.write(": keep-alive\n\n", 14);
            }
          }
          if (q->closed) return false;
          std::string frame = std::move(q->items.front());
          q->items.pop_front();
          lock.unlock();
          return sink.write(frame.data(), frame.size());
        },
        [this, q](bool) {
          std::lock_guard lock(queues_mu);
          std::erase(queues, q);
        });
  }

  void install_routes() {
    server.new_task_queue = [] { return new ConnectionThreads; };
    // Small request/answer pairs: without this, delayed ACKs add tens of milliseconds.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(kIdleTimeoutSeconds);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const Route route = route_of(req);
      if (!admitted(req, route)) {
        refuse(res, 403, "Forbidden");
      } else if (!body_refused(req, route, res)) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      // What follows on this connection may be the refused body.
      refuse_and_close(req, res, port);
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (auto deep = modules::frontmatter::json_nesting_error(req.body)) {
        res.status = 400;
        res.set_content(json_text(json("the request body is not JSON: " + *deep)), "application/json");
        return;
      }
      json args = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
      if (args.is_discarded()) {
        res.status = 400;
        res.set_content(json_text(json("the request body is not JSON")), "application/json");
        return;
      }
      auto promise = std::make_shared<std::promise<Reply>>();
      auto answer = promise->get_future();
      bridge.call(Caller{"main", true}, httplib::detail::decode_url(req.matches[1], false), std::move(args),
                  [promise](Reply r) { promise->set_value(std::move(r)); });
      Reply r = answer.get();
      res.status = r.ok ? 200 : 422;
      // Moved in: a large reply is not copied once more.
      res.body = reply_text(std::move(r));
      res.set_header("Content-Type", "application/json");
    });

    // A file the user picked in the browser: its bytes, its name in the address.
    server.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      auto stored = store_upload(bridge.app(), req.get_param_value("name"), req.body);
      res.status = stored ? 200 : 422;
      res.set_content(json_text(stored ? json(*stored) : stored.error().wire()), "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) { open_stream(res); });

    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_file(req, res); });
  }
};

LoopbackServer::LoopbackServer(const Bridge& bridge, StaticFiles files)
    : impl_(std::make_unique<Impl>(bridge, std::move(files))) {}

LoopbackServer::~LoopbackServer() { stop(); }

int LoopbackServer::start(int port) {
  auto& s = *impl_;
  s.install_routes();
  s.port = port == 0 ? s.server.bind_to_any_port("127.0.0.1") : (s.server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (s.port < 0) return -1;
  s.subscription = s.bridge.app().events().subscribe(
      [impl = impl_.get()](const std::string& e, const json& p) { impl->on_event(e, p); });
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return s.port;
}

void LoopbackServer::stop() {
  auto& s = *impl_;
  if (!s.thread.joinable()) return;
  s.bridge.app().events().unsubscribe(s.subscription);
  {
    std::lock_guard lock(s.queues_mu);
    for (auto& q : s.queues) q->close();
  }
  s.server.stop();
  s.thread.join();
}

int LoopbackServer::port() const { return impl_->port; }
const std::string& LoopbackServer::token() const { return impl_->token; }
std::string LoopbackServer::url() const { return impl_->origin() + "/?token=" + impl_->token; }

}  // namespace orvane::bridge
