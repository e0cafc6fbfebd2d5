/*
 * Fetches a web page and reduces it to plain UTF-8 text of limited length. fetch_url_text sends
 * the request, decode_body turns the bytes into UTF-8, and html_to_text strips the markup. The
 * order counts: the markup scan compares single bytes, which works in UTF-8 because no byte of a
 * multi-byte character equals an ASCII one, but would not in UTF-16.
 */
#include "commands/web_import.hpp"

#include <cstdint>
#include <memory>
#include <optional>

#include "bridge/dispatcher.hpp"
#include "modules/text/icu.hpp"
#include "modules/text/utf8.hpp"
#include "net/http_client.hpp"

namespace orvane::commands::web_import {

namespace text = modules::text;

namespace {

// Changes A to Z only, whatever the locale, and never the length, so bytes of multi-byte
// characters pass unchanged and positions stay valid.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `needle` in lower-case ASCII, matched against `hay` in any case of ASCII
// letters; positions are those of `hay` itself.
std::size_t find_ascii_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  // An empty needle counts as not found, unlike in std::string::find.
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  // The bound keeps hay[i + k] in range, and a from near or past the end simply finds nothing.
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// One pass from left to right that does not look again at what it inserted: "&amp;amp;" with
// "&amp;" replaced by "&" gives "&amp;". The text searched for must not be empty, or pos would not
// advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out += to;
  }
  // Each hit moves pos beyond zero, so zero means no hit and s stays as it is.
  if (pos == 0) return;
  out.append(s, pos);
  s = std::move(out);
}

}  // namespace

std::string remove_block(std::string_view text, std::string_view tag) {
  std::string lower_tag;
  for (char c : tag) lower_tag += ascii_lower(c);
  // Left without ">" so that a tag with attributes matches too. For the tag "script", "a<script
  // src=x>y</SCRIPT>b" becomes "ab".
  const std::string open = "<" + lower_tag;
  const std::string close = "</" + lower_tag + ">";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t start = find_ascii_ci(text, open, pos);
    if (start == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, start - pos));
    std::size_t end = find_ascii_ci(text, close, start);
    if (end == std::string_view::npos) return out;
    // Continues after the closing tag, so the block leaves nothing behind, not even a space.
    pos = end + close.size();
  }
}

std::string html_to_text(std::string_view html) {
  // Must come before the tags are dropped: that step removes only what stands between "<" and ">",
  // and the code inside these blocks would remain as text.
  const std::string stripped = remove_block(remove_block(html, "script"), "style");
  std::string plain;
  plain.reserve(stripped.size());
  bool in_tag = false;
  for (char c : stripped) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      // The space keeps neighbouring elements apart: "<p>a</p><p>b</p>" turns into " a  b " here
      // and ends as "a b" after the collapse below.
      plain += ' ';
      in_tag = false;
    } else if (!in_tag) {
      plain += c;
    }
  }
  // "&amp;" before the others, as pages double-encode: "&amp;lt;" ends as "<".
  static constexpr std::pair<std::string_view, std::string_view> entities[] = {
      {"&nbsp;", " "}, {"&amp;", "&"},  {"&lt;", "<"},   {"&gt;", ">"},
      {"&quot;", "\""}, {"&#39;", "'"}, {"&#039;", "'"},
  };
  // Done once the tags are gone, so that an escaped "&lt;b&gt;" survives as the text "<b>" and is
  // not taken for a tag.
  for (const auto& [from, to] : entities) replace_all(plain, from, to);

  std::string out;
  out.reserve(plain.size());
  std::size_t chars = 0;
  bool gap = false;
  // The limit counts code points, not bytes, so the result can be longer than kMaxTextChars in
  // bytes.
  for (std::size_t i = 0; i < plain.size() && chars < kMaxTextChars;) {
    if (std::size_t ws = text::white_space_at(plain, i)) {
      // White space is only noted here and written before the next visible character. Nothing is
      // noted while out is empty, so leading and trailing runs vanish.
      gap = !out.empty();
      i += ws;
      continue;
    }
    if (gap) {
      out += ' ';
      gap = false;
      // The joining space counts towards the limit as well.
      if (++chars == kMaxTextChars) break;
    }
    std::size_t start = i;
    // Moves i past one whole code point, so the cut at the limit does not split a character.
    text::next_code_point(plain, i);
    out.append(plain, start, i - start);
    ++chars;
  }
  return out;
}

namespace {

struct ConverterClose {
  void operator()(UConverter* c) const { text::lazy_icu::ucnv_close(c); }
};

// Bytes the charset cannot map become U+FFFD.
void to_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                    UErrorCode* err) {
  // Reasons up to UCNV_IRREGULAR concern bytes that failed to convert; the higher ones announce a
  // reset, close or clone of the converter and need no output. Clearing the error is what lets the
  // conversion go on.
  if (reason > UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  static const UChar replacement = 0xFFFD;
  text::lazy_icu::ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

std::optional<std::string> convert(std::string_view bytes, const std::string& charset) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> conv(text::lazy_icu::ucnv_open(charset.c_str(), &err));
  // An unknown charset name ends here as nullopt, which lets decode_body fall back to UTF-8.
  if (U_FAILURE(err) || !conv) return std::nullopt;
  text::lazy_icu::ucnv_setToUCallBack(conv.get(), to_replacement, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return std::nullopt;
  auto u = text::uchars_of(bytes.size(), [&](UChar* dest, int32_t capacity, UErrorCode* e) {
    return text::lazy_icu::ucnv_toUChars(conv.get(), dest, capacity, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), e);
  });
  if (!u) return std::nullopt;
  return text::utf8_of(u->data(), u->size());
}

// The value is lower-cased and freed of quotes and spaces: "text/html; charset="UTF-8"" gives
// "utf-8". Empty when no charset is named.
std::string charset_of(std::string_view content_type) {
  std::string lower;
  for (char c : content_type) lower += ascii_lower(c);
  std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view v = std::string_view(lower).substr(at + 8);
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.front() == ' ' || v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  return std::string(v);
}

}  // namespace

std::string decode_body(std::string_view body, std::string_view content_type) {
  // The marks are tested before the header is read, and each is cut off by its own length: three
  // bytes for UTF-8, two for UTF-16.
  if (body.starts_with("\xEF\xBB\xBF")) return text::replace_invalid_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return convert(body.substr(2), "UTF-16LE").value_or("");
  if (body.starts_with("\xFE\xFF")) return convert(body.substr(2), "UTF-16BE").value_or("");
  std::string charset = charset_of(content_type);
  // As browsers read them: pages labelled Latin-1 or ASCII are windows-1252.
  for (std::string_view alias : {"iso-8859-1", "iso8859-1", "latin1", "l1", "us-ascii", "ascii"})
    if (charset == alias) charset = "windows-1252";
  // UTF-8 needs no converter. It shares the last line with bodies that have no charset or one that
  // could not be converted.
  if (!charset.empty() && charset != "utf-8" && charset != "utf8")
    if (auto decoded = convert(body, charset)) return std::move(*decoded);
  return text::replace_invalid_utf8(body);
}

Result<std::string> fetch_url_text(std::string_view url, const FetchOptions& options) {
  std::string_view trimmed = text::trim(url);
  if (trimmed.empty()) return fail(OrvaneError::internal("No URL provided"));
  std::string address(trimmed);
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://")) address = "https://" + address;

  net::HttpOptions o;
  o.connect_timeout = options.timeout;
  o.timeout = options.timeout;
  o.max_body_bytes = kMaxBodyBytes;
  // A body over the limit is cut rather than refused, so the start of a very long page still
  // yields text.
  o.truncate_body = true;
  o.max_redirects = kMaxRedirects;
  o.redirect_to_http = true;
  o.ca_file = options.ca_file;
  const net::HttpClient client(o);
  auto reply = client.send(address, {{"User-Agent", std::string(kUserAgent)}});
  if (!reply) return fail(reply.error().error());
  // A reply can arrive and its body still fail midway; that is reported as a network error, apart
  // from a request that got no reply.
  if (reply->body_error) return fail(OrvaneError::network("Failed to read response body: " + *reply->body_error));
  // Decoded before the status is tested, because a failed reply puts its body into the error
  // message.
  std::string body = decode_body(reply->body, reply->header("content-type"));
  if (!reply->success()) return fail(error::api_error("WebImport", static_cast<std::uint16_t>(reply->status), body));
  return html_to_text(body);
}

void register_commands(bridge::CommandTable& table) {
  table.async(
      "fetch_url_text", [](const std::string& url) { return fetch_url_text(url); }, bridge::Arg<std::string>{"url"});
}

}  // namespace orvane::commands::web_import
