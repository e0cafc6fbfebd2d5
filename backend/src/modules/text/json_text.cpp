#include "modules/text/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "error.hpp"
#include "modules/text/utf8.hpp"

namespace orvane::modules::text {

namespace {

template <class Json>
void append_value(std::string& out, const Json& v) {
  if (v.is_string()) {
    append_json_string(out, v.template get_ref<const std::string&>());
  } else if (v.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, item] : v.items()) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, k);
      out.push_back(':');
      append_value(out, item);
    }
    out.push_back('}');
  } else if (v.is_array()) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      append_value(out, v[i]);
    }
    out.push_back(']');
  } else if (v.is_boolean()) {
    out += v.template get<bool>() ? "true" : "false";
  } else if (v.is_null()) {
    out += "null";
  } else if (v.is_number_integer()) {
    char buf[24];
    auto [end, ec] = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.template get<std::uint64_t>())
                                            : std::to_chars(buf, buf + sizeof buf, v.template get<std::int64_t>());
    out.append(buf, end);
  } else {
    out += json_text(v);  // floats in nlohmann's own form
  }
}

}  // namespace

// nlohmann's escapes in one pass over runs of plain bytes; a string that is
// not valid UTF-8 goes to nlohmann itself for its replacement characters.
void append_json_string(std::string& out, std::string_view s) {
  const std::size_t mark = out.size();
  out.reserve(mark + s.size() + s.size() / 16 + 2);
  out.push_back('"');
  std::size_t run = 0, i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      const unsigned plain = json_plain_prefix(s.data() + i);
      i += plain;
      if (plain == 8) continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8_length_at(s, i);
      if (len == 0) {
        out.resize(mark);
        out += json_text(nlohmann::json(std::string(s)));
        return;
      }
      i += len;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s, run, i - run);
    run = ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xf]);
      }
    }
  }
  out.append(s, run);
  out.push_back('"');
}

void append_json(std::string& out, const nlohmann::json& v) { append_value(out, v); }
void append_json(std::string& out, const nlohmann::ordered_json& v) { append_value(out, v); }

}  // namespace orvane::modules::text
