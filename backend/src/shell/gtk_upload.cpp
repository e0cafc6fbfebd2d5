// Bytes the page hands to the back end as a file, in the window: a take of
// the microphone, or a copy of one at a place the save dialog granted. Each
// piece's body is read a run at a time on the main loop and written as it
// comes; no more than a piece is ever held.
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/served_files.hpp"
#include "modules/frontmatter/node.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_upload.hpp"

namespace orvane::shell {

namespace {

// The most one read takes, 65536 bytes, and the size of the buffer in Reading.
constexpr gsize kRunBytes = 1 << 16;

// Uploads begun and not yet whole, by id; all on the main loop.
struct Pending {
  explicit Pending(bridge::Upload u) : upload(std::move(u)) {}
  bridge::Upload upload;
  // Set while a piece's body is being read, so that a second piece for the same upload is refused
  // and cannot mix its bytes in.
  bool reading = false;
};
std::map<std::uint64_t, Pending>& pending() {
  static std::map<std::uint64_t, Pending> uploads;
  return uploads;
}
// Counts up and is not reused, so a late piece cannot hit a newer upload.
std::uint64_t next_id = 1;

// Answers the request with a JSON text. The bytes are copied, so the local string may go before
// WebKit reads the stream.
void answer(WebKitURISchemeRequest* req, int status, const nlohmann::json& value) {
  const std::string text = json_text(value);
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(resp, status, nullptr);
  webkit_uri_scheme_response_set_content_type(resp, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A piece ends: the upload goes on, is whole, or is dropped with the error.
void piece_done(WebKitURISchemeRequest* req, std::uint64_t id, Status status) {
  // Looked up anew, since the upload may have been dropped while the body was being read.
  auto it = pending().find(id);
  if (it == pending().end()) return answer(req, 422, OrvaneError::file_write("The upload was dropped").wire());
  it->second.reading = false;
  if (!status) {
    pending().erase(it);
    return answer(req, 422, status.error().wire());
  }
  if (!it->second.upload.complete()) return answer(req, 200, nullptr);
  // finish gives the result before the entry is erased, and the entry goes whether storing worked
  // or not.
  auto stored = it->second.upload.finish();
  pending().erase(it);
  answer(req, stored ? 200 : 422, stored ? nlohmann::json(*stored) : stored.error().wire());
}

// One piece's body on its way in. It owns the body and a reference to the request, which must live
// until answered, and names the upload by id because the map entry can vanish between two reads.
struct Reading {
  Reading(WebKitURISchemeRequest* r, GInputStream* b, std::uint64_t i)
      : req(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), body(b), id(i) {}
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() {
    g_object_unref(body);
    g_object_unref(req);
  }
  WebKitURISchemeRequest* req;
  GInputStream* body;
  std::uint64_t id;
  char buf[kRunBytes];
};

void read_next(std::unique_ptr<Reading> r);

// Takes back the object that read_next let go; every return below frees it unless it is passed on
// to the next read.
void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reading> r(static_cast<Reading*>(data));
  GError* err = nullptr;
  // Negative is an error, 0 the end of the body, and anything else the number of bytes now in buf.
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &err);
  if (n < 0) {
    const std::string text = err ? err->message : "the body could not be read";
    g_clear_error(&err);
    return piece_done(r->req, r->id, fail(OrvaneError::file_write("The upload broke off: " + text)));
  }
  if (n == 0) return piece_done(r->req, r->id, {});
  auto it = pending().find(r->id);
  // piece_done finds the entry missing too and answers that the upload was dropped.
  if (it == pending().end()) return piece_done(r->req, r->id, {});
  // Written out before the next read, which reuses the same buffer.
  if (auto written = it->second.upload.write({r->buf, static_cast<std::size_t>(n)}); !written)
    return piece_done(r->req, r->id, written);
  read_next(std::move(r));
}

// Reads one run. A body of 150000 bytes may come as 65536, 65536 and 18928 bytes and then 0,
// though a read may also bring fewer.
void read_next(std::unique_ptr<Reading> r) {
  // GIO holds only a raw pointer during the read, so ownership is released here and regained in
  // on_read.
  Reading* raw = r.release();
  g_input_stream_read_async(raw->body, raw->buf, kRunBytes, G_PRIORITY_DEFAULT, nullptr, on_read, raw);
}

// Gives nullopt for a missing key or no parameters at all, but an empty string for a key without a
// value.
std::optional<std::string> param(GHashTable* params, const char* key) {
  auto* v = params ? static_cast<const char*>(g_hash_table_lookup(params, key)) : nullptr;
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Takes the text only if the whole of it is a number that fits: "12" gives 12, while "12a", "-1"
// and a value past 64 bits give nullopt.
std::optional<std::uint64_t> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, n);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return n;
}

void begin(WebKitURISchemeRequest* req, const AppHandle& app, GHashTable* params) {
  const auto length = number(param(params, "size"));
  if (!length) return answer(req, 422, OrvaneError::validation("An upload gives its `size`").wire());
  auto target = bridge::upload_target(param(params, "name"), param(params, "take"), param(params, "copyTo"));
  auto upload = target ? bridge::Upload::begin(app, *target, *length) : fail(target.error());
  if (!upload) return answer(req, 422, upload.error().wire());
  // An upload with nothing left to wait for is finished at once and answered with the stored
  // result instead of an id.
  if (upload->complete()) {
    auto stored = upload->finish();
    return answer(req, stored ? 200 : 422, stored ? nlohmann::json(*stored) : stored.error().wire());
  }
  const std::uint64_t id = next_id++;
  pending().emplace(id, Pending(std::move(*upload)));
  // The id goes out as text, and comes back as the `id` parameter that number reads.
  answer(req, 200, nlohmann::json{{"id", std::to_string(id)}});
}

void piece(WebKitURISchemeRequest* req, std::uint64_t id) {
  auto it = pending().find(id);
  if (it == pending().end() || it->second.reading)
    return answer(req, 422, OrvaneError::validation("No upload waits for this piece").wire());
  GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
  // Goes through piece_done so that the waiting upload is dropped as well.
  if (!body) return piece_done(req, id, fail(OrvaneError::validation("A piece of an upload came without its bytes")));
  it->second.reading = true;
  read_next(std::make_unique<Reading>(req, body, id));
}

}  // namespace

// Must run on the main loop, which guards the map of uploads. A request with an `id` carries a
// piece; one without begins an upload.
void receive_upload(WebKitURISchemeRequest* req, const AppHandle& app) {
  GHashTable* params = nullptr;
  // The query stays encoded until it is split, so "name=a%26b" gives the one value "a&b" and is
  // not cut at the ampersand.
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(req), G_URI_FLAGS_ENCODED_QUERY, nullptr)) {
    if (const char* query = g_uri_get_query(uri))
      params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
    g_uri_unref(uri);
  }
  const auto id = param(params, "id");
  if (id) {
    const auto n = number(id);
    // The id is already copied out, so the table can go before the piece is handled.
    if (params) g_hash_table_unref(params);
    if (!n) return answer(req, 422, OrvaneError::validation("No upload waits for this piece").wire());
    return piece(req, *n);
  }
  begin(req, app, params);
  if (params) g_hash_table_unref(params);
}

}  // namespace orvane::shell
