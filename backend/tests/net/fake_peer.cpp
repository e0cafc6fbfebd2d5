/*
 * Runs a scripted HTTP or HTTPS server on a loopback port, so a test can see what a client sent
 * and choose what it gets back. The constructor binds, listens and starts one thread, which
 * accepts connections one at a time, reads a single request from each, records it, picks a reply
 * and writes it. Test threads script replies and read the records through state guarded by mutex_;
 * arrived_ reports a new request, while stopped_ wakes a reply that is held or delayed. Shutdown
 * must raise the stop flag and join the thread before the socket and the TLS context go.
 */
#include "net/fake_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace orvane::test_support {

namespace {

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied out before the caller frees
  // the BIO.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// One accepted connection, plain or TLS.
struct Conn {
  // Borrowed: serve closes the descriptor and handle frees the SSL object.
  int fd;
  SSL* ssl = nullptr;

  long read(char* buf, std::size_t n) {
    if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
    return ::recv(fd, buf, n, 0);
  }
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // Either call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
      // that hung up into a failed send instead of a SIGPIPE that would end the test process.
      long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

struct FakePeer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// Names match whatever their case; of a repeated header the first one received is given.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(std::string(name))) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& [k, v] : headers) names.push_back(lower(k));
  return names;
}

TlsIdentity TlsIdentity::self_signed_loopback() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  // The version field counts from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  X509_sign(cert, key, EVP_sha256());
  BIO* c = BIO_new(BIO_s_mem());
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(c, cert);
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  TlsIdentity id{bio_text(c), bio_text(k)};
  BIO_free(c);
  BIO_free(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

FakePeer::FakePeer(std::optional<TlsIdentity> tls) : identity_(std::move(tls)) {
  if (identity_) {
    tls_ = new Tls;
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    BIO* c = BIO_new_mem_buf(identity_->cert_pem.data(), static_cast<int>(identity_->cert_pem.size()));
    BIO* k = BIO_new_mem_buf(identity_->key_pem.data(), static_cast<int>(identity_->key_pem.size()));
    X509* cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
    if (!cert || !key || SSL_CTX_use_certificate(tls_->ctx, cert) != 1 || SSL_CTX_use_PrivateKey(tls_->ctx, key) != 1)
      throw std::runtime_error("cannot load the test certificate");
    // The context holds its own references to the certificate and key, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(c);
    BIO_free(k);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, so the system picks a free one and getsockname reads it back for base().
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listening socket and the TLS context at once.
  thread_ = std::thread([this] { serve(); });
}

FakePeer::~FakePeer() {
  {
    // Set under the mutex so that a reply about to wait cannot check the flag, miss the notice and
    // sleep on.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
  ::close(listen_fd_);
  delete tls_;
}

void FakePeer::reply_with(CannedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void FakePeer::queue_replies(std::vector<CannedReply> replies) {
  std::lock_guard lock(mutex_);
  for (auto& r : replies) queued_.push_back(std::move(r));
}

// A held request is already recorded and counted, so wait_for_requests can see it. With a single
// serving thread, later connections wait until release.
void FakePeer::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakePeer::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  stopped_.notify_all();
}

bool FakePeer::wait_for_requests(std::size_t n, std::chrono::seconds limit) const {
  std::unique_lock lock(mutex_);
  // Counts requests even while recording is off; false means the limit passed first.
  return arrived_.wait_for(lock, limit, [&] { return seen_ >= n; });
}

void FakePeer::record(bool on) {
  std::lock_guard lock(mutex_);
  record_ = on;
}

std::string FakePeer::base() const {
  return std::string(identity_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakePeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string FakePeer::refused_base() {
  // Bound but never listening: connecting is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

void FakePeer::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Wakes every 20 ms without a connection, so the loop notices the stop flag.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void FakePeer::handle(int fd) {
  Conn conn{fd};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (tls_) {
    ssl.reset(SSL_new(tls_->ctx));
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
      ERR_clear_error();
      return;  // e.g. the client refused the certificate
    }
    conn.ssl = ssl.get();
  }

  std::string data;
  char buf[16384];
  std::size_t head_end;
  // The head may come in several pieces, and the last piece may already hold the start of the
  // body.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    long n = conn.read(buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  RecordedRequest req;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
  // "/a".
  std::size_t s1 = request_line.find(' '), s2 = request_line.rfind(' ');
  req.method = std::string(request_line.substr(0, s1));
  req.target = std::string(request_line.substr(s1 + 1, s2 - s1 - 1));
  std::size_t length = 0;
  // line_end stands on the line break before the next header; the last header has no break after
  // it and runs to the end of the head.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string_view line = head.substr(line_end + 2, next == std::string_view::npos ? next : next - line_end - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      req.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
      if (lower(req.headers.back().first) == "content-length") length = std::stoul(req.headers.back().second);
    }
    line_end = next;
  }
  bool keep;
  {
    std::lock_guard lock(mutex_);
    keep = record_;
  }
  // Unkept, a body is only read off the wire: a bench's large uploads then
  // cost this side no more than the transfer itself.
  std::size_t got = data.size() - (head_end + 4);
  if (keep) req.body = data.substr(head_end + 4);
  while (got < length) {
    long n = conn.read(buf, sizeof buf);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (keep) req.body.append(buf, static_cast<std::size_t>(n));
  }

  CannedReply reply;
  {
    std::unique_lock lock(mutex_);
    if (record_) requests_.push_back(std::move(req));
    ++seen_;
    arrived_.notify_all();
    // Queued replies go out once each, in order, then the standing one. The choice falls before
    // the hold, so a reply set during it serves the next request.
    if (!queued_.empty()) {
      reply = std::move(queued_.front());
      queued_.erase(queued_.begin());
    } else {
      reply = reply_;
    }
    stopped_.wait(lock, [this] { return !held_ || stopping_.load(); });
    if (stopping_) return;
    // True only when stopping; a delay that runs out gives false and the reply is sent.
    if (reply.delay.count() > 0 && stopped_.wait_for(lock, reply.delay, [this] { return stopping_.load(); })) return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  if (!reply.content_type.empty()) out += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
  // States the full size even when the body is cut: 10 bytes with cut_after 4 announce 10 and send
  // 4, so the client sees the transfer break off.
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += reply.cut_after ? reply.body.substr(0, *reply.cut_after) : reply.body;
  conn.write_all(out);
  if (conn.ssl) SSL_shutdown(conn.ssl);
}

}  // namespace orvane::test_support
