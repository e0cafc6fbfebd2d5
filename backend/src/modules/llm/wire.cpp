/*
 * Turns request JSON into text, sends it, and turns the reply into JSON or an error. For a reply,
 * parse_body tries QuickReader first and hands the whole body to the bounded parse when the reader
 * gives up. The reader may therefore refuse any text, but must not accept one that the bounded
 * parse would reject or read as other values. What a failed reply quotes passes through
 * redact_secrets before it becomes part of an error.
 */
#include "modules/llm/wire.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "bounded_json.hpp"
#include "modules/cloud/redact.hpp"
#include "modules/text/json_text.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::llm::wire {

namespace {

// A reader for the common case of a reply: the same values nlohmann reads,
// with long strings taken in runs. Anything it does not take (malformed
// input, or nesting past the bound, above all) goes to the bounded parse,
// whose answer and wording then stand.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : s_(text) {}

  // One value must fill the text: blanks may follow it, but in `{} x` i_ stops at the x, short of
  // the end, and the whole text is refused.
  std::optional<nlohmann::ordered_json> read() {
    nlohmann::ordered_json v;
    if (!value(v, 0)) return std::nullopt;
    blanks();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool literal(std::string_view word) {
    // substr stops at the end of the input, so a cut-off `tru` compares unequal instead of reading
    // past it. It would throw for i_ beyond the size, so every step here keeps i_ at or below it.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // `depth`: the collections open around the value.
  bool value(nlohmann::ordered_json& out, std::size_t depth) {
    blanks();
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      // The outermost collection opens at depth 0, so kMaxNesting levels are taken and the next
      // one is refused before object or array recurses. That bounds the stack a deeply nested
      // reply can use.
      case '{': return depth < bounded_json::kMaxNesting && object(out, depth);
      case '[': return depth < bounded_json::kMaxNesting && array(out, depth);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(nlohmann::ordered_json& out, std::size_t depth) {
    ++i_;
    out = nlohmann::ordered_json::object();
    blanks();
    // The empty object is settled before the loop, because each round of the loop demands a key.
    // After a comma a closing brace is thus refused, as in `{"a":1,}`.
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    while (true) {
      blanks();
      std::string key;
      if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return false;
      blanks();
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      nlohmann::ordered_json item;
      if (!value(item, depth + 1)) return false;
      out[key] = std::move(item);  // a repeated key: the last value, in the first one's place
      blanks();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == '}') return ++i_, true;
      if (s_[i_++] != ',') return false;
    }
  }

  bool array(nlohmann::ordered_json& out, std::size_t depth) {
    ++i_;
    out = nlohmann::ordered_json::array();
    blanks();
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    while (true) {
      nlohmann::ordered_json item;
      if (!value(item, depth + 1)) return false;
      out.push_back(std::move(item));
      blanks();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ']') return ++i_, true;
      if (s_[i_++] != ',') return false;
    }
  }

  bool hex4(std::uint32_t& cp) {
    if (i_ + 4 > s_.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      // Each digit moves the earlier ones up by four bits: `20ac` grows as 0x2, 0x20, 0x20A,
      // 0x20AC.
      cp = cp << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
  }

  // 0x20AC takes the three-byte form: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, which is E2 82 AC. The
  // caller has already refused lone surrogates and joined pairs, so cp is a real character of at
  // most 0x10FFFF and four bytes suffice.
  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Starts with i_ on the opening quote and ends just past the closing one. `run` marks the first
  // byte not yet copied; bytes are appended in one piece when a quote or a backslash ends the run,
  // so a string without escapes is copied once.
  bool string(std::string& out) {
    std::size_t run = ++i_;
    while (true) {
      // The block step needs eight bytes left; nearer the end the loop goes on byte by byte. A
      // result below eight means that the byte now at i_ needs its own look.
      if (i_ + 8 <= s_.size()) {
        const unsigned plain = text::json_plain_prefix(s_.data() + i_);
        i_ += plain;
        if (plain == 8) continue;
      }
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        out.append(s_.substr(run, i_ - run));
        ++i_;
        return true;
      }
      // JSON allows no raw control byte in a string, so a real line break between the quotes
      // refuses the text.
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t len = text::utf8_length_at(s_, i_);
        if (len == 0) return false;
        i_ += len;
        continue;
      }
      if (c != '\\') {
        ++i_;
        continue;
      }
      out.append(s_.substr(run, i_ - run));
      if (++i_ >= s_.size()) return false;
      switch (s_[i_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate has no meaning without a high one before it, so it cannot come first;
          // a high one must be followed at once by an escaped low one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return false;
      }
      // The next run starts after the escape, so the escape's own bytes are not copied along with
      // it.
      run = i_;
    }
  }

  // RFC 8259 numbers, typed as nlohmann types them.
  bool number(nlohmann::ordered_json& out) {
    const std::size_t start = i_;
    auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    const bool negative = i_ < s_.size() && s_[i_] == '-';
    if (negative) ++i_;
    if (i_ >= s_.size()) return false;
    // A leading zero stands alone: `012` leaves i_ on the 1, which no caller accepts after a
    // value.
    if (s_[i_] == '0') ++i_;
    else if (!digits()) return false;
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      integral = false;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      integral = false;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    // Without a minus an integer becomes unsigned 64-bit, with one signed 64-bit. One that does
    // not fit, such as 18446744073709551616, falls through and is read as a double.
    if (integral) {
      if (negative) {
        std::int64_t v;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) return out = v, true;
      } else {
        std::uint64_t v;
        if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last) return out = v, true;
      }
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last) return false;  // out of range: nlohmann words it
    out = d;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

template <class Json>
std::string body_text_of(const Json& body) {
  std::string out;
  out.reserve(256);
  text::append_json(out, body);
  return out;
}

}  // namespace

std::string body_text(const nlohmann::json& body) { return body_text_of(body); }
std::string body_text(const nlohmann::ordered_json& body) { return body_text_of(body); }

std::string api_base(const char* env_var, std::string_view built_in) {
  const char* value = std::getenv(env_var);
  if (!value || !*value) return std::string(built_in);
  auto url = net::parse_url(value);
  if (url && net::is_loopback_host(url->host)) {
    std::string base(value);
    while (base.ends_with('/')) base.pop_back();
    return base;
  }
  std::fprintf(stderr, "[llm] %s ignored: only a loopback address may replace the service's address\n", env_var);
  return std::string(built_in);
}

Result<net::Response> post(const net::HttpOptions& options, const std::string& url, const net::Headers& headers,
                           const std::string& body) {
  auto reply = net::HttpClient(options).send(url, headers, &body);
  if (!reply) return fail(reply.error().error());
  return std::move(*reply);
}

OrvaneError reply_failure(std::string label, const net::Response& reply, std::string_view secret) {
  const std::string body = reply.body_error ? std::string() : modules::cloud::redact_secrets(reply.body, secret);
  return error::api_error(std::move(label), static_cast<std::uint16_t>(reply.status), body);
}

frontmatter::Decoded<nlohmann::ordered_json> parse_body(const net::Response& reply) {
  // Checked before any parsing, as a body that broke off would otherwise be reported as bad JSON
  // and the real cause would be lost.
  if (reply.body_error) return std::unexpected("error reading response body: " + *reply.body_error);
  if (auto quick = QuickReader(reply.body).read()) return std::move(*quick);
  auto parsed = bounded_json::parse<nlohmann::ordered_json>(reply.body);
  if (!parsed) return std::unexpected("error decoding response body: " + parsed.error());
  return std::move(*parsed);
}

}  // namespace orvane::modules::llm::wire
