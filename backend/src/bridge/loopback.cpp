#include "bridge/loopback.hpp"

#include "bridge/served_files.hpp"
#include "modules/frontmatter/node.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::bridge {

namespace {

// Commands carry JSON arguments; files travel as paths, never as bodies.
// Uploads alone carry files, written to disk as they arrive.
constexpr std::size_t kMaxBodyBytes = 16u << 20;
// The time a connection may stay silent mid-request, and idle between requests.
constexpr int kReadTimeoutSeconds = 2;
constexpr int kWriteTimeoutSeconds = 5;
constexpr int kIdleTimeoutSeconds = 3;

std::string hex_of(const unsigned char* bytes, std::size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (std::size_t i = 0; i < n; ++i) {
    t += hex[bytes[i] >> 4];
    t += hex[bytes[i] & 15];
  }
  return t;
}

std::string random_hex(std::size_t bytes) {
  unsigned char raw[32];
  if (bytes > sizeof raw || RAND_bytes(raw, static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random source for the session token");
  return hex_of(raw, bytes);
}

std::string random_token() { return random_hex(24); }

// The half of a code that proves it was made with the token.
std::string code_seal(const std::string& token, std::string_view nonce) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()), reinterpret_cast<const unsigned char*>(nonce.data()),
       nonce.size(), mac, &n);
  return hex_of(mac, 16);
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

// ---- connections ----------------------------------------------------------
//
// A connection costs no thread while its request head is on the way: one
// reception thread waits on all of them and reads what they send, and only a
// head that has arrived whole goes to a worker, which answers that one request
// and hands the connection back. A head not whole within kHeadSeconds ends its
// connection. Heads that carry the token go to workers of their own, so
// clients without it, however many or slow, never hold up the page's commands.

using Clock = std::chrono::steady_clock;

constexpr auto kHeadSeconds = std::chrono::seconds(10);
// Heads are small; a longer one is no request of ours.
constexpr std::size_t kMaxHeadBytes = 64u << 10;
// Connections waiting for their head at most; a new one beyond ends the oldest.
constexpr std::size_t kMaxWaiting = 512;
constexpr std::size_t kTokenWorkers = 256;  // event streams hold one each
constexpr std::size_t kOtherWorkers = 32;
constexpr std::size_t kMaxRequestsPerConnection = 10000;

struct Connection {
  int fd;
  std::string ahead;  // bytes read before the worker's parser asked for them
  std::size_t used = 0;
  Clock::time_point waiting_since = Clock::now();
  bool kept_alive = false;  // has answered a request already
  bool heard = false;       // sent a byte since it began to wait
  std::size_t answered = 0;
  bool close_after = false;

  explicit Connection(int f) : fd(f) {}
  ~Connection() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Clock::time_point deadline() const {
    // An idle kept-alive connection may go sooner: the page opens a new one.
    return waiting_since + (kept_alive && !heard ? std::chrono::seconds(kIdleTimeoutSeconds) : kHeadSeconds);
  }
  std::string_view unread() const { return std::string_view(ahead).substr(used); }
  std::optional<std::string_view> head() const {
    const std::string_view u = unread();
    for (std::string_view end : {"\r\n\r\n", "\n\n"})
      if (auto at = u.find(end); at != std::string_view::npos) return u.substr(0, at + end.size());
    return std::nullopt;
  }
};

// The connection a worker thread is answering on.
thread_local Connection* answering = nullptr;

// The request's connection to httplib: what the reception read first, then
// the socket itself, each wait bounded.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& c) : c_(c) {}

  bool is_readable() const override { return !c_.unread().empty() || ready(POLLIN, kReadTimeoutSeconds); }
  bool is_writable() const override { return ready(POLLOUT, kWriteTimeoutSeconds); }

  ssize_t read(char* ptr, size_t size) override {
    if (std::string_view u = c_.unread(); !u.empty()) {
      const std::size_t n = std::min(size, u.size());
      std::memcpy(ptr, u.data(), n);
      c_.used += n;
      return static_cast<ssize_t>(n);
    }
    if (!ready(POLLIN, kReadTimeoutSeconds)) return -1;
    return ::recv(c_.fd, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  bool ready(short events, int seconds) const {
    pollfd p{c_.fd, events, 0};
    int r;
    while ((r = ::poll(&p, 1, seconds * 1000)) < 0 && errno == EINTR) {
    }
    return r > 0 && !(p.revents & (POLLERR | POLLNVAL));
  }
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (get(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
  }
  Connection& c_;
};

// Threads made as requests come, up to a bound, kept a while for the next.
class Workers {
 public:
  explicit Workers(std::size_t max) : max_(max) {}
  ~Workers() { drain(); }

  void run(std::move_only_function<void()> job) {
    std::unique_lock lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ >= jobs_.size()) {
      work_.notify_one();
      return;
    }
    if (threads_ >= max_) return;
    ++threads_;
    try {
      std::thread([this] { loop(); }).detach();
    } catch (const std::system_error&) {
      --threads_;  // the job waits for a running thread
    }
  }

  // Runs what is queued, then waits for every thread to end.
  void drain() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    work_.notify_all();
    gone_.wait(lock, [&] { return threads_ == 0; });
    jobs_.clear();  // only when no thread could be made for them
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      const bool got = work_.wait_for(lock, std::chrono::seconds(30), [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!got || jobs_.empty()) {
        --threads_;
        gone_.notify_all();
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const std::size_t max_;
  std::mutex mu_;
  std::condition_variable work_, gone_;
  std::deque<std::move_only_function<void()>> jobs_;
  std::size_t threads_ = 0, idle_ = 0;
  bool stopping_ = false;
};

// Whether a request head carries the token, in its header or as the token
// parameter of its address: only which workers take it hangs on this, the
// request is admitted or refused on its parsed headers as any other.
bool carries_token(std::string_view head, const std::string& token) {
  auto line_end = [&](std::size_t from) {
    auto at = head.find('\n', from);
    return at == std::string_view::npos ? head.size() : at;
  };
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  const std::size_t first = line_end(0);
  std::string_view target = head.substr(0, first);
  target = target.substr(std::min(target.size(), target.find(' ') + 1));
  target = target.substr(0, target.find(' '));
  if (auto q = target.find('?'); q != std::string_view::npos)
    for (std::string_view rest = target.substr(q + 1); !rest.empty();) {
      const std::size_t amp = std::min(rest.find('&'), rest.size());
      const std::string_view param = rest.substr(0, amp);
      if (param.starts_with("token=") && same_secret(std::string(param.substr(6)), token)) return true;
      rest.remove_prefix(std::min(rest.size(), amp + 1));
    }
  constexpr std::string_view name = "x-orvane-token";
  for (std::size_t at = first + 1; at < head.size();) {
    const std::size_t end = line_end(at);
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(':');
    if (colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
    if (same && same_secret(std::string(trimmed(line.substr(colon + 1))), token)) return true;
  }
  return false;
}

// The one reception thread and its waiting connections.
class Reception {
 public:
  // `answer` gets each connection whose head is whole, and whether it carries the token.
  using Answer = std::function<void(std::unique_ptr<Connection>, bool tokened)>;

  Reception(const std::string& token, Answer answer) : token_(token), answer_(std::move(answer)) {}
  ~Reception() { stop(); }

  void start() {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { loop(); });
  }

  // A new connection, or one back from its answer, waits for its next head.
  void wait(std::unique_ptr<Connection> c) {
    if (c->head()) {
      // The next request came along with the last one.
      const bool tokened = carries_token(*c->head(), token_);
      answer_(std::move(c), tokened);
      return;
    }
    std::lock_guard lock(mu_);
    if (stopping_) return;  // the connection ends here
    inbox_.push_back(std::move(c));
    notify();
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      stopping_ = true;
      notify();
    }
    if (thread_.joinable()) thread_.join();
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
    std::lock_guard lock(mu_);
    inbox_.clear();
  }

 private:
  void notify() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  void loop() {
    std::vector<std::unique_ptr<Connection>> waiting;  // oldest first
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        for (auto& c : inbox_) waiting.push_back(std::move(c));
        inbox_.clear();
      }
      while (waiting.size() > kMaxWaiting) waiting.erase(waiting.begin());
      const auto now = Clock::now();
      auto next = now + std::chrono::hours(1);
      std::erase_if(waiting, [&](const auto& c) { return c->deadline() <= now; });
      for (const auto& c : waiting) next = std::min(next, c->deadline());
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      for (const auto& c : waiting) fds.push_back(pollfd{c->fd, POLLIN, 0});
      const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait_ms, 1))) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (fds[0].revents) {
        std::uint64_t n;
        [[maybe_unused]] auto r = ::read(wake_, &n, sizeof n);
      }
      std::vector<std::unique_ptr<Connection>> still;
      still.reserve(waiting.size());
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto& c = waiting[i];
        if (fds[i + 1].revents && !take_in(*c)) continue;  // closed, failed or too long: ends
        if (auto h = c->head()) {
          const bool tokened = carries_token(*h, token_);
          answer_(std::move(c), tokened);
        } else {
          still.push_back(std::move(c));
        }
      }
      waiting = std::move(still);
    }
  }

  // Reads what the connection has sent; false when it is to end.
  static bool take_in(Connection& c) {
    char buf[8192];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    c.ahead.append(buf, static_cast<std::size_t>(n));
    c.heard = true;
    return c.unread().size() <= kMaxHeadBytes || c.head().has_value();
  }

  const std::string& token_;
  Answer answer_;
  std::thread thread_;
  int wake_ = -1;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Connection>> inbox_;
};

// httplib's server with its connections handed to the reception instead of
// a thread each; httplib still parses, routes and writes every request.
class Server : public httplib::Server {
 public:
  std::function<void(std::unique_ptr<Connection>)> accepted;

  // The library listens with a backlog of 5: a burst of connections beyond
  // it waits out a second per dropped handshake, the page's own included.
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

  // Answers one request of the connection; false when it is to end.
  bool answer(Connection& c) {
    ConnectionStream stream(c);
    const bool last = ++c.answered >= kMaxRequestsPerConnection;
    bool closed = false;
    answering = &c;
    const bool ok = process_request(stream, last, closed, nullptr);
    answering = nullptr;
    // What the parser left unread starts the next request.
    c.ahead.erase(0, c.used);
    c.used = 0;
    return ok && !closed && !last && !c.close_after;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    accepted(std::make_unique<Connection>(sock));
    return true;
  }
};

// httplib runs what it accepts through this: here, at once on its own thread.
class AtOnce : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

enum class Route { Command, Upload, Download, Ticket, Events, Session, File };

Route route_of(const httplib::Request& req) {
  if (req.path.starts_with("/ipc/")) return Route::Command;
  if (req.path == "/upload") return Route::Upload;
  if (req.path == "/download") return Route::Download;
  if (req.path.starts_with("/download/")) return Route::Ticket;
  if (req.path == "/events") return Route::Events;
  if (req.path == "/session") return Route::Session;
  return Route::File;
}

constexpr const char* kUsedAddress =
    "This address has been opened already: start `orvane serve` again for a new one, or go on in the tab that "
    "opened it";

void refuse(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain");
}

// A refusal that ends its connection once it has been sent: what follows on
// it may be the refused body, never to be taken for the next request.
void refuse_and_close(httplib::Response& res) {
  res.set_header("Connection", "close");
  if (answering) answering->close_after = true;
}

}  // namespace

struct LoopbackServer::Impl {
  const Bridge& bridge;
  const StaticFiles files;
  Server server;
  std::string token = random_token();
  int port = -1;
  std::thread thread;
  Workers token_workers{kTokenWorkers}, other_workers{kOtherWorkers};
  Reception reception{token, [this](std::unique_ptr<Connection> c, bool tokened) {
                        (tokened ? token_workers : other_workers).run([this, c = std::move(c)]() mutable {
                          if (server.answer(*c)) {
                            c->kept_alive = true;
                            c->heard = false;
                            c->waiting_since = Clock::now();
                            reception.wait(std::move(c));
                          }
                        });
                      }};
  std::mutex codes_mu;
  std::set<std::string> used_codes;  // their nonces
  int subscription = 0;
  std::mutex queues_mu;
  std::deque<std::shared_ptr<EventQueue>> queues;  // oldest first

  Impl(const Bridge& b, StaticFiles f) : bridge(b), files(std::move(f)) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  std::string new_code() const {
    const std::string nonce = random_hex(16);
    return nonce + code_seal(token, nonce);
  }

  // True once for each code made with the token.
  bool take_code(const std::string& code) {
    if (code.size() != 64) return false;
    const std::string nonce = code.substr(0, 32);
    if (!same_secret(code.substr(32), code_seal(token, nonce))) return false;
    std::lock_guard lock(codes_mu);
    return used_codes.insert(nonce).second;
  }

  // Host and Origin must name this server on every request. Files hold no
  // secret and need nothing more; commands carry the token in a header, the
  // event stream (which cannot send headers) in its address. Never a cookie:
  // cookies reach every port of the host. The trade of a code for the token
  // checks its code itself.
  bool admitted(const httplib::Request& req, Route route) const {
    if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(port)) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) return false;
    switch (route) {
      case Route::File:
      case Route::Session:
      case Route::Ticket:  // a ticket is made only for the token's holder
        return true;
      case Route::Command:
      case Route::Upload:
      case Route::Download:
        return same_secret(req.get_header_value("X-Orvane-Token"), token);
      case Route::Events:
        return same_secret(req.get_param_value("token"), token);
    }
    return false;
  }

  // Judged on the headers alone, so a body over the cap is never read. Only
  // a command or an upload, whose token has been checked by then, has a body;
  // an upload's is as long as the disk has room for, which its handler sees.
  static bool body_refused(const httplib::Request& req, Route route, httplib::Response& res) {
    const bool post = req.method == "POST";
    if (post != (route == Route::Command || route == Route::Upload || route == Route::Download ||
                 route == Route::Session)) {
      refuse(res, 405, "Method not allowed");
      return true;
    }
    if (req.has_header("Transfer-Encoding") || (post && !req.has_header("Content-Length"))) {
      refuse(res, 411, "A request body needs a Content-Length");
      return true;
    }
    if (!req.has_header("Content-Length")) return false;
    const std::string length = req.get_header_value("Content-Length");
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec != std::errc{} || end != length.data() + length.size()) {
      refuse(res, 400, "Bad Content-Length");
      return true;
    }
    if (n <= (!post ? 0 : route == Route::Upload ? std::numeric_limits<std::uint64_t>::max() : kMaxBodyBytes))
      return false;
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
    server.new_task_queue = [] { return new AtOnce; };
    server.accepted = [this](std::unique_ptr<Connection> c) { reception.wait(std::move(c)); };
    // Small request/answer pairs: without this, delayed ACKs add tens of milliseconds.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(kIdleTimeoutSeconds);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    // The caps are the pre-routing check's, by route.
    server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const Route route = route_of(req);
      if (!admitted(req, route)) {
        refuse(res, 403, "Forbidden");
      } else if (!body_refused(req, route, res)) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      refuse_and_close(res);
      return httplib::Server::HandlerResponse::Handled;
    });

    server.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto args = req.body.empty() ? json::object() : parse_arguments(req.body);
      if (!args) {
        res.status = 400;
        res.set_content(json_text(json("the request body is not JSON: " + args.error())), "application/json");
        return;
      }
      auto promise = std::make_shared<std::promise<Reply>>();
      auto answer = promise->get_future();
      bridge.call(Caller{"main", true, true}, httplib::detail::decode_url(req.matches[1], false), std::move(*args),
                  [promise](Reply r) { promise->set_value(std::move(r)); });
      Reply r = answer.get();
      res.status = r.ok ? 200 : 422;
      // Moved in: a large reply is not copied once more.
      res.body = reply_text(std::move(r));
      res.set_header("Content-Type", "application/json");
    });

    // The page trades the code of the address it was opened with for the
    // token at once; a code is good for one trade.
    server.Post("/session", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      if (!take_code(req.get_header_value("X-Orvane-Code"))) {
        res.status = 403;
        res.set_content(json_text(json(kUsedAddress)), "application/json");
        return;
      }
      res.set_content(json_text(json{{"token", token}}), "application/json");
    });

    // A file the user picked in the browser, or a take of the microphone:
    // its bytes, what it is in the address. Written to disk as they come.
    server.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& read) {
      auto param = [&](const char* key) {
        return req.has_param(key) ? std::optional<std::string>(req.get_param_value(key)) : std::nullopt;
      };
      std::uint64_t length = 0;
      const std::string given = req.get_header_value("Content-Length");
      std::from_chars(given.data(), given.data() + given.size(), length);
      auto answer = [&](int status, const json& body) {
        res.status = status;
        res.set_content(json_text(body), "application/json");
      };
      auto target = upload_target(param("name"), param("take"), param("copyTo"));
      auto upload = target ? Upload::begin(bridge.app(), *target, length) : fail(target.error());
      if (!upload) {
        // The body stays unread: the connection ends with the answer.
        refuse_and_close(res);
        return answer(422, upload.error().wire());
      }
      Status written;
      const bool whole = read([&](const char* data, size_t n) {
        written = upload->write({data, n});
        return written.has_value();
      });
      if (!written || !whole) {
        refuse_and_close(res);
        return answer(422, written ? OrvaneError::file_write("The upload broke off").wire() : written.error().wire());
      }
      auto stored = upload->finish();
      answer(stored ? 200 : 422, stored ? json(*stored) : stored.error().wire());
    });

    // A file the page saved through the save dialog, handed to the browser:
    // the page asks for a ticket, then opens its address, which carries no
    // token and is good for one fetch.
    server.Post("/download", [this](const httplib::Request& req, httplib::Response& res) {
      auto files = served_files(bridge.app());
      auto ticket = files ? files->ticket_for(req.get_param_value("path"))
                          : fail(OrvaneError::validation("No files are served"));
      res.set_header("Cache-Control", "no-store");
      res.status = ticket ? 200 : 422;
      res.set_content(json_text(ticket ? json("/download/" + *ticket) : ticket.error().wire()), "application/json");
    });
    server.Get(R"(/download/([0-9a-f]+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto files = served_files(bridge.app());
      auto d = files ? files->redeem(req.matches[1]) : std::nullopt;
      if (!d) return refuse(res, 404, "Not found");
      res.set_header("Content-Disposition", attachment_disposition(d->name));
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content_provider(d->size, "application/octet-stream",
                               [file = d->file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buf[1 << 16];
                                 const ssize_t n = ::pread(file->get(), buf, std::min(length, sizeof buf),
                                                           static_cast<off_t>(offset));
                                 return n > 0 && sink.write(buf, static_cast<size_t>(n));
                               });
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
  s.server.widen_backlog();
  s.subscription = s.bridge.app().events().subscribe(
      [impl = impl_.get()](const std::string& e, const json& p) { impl->on_event(e, p); });
  s.reception.start();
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
  // Waiting connections end; those being answered finish their request.
  s.reception.stop();
  s.token_workers.drain();
  s.other_workers.drain();
}

int LoopbackServer::port() const { return impl_->port; }
const std::string& LoopbackServer::token() const { return impl_->token; }
std::string LoopbackServer::url() const { return impl_->origin() + "/?code=" + impl_->new_code(); }

}  // namespace orvane::bridge
