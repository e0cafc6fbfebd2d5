/*
 * Blocking HTTP transfers on libcurl, with a streamed multipart body and two URL helpers. Each
 * request method fills a Call and hands it to perform, which checks the headers, sets up the
 * thread's handle and runs the transfer; the callbacks meanwhile work on one shared Transfer. The
 * resulting Outcome is reduced by whole, which fails on any trouble, or by sent, which keeps a
 * reply whose body broke off. A form is built piece by piece first, since its size is announced
 * before its first byte is read.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>
// The header's checking macros would take the calls made through lazy:: too.
#undef curl_easy_setopt
#undef curl_easy_getinfo

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvane_config.hpp"
#include "platform/fs.hpp"
#include "platform/lazy_library.hpp"

namespace orvane::net {

namespace lazy {
// The calls below reach libcurl through these wrappers, so a function newly used here needs its
// own line in this list.
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_cleanup)
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_getinfo)
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_init)
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_perform)
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_reset)
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_setopt)
ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_strerror)
ORVANE_LAZY_FN(platform::kLibCurl, curl_free)
ORVANE_LAZY_FN(platform::kLibCurl, curl_global_init)
ORVANE_LAZY_FN(platform::kLibCurl, curl_slist_append)
ORVANE_LAZY_FN(platform::kLibCurl, curl_slist_free_all)
ORVANE_LAZY_FN(platform::kLibCurl, curl_url)
ORVANE_LAZY_FN(platform::kLibCurl, curl_url_cleanup)
ORVANE_LAZY_FN(platform::kLibCurl, curl_url_get)
ORVANE_LAZY_FN(platform::kLibCurl, curl_url_set)
}  // namespace lazy

namespace {

// One deleter for each kind of handle, chosen by overload. The FILE overload drops the result of
// fclose, so code that must know whether the last bytes were written releases the pointer and
// closes it itself.
struct CurlCleanup {
  void operator()(CURL* h) const { lazy::curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { lazy::curl_slist_free_all(l); }
  void operator()(CURLU* u) const { lazy::curl_url_cleanup(u); }
  void operator()(char* s) const { lazy::curl_free(s); }
  void operator()(std::FILE* f) const { std::fclose(f); }
};
template <class T>
using Owned = std::unique_ptr<T, CurlCleanup>;

// Threads that arrive together wait in call_once until the global set-up is done, so none makes a
// handle before it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { lazy::curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One transfer handle per thread, its options cleared after each transfer:
// making one per call costs more than a whole POST on loopback. Every call
// still opens a connection of its own and closes it when done.
CURL* thread_handle() {
  thread_local Owned<CURL> handle;
  // After a failed attempt the pointer stays null, so the next call on this thread tries again.
  if (!handle) handle.reset(lazy::curl_easy_init());
  return handle.get();
}

// Runs on every way out of perform once the handle exists. The options hold pointers to locals of
// perform, such as the error buffer and the Transfer, and these must not reach the next transfer
// on the thread.
struct ResetAfter {
  CURL* handle;
  ~ResetAfter() { lazy::curl_easy_reset(handle); }
};

std::string lower(std::string s) {
  // The character goes in as unsigned char because std::tolower is undefined for negative values,
  // which bytes above 0x7f would be where char is signed.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Also takes the CR LF off the end of a header line, as isspace counts both.
std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// What the callbacks of one transfer share.
struct Transfer {
  // Lets on_body ask for the status while the transfer is still running.
  CURL* handle = nullptr;
  Response response;
  // Replaced by file_limit once the body is found to go to a file, so the size checks need to look
  // at one field only.
  std::uint64_t limit = 0;       // of a body kept in memory
  std::uint64_t file_limit = 0;  // of a body written to `dest`
  // Bytes handed to on_body so far, the block in hand included.
  std::uint64_t received = 0;
  bool truncate = false;   // keep the first `limit` bytes and stop
  bool truncated = false;
  // Set for a download: where a success body goes.
  const std::filesystem::path* dest = nullptr;
  Owned<std::FILE> file;
  bool to_file = false;
  // Set by the first block of the body, which settles file or memory for the rest; still false
  // when the body was empty.
  bool decided = false;
  // The blank line after the last reply's headers has arrived.
  bool headers_done = false;
  // Why a callback stopped the transfer; wins over libcurl's own text.
  std::optional<OrvaneError> abort;
  // A form's body and how far it has gone out.
  const MultipartForm* form = nullptr;
  // The offset in the form's body from which on_read goes on; on_seek moves it.
  std::uint64_t sent = 0;
};

// Called once per header line, line end included. "Content-Type: text/html\r\n" is stored as
// "content-type" and "text/html"; the lower case is what lets Response::header find names by plain
// comparison. A line without a colon is passed over, and the full length is returned because any
// other value stops the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // Without this, headers of a redirect would stay beside those of the final reply, and a
    // lookup, which takes the first match, would find the old ones.
    t->response.headers.clear();  // a new reply of a redirect chain
    t->headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  return size * n;
}

// Takes the next block of the body. Returning less than its length makes libcurl stop with a write
// error; the reason is left in `abort`, or in `truncated` when stopping early is what the caller
// wanted.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (!t->decided) {
    t->decided = true;
    long status = 0;
    lazy::curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx body goes to the file. The body of a 404, say, stays in memory under the ordinary
    // limit, so an error page never lands at the destination.
    t->to_file = t->dest && status >= 200 && status < 300;
    if (t->to_file) {
      t->limit = t->file_limit;
      t->file.reset(std::fopen(t->dest->c_str(), "wb"));
      if (!t->file) {
        t->abort = OrvaneError::file_write(t->dest->string() + ": " + std::strerror(errno));
        return 0;
      }
    }
  }
  t->received += len;
  if (t->received > t->limit && t->truncate && !t->to_file) {
    // Keeps the part of this block that still fits. With a limit of 10, 8 bytes held and 5
    // arriving, received is 13, the excess 3, and 5 - 3 = 2 bytes are appended. The excess can't
    // be larger than the block, as the transfer ends the first time the limit is passed.
    t->response.body.append(data, len - static_cast<size_t>(t->received - t->limit));
    t->truncated = true;
    return 0;
  }
  // Reached for a file, or for memory when truncation is off. A body of exactly `limit` bytes
  // still passes.
  if (t->received > t->limit) {
    t->abort = OrvaneError::from_http("Reply exceeds the size limit of " + std::to_string(t->limit) + " bytes");
    return 0;
  }
  if (!t->to_file) {
    t->response.body.append(data, len);
    return len;
  }
  if (std::fwrite(data, 1, len, t->file.get()) != len) {
    t->abort = OrvaneError::file_write(t->dest->string() + ": " + std::strerror(errno));
    return 0;
  }
  return len;
}

// Hands libcurl the next bytes of the form. A return of 0 means the end of the body, so the form's
// read gives 0 only there and reports trouble as an error.
size_t on_read(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  auto got = t->form->read(t->sent, buf, size * n);
  if (!got) {
    t->abort = std::move(got.error());
    return CURL_READFUNC_ABORT;
  }
  t->sent += *got;
  return *got;
}

// A redirect or a resent request starts the body again.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  // An offset equal to the size is accepted: it is the end of the body, from which nothing more is
  // read.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > t->form->size())
    return CURL_SEEKFUNC_CANTSEEK;
  t->sent = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// RFC 9110 field syntax; a value with CR or LF would smuggle in headers of its own.
bool valid_header_name(std::string_view name) {
  // The punctuation allowed in a field name besides letters and digits. Space and colon are not
  // among it, so a name can't end early and turn its rest into a value.
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}
// Tab is the one control character let through. Bytes from 0x80 up pass as well, so UTF-8 text is
// accepted.
bool valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// A body makes it a POST, else a GET.
struct Call {
  // The view, the reference and the pointers own nothing; what they point to must live until
  // perform returns.
  std::string_view url;
  const Headers& headers;
  const std::string* body = nullptr;
  const MultipartForm* form = nullptr;
  const std::filesystem::path* dest = nullptr;
  std::uint64_t dest_limit = 0;
};

// On a failure `response` still carries what had arrived, which is what sent builds on when
// body_failed is set.
struct Outcome {
  Response response;
  std::optional<OrvaneError> failure;
  bool connect = false;      // the failure is one of making the connection
  bool body_failed = false;  // the failure came after the reply's headers
};

// Runs one transfer from start to end on the calling thread. Failures found before the transfer
// starts leave connect and body_failed false, so they count as a request without a reply.
Outcome perform(const HttpOptions& o, const Call& c) {
  Outcome out;
  // Moves `out` away, so it is used only as the value of a return.
  auto failed = [&out](OrvaneError e) {
    out.failure = std::move(e);
    return std::move(out);
  };
  // The text names the header, never its value: that may be a credential.
  for (const auto& [name, value] : c.headers) {
    if (!valid_header_name(name)) return failed(OrvaneError::from_http("Invalid HTTP header name \"" + name + "\""));
    if (!valid_header_value(value))
      return failed(OrvaneError::from_http("Invalid value for HTTP header \"" + name + "\""));
  }

  init_curl_once();
  CURL* e = thread_handle();
  if (!e) return failed(OrvaneError::from_http("Could not start an HTTP transfer"));
  const ResetAfter reset{e};

  Owned<curl_slist> list;
  auto add_header = [&list](const std::string& line) {
    curl_slist* next = lazy::curl_slist_append(list.get(), line.c_str());
    if (!next) return;
    (void)list.release();  // the same list, or its new head
    list.reset(next);
  };
  // libcurl drops "Name:" with nothing (or only blanks) after it; "Name;" sends it empty.
  for (const auto& [name, value] : c.headers)
    add_header(value.find_first_not_of(" \t") == std::string::npos ? name + ";" : name + ": " + value);
  add_header("Expect:");  // no 100-continue round trip for large bodies

  // The callbacks hold its address, and libcurl reads the header list and body in place, so all of
  // these must outlive curl_easy_perform.
  Transfer t;
  t.handle = e;
  t.dest = c.dest;
  t.limit = o.max_body_bytes;
  t.truncate = o.truncate_body;
  t.file_limit = c.dest_limit;
  t.form = c.form;
  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string url(c.url);
  const std::string agent = std::string(config::kProductName) + "/" + config::kVersion;
  const std::string ca_file = o.ca_file.string();

  // With the checking macros gone, nothing converts the arguments of this variadic call: numbers
  // have to be passed as long or curl_off_t, hence the L suffixes and casts.
  lazy::curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  lazy::curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Together with the next option this gives each call its own connection, although the handle is
  // kept between calls.
  lazy::curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  lazy::curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  lazy::curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  lazy::curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  lazy::curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
  lazy::curl_easy_setopt(e, CURLOPT_MAXREDIRS, o.max_redirects);
  // A redirect never downgrades to plain HTTP unless the caller allows it.
  lazy::curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, o.redirect_to_http ? "http,https" : "https");
  lazy::curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  lazy::curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) lazy::curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
  lazy::curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  // A download is kept byte for byte as sent (its signature is over those bytes).
  if (!c.dest) lazy::curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  lazy::curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  lazy::curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeout.count()));
  lazy::curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  lazy::curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  lazy::curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  lazy::curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  lazy::curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (c.body) {
    // The explicit size lets a body contain NUL bytes; without it libcurl would measure the text
    // with strlen.
    lazy::curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.body->size()));
    lazy::curl_easy_setopt(e, CURLOPT_POSTFIELDS, c.body->data());
  } else if (c.form) {
    lazy::curl_easy_setopt(e, CURLOPT_POST, 1L);
    lazy::curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.form->size()));
    lazy::curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    lazy::curl_easy_setopt(e, CURLOPT_READDATA, &t);
    lazy::curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_seek);
    lazy::curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
  }

  CURLcode rc = lazy::curl_easy_perform(e);
  // The write error here is our own stop at the limit, so a truncated body counts as a success.
  if (rc == CURLE_WRITE_ERROR && t.truncated) rc = CURLE_OK;
  lazy::curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.response.status);

  // Closing flushes what stdio still buffers, so a full disk may show up only now. An earlier
  // abort is kept, since it names the first cause.
  if (t.file && std::fclose(t.file.release()) != 0 && !t.abort)
    t.abort = OrvaneError::file_write(c.dest->string() + ": " + std::strerror(errno));
  if (rc != CURLE_OK || t.abort) {
    std::error_code ignored;
    // A partial download is not left behind for someone to take as complete.
    if (t.to_file) std::filesystem::remove(*c.dest, ignored);
    const long status = t.response.status;
    // A redirect's headers followed by a failure to reach its target is no reply.
    const bool followed =
        o.follow_redirects && status >= 300 && status < 400 && !t.response.header("location").empty();
    // Interim 1xx replies end with a blank line too, so headers_done alone doesn't prove that a
    // final reply came; the status must be 200 or more.
    out.body_failed = t.headers_done && status >= 200 && !followed;
    curl_off_t connected = 0;
    // Stays 0 while no connection was made, which tells a timeout during connecting from one while
    // waiting for the reply.
    lazy::curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connected);
    out.connect = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                  rc == CURLE_COULDNT_RESOLVE_PROXY || (rc == CURLE_OPERATION_TIMEDOUT && connected == 0);
    out.response = std::move(t.response);
    if (t.abort) return failed(*t.abort);
    std::string text = errbuf[0] ? errbuf : lazy::curl_easy_strerror(rc);
    return failed(OrvaneError::from_http(std::move(text)));
  }
  if (c.dest && t.response.success() && !t.to_file) {
    // An empty body never reached the callback: still leave the (empty) file.
    Owned<std::FILE> f(std::fopen(c.dest->c_str(), "wb"));
    if (!f || std::fclose(f.release()) != 0)
      return failed(OrvaneError::file_write(c.dest->string() + ": " + std::strerror(errno)));
  }
  out.response = std::move(t.response);
  return out;
}

// The calls that fail on any trouble with the reply's body as well.
Result<Response> whole(Outcome o) {
  if (o.failure) return fail(std::move(*o.failure));
  return std::move(o.response);
}

}  // namespace

// Compares exactly, so `name` has to be in lower case. The first of several equal headers wins, a
// missing one gives an empty view, and the view lasts only as long as the headers stay unchanged.
std::string_view Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

HttpClient::HttpClient(HttpOptions options) : options_(options) {}

Result<Response> HttpClient::get(std::string_view url, const Headers& headers) const {
  return whole(perform(options_, {url, headers}));
}

Result<Response> HttpClient::post(std::string_view url, std::string body, const Headers& headers) const {
  return whole(perform(options_, {url, headers, &body}));
}

namespace {
// Splits failures by whether a reply had begun. Before that the caller gets a SendFailure; after
// it, the response with its status and headers, an empty body and the reason in body_error.
std::expected<Response, SendFailure> sent(Outcome o) {
  if (!o.failure) return std::move(o.response);
  if (!o.body_failed) {
    SendFailure f{o.connect, o.failure->text()};
    // Only a fault of ours keeps its own kind; the transfer's are network errors.
    if (o.failure->kind() != ErrorKind::NetworkError) f.cause = std::move(o.failure);
    return std::unexpected(std::move(f));
  }
  // Drops the part that arrived, so nobody reads half a body as a whole one.
  o.response.body.clear();
  o.response.body_error = o.failure->text();
  return std::move(o.response);
}
}  // namespace

std::expected<Response, SendFailure> HttpClient::send(std::string_view url, const Headers& headers,
                                                      const std::string* body) const {
  return sent(perform(options_, {url, headers, body}));
}

std::expected<Response, SendFailure> HttpClient::send(std::string_view url, const Headers& headers,
                                                      MultipartForm form) const {
  Call c{url, headers};
  // The form is this function's own parameter, so its open files last through the transfer, which
  // is over before the return.
  c.form = &form;
  return sent(perform(options_, c));
}

Result<Response> HttpClient::post_json(std::string_view url, const nlohmann::json& body, Headers headers) const {
  headers.emplace_back("Content-Type", "application/json");
  return post(url, json_text(body), headers);
}

// A reply outside 2xx is no failure here: it comes back as a Response with its body in memory and
// nothing is written to `dest`, so the caller has to check the status.
Result<Response> HttpClient::download(std::string_view url, const std::filesystem::path& dest, std::uint64_t max_bytes,
                                      const Headers& headers) const {
  Call c{url, headers};
  c.dest = &dest;
  c.dest_limit = max_bytes;
  return whole(perform(options_, c));
}

namespace {
// Keeps a quote or line break in a name from ending the quoted parameter: a"b becomes a%22b. A
// percent sign is left as it is.
std::string form_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}
}  // namespace

MultipartForm::MultipartForm() {
  std::random_device rd;
  static constexpr char hex[] = "0123456789abcdef";
  boundary_ = "----orvane-";
  // 32 hex digits give 128 random bits. The parts are not searched for the boundary; its length is
  // what makes a match improbable.
  for (int i = 0; i < 32; ++i) boundary_ += hex[rd() & 15];
  end_ = "--" + boundary_ + "--\r\n";
}

// The text piece at the end of the body, a new one when the form is empty or ends in a file.
// Neighbouring texts thus share a piece. The reference holds only until another piece is added.
std::string& MultipartForm::text_piece() {
  if (pieces_.empty() || pieces_.back().file.get() >= 0) pieces_.emplace_back();
  return pieces_.back().text;
}

// Leaves the Content-Disposition line open, so that add_file can still append the file name; the
// caller has to end the line.
void MultipartForm::open_part(std::string_view name) {
  text_piece() += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + form_escape(name) + "\"";
}

void MultipartForm::add_field(std::string_view name, std::string_view value) {
  open_part(name);
  std::string& t = text_piece();
  t += "\r\n\r\n";
  t.append(value);
  t += "\r\n";
}

// Returns 0 or an errno value. Everything that can be refused is checked before the first byte is
// added, so a refused file leaves the form as it was.
int MultipartForm::add_file(std::string_view name, std::string_view filename, std::string_view content_type,
                            const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  open_part(name);
  text_piece() += "; filename=\"" + form_escape(filename) + "\"\r\nContent-Type: " + std::string(content_type) + "\r\n\r\n";
  // The descriptor stays open until the form is gone, so a later rename or removal of the path
  // doesn't matter. The size is fixed here: bytes added to the file afterwards are not sent.
  pieces_.push_back({{}, std::move(fd), static_cast<std::uint64_t>(st.st_size)});
  text_piece() += "\r\n";
  return 0;
}

std::string MultipartForm::content_type() const { return "multipart/form-data; boundary=" + boundary_; }

// Has to match what read delivers in total, because it is announced as the length of the body.
std::uint64_t MultipartForm::size() const {
  std::uint64_t n = end_.size();
  for (const auto& p : pieces_) n += p.file.get() >= 0 ? p.size : p.text.size();
  return n;
}

// Fills `buf` from any offset of the body by walking the pieces from the start, keeping no
// position of its own. With a 100-byte text before a 50-byte file, offset 120 skips the text
// (start becomes 100) and reads the file from byte 20, at most 30 bytes.
Result<std::size_t> MultipartForm::read(std::uint64_t offset, char* buf, std::size_t room) const {
  std::size_t filled = 0;
  std::uint64_t start = 0;  // of the piece in the body
  // Copies what `text`, starting at `start`, holds from the current place on.
  auto copy = [&](std::string_view text) {
    const std::uint64_t at = offset + filled;
    if (at < start + text.size()) {
      const std::size_t want = std::min<std::size_t>(text.size() - (at - start), room - filled);
      std::memcpy(buf + filled, text.data() + (at - start), want);
      filled += want;
    }
    start += text.size();
  };
  for (const auto& p : pieces_) {
    if (filled == room) return filled;
    if (p.file.get() < 0) {
      copy(p.text);
      continue;
    }
    const std::uint64_t at = offset + filled;
    // Passes over a file already sent, and over an empty one, so pread is never asked for 0 bytes
    // and a result of 0 really means the end of the file.
    if (at >= start + p.size) {
      start += p.size;
      continue;
    }
    const std::uint64_t off = at - start;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(p.size - off, room - filled));
    ssize_t got;
    // pread takes the position as an argument and leaves the descriptor's own alone, so a body
    // started again needs no rewinding.
    do got = ::pread(p.file.get(), buf + filled, want, static_cast<off_t>(off));
    while (got < 0 && errno == EINTR);
    if (got < 0) return fail(OrvaneError::file_read("Failed to read file: " + std::string(std::strerror(errno))));
    // Fewer bytes than announced would leave the peer waiting for the rest,
    // or take the next part's bytes for the file's.
    if (got == 0) return fail(OrvaneError::file_read("Failed to read file: it became shorter while it was sent"));
    filled += static_cast<std::size_t>(got);
    // A short read: the rest of this piece comes on the next call.
    if (static_cast<std::size_t>(got) < want) return filled;
    start += p.size;
  }
  // The closing boundary follows the last piece; from the end of it on, nothing is copied and the
  // result is 0.
  if (filled < room) copy(end_);
  return filled;
}

// Gives scheme and host in lower case, the port as a number and the path without its query. The
// flag lets libcurl parse schemes it doesn't support; the check further down is what limits them
// to http and https.
Result<Url> parse_url(std::string_view text) {
  auto invalid = [&] { return fail(OrvaneError::validation("Not an http(s) URL: " + std::string(text))); };
  Owned<CURLU> u(lazy::curl_url());
  if (!u || lazy::curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return invalid();
  auto part = [&](CURLUPart p, unsigned flags = 0) -> std::optional<std::string> {
    char* raw = nullptr;
    if (lazy::curl_url_get(u.get(), p, &raw, flags) != CURLUE_OK) return std::nullopt;
    // Takes over the string libcurl allocated, so it is freed after the copy is made.
    Owned<char> owned(raw);
    return std::string(raw);
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  // Fills in the scheme's port when the text has none: 443 for https. A scheme without a known
  // default and no port given is refused just below.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return invalid();
  Url url{lower(*scheme), lower(*host), 0, part(CURLUPART_PATH).value_or("/")};
  if (url.scheme != "http" && url.scheme != "https") return invalid();
  url.port = std::atoi(port->c_str());
  return url;
}

// Judges the text alone and looks no name up, so "localhost" gives false, as does the short form
// "127.1" with its two octets.
bool is_loopback_host(std::string_view host) {
  if (host == "[::1]" || host == "::1") return true;
  // Four decimal octets, the first 127.
  int octets = 0;
  std::size_t i = 0;
  // The bound includes host.size() so that the empty part after a trailing dot is seen:
  // "127.0.0.1." is refused, and so is an empty host.
  while (i <= host.size()) {
    std::size_t j = host.find('.', i);
    if (j == std::string_view::npos) j = host.size();
    std::string_view part = host.substr(i, j - i);
    // At most three digits, all checked, so atoi below can neither overflow nor meet a sign.
    if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, [](char ch) { return ch >= '0' && ch <= '9'; }))
      return false;
    int value = std::atoi(std::string(part).c_str());
    if (value > 255 || (octets == 0 && value != 127)) return false;
    ++octets;
    i = j + 1;
  }
  return octets == 4;
}

}  // namespace orvane::net
