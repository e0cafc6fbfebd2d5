#include "bridge/loopback.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace orvane::bridge {

namespace {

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

std::string cookie_value(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    size_t s = part.find_first_not_of(' ');
    if (s != std::string::npos) part = part.substr(s);
    if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

// One subscriber of the event stream.
struct EventQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> items;
  bool closed = false;
};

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
  std::vector<std::shared_ptr<EventQueue>> queues;

  Impl(const Bridge& b, StaticFiles f) : bridge(b), files(std::move(f)) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Token in the query, a header or the cookie set with the page; Host and
  // Origin must name this server.
  bool admitted(const httplib::Request& req) const {
    if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(port)) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) return false;
    std::string given = req.get_param_value("token");
    if (given.empty()) given = req.get_header_value("X-Orvane-Token");
    if (given.empty()) given = cookie_value(req.get_header_value("Cookie"), "ov_token");
    return same_secret(given, token);
  }

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    auto asset = files.find ? files.find(path) : std::nullopt;
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    // Browsers take the stored Brotli bytes as they are; others get them unpacked.
    std::shared_ptr<const std::string> body;
    if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
      body = std::make_shared<const std::string>(asset->brotli);
      res.set_header("Content-Encoding", "br");
    } else if (auto plain = files.unpack(path)) {
      body = std::make_shared<const std::string>(std::move(*plain));
    } else {
      res.status = 500;
      res.set_content("Damaged asset", "text/plain");
      return;
    }
    if (path == "/index.html") {
      res.set_header("Content-Security-Policy", files.page_policy);
      res.set_header("Set-Cookie", "ov_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("Vary", "Accept-Encoding");
    res.set_header("X-Content-Type-Options", "nosniff");
    // A provider of known length: the server sends it without compressing it again.
    res.set_content_provider(body->size(), std::string(asset->mime), [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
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

  void install_routes() {
    // Small request/answer pairs: without this, delayed ACKs add tens of milliseconds.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (admitted(req)) return httplib::Server::HandlerResponse::Unhandled;
      res.status = 403;
      res.set_content("Forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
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
      res.set_content(json_text(r.value), "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto q = std::make_shared<EventQueue>();
      {
        std::lock_guard lock(queues_mu);
        queues.push_back(q);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [q](size_t, httplib::DataSink& sink) {
            std::unique_lock lock(q->mu);
            if (q->items.empty()) {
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
    });

    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_asset(req, res); });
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
    for (auto& q : s.queues) {
      std::lock_guard ql(q->mu);
      q->closed = true;
      q->cv.notify_all();
    }
  }
  s.server.stop();
  s.thread.join();
}

int LoopbackServer::port() const { return impl_->port; }
const std::string& LoopbackServer::token() const { return impl_->token; }
std::string LoopbackServer::url() const { return impl_->origin() + "/?token=" + impl_->token; }

}  // namespace orvane::bridge
