#include "modules/text/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

namespace {

// Containers at depth `depth` (the value itself at 0) are indented while
// `depth < indented`; deeper ones are written compact.
template <class Json>
void append_indented(std::string& out, const Json& v, std::size_t depth, std::size_t indented) {
  if (!v.is_structured() || v.empty() || depth >= indented) return append_value(out, v);
  const bool object = v.is_object();
  out.push_back(object ? '{' : '[');
  bool first = true;
  auto next = [&] {
    out += first ? "\n" : ",\n";
    first = false;
    out.append(2 * (depth + 1), ' ');
  };
  if (object) {
    for (const auto& [k, item] : v.items()) {
      next();
      append_json_string(out, k);
      out += ": ";
      append_indented(out, item, depth + 1, indented);
    }
  } else {
    for (const auto& item : v) {
      next();
      append_indented(out, item, depth + 1, indented);
    }
  }
  out.push_back('\n');
  out.append(2 * depth, ' ');
  out.push_back(object ? '}' : ']');
}

// What indenting a level adds to the compact text, level by level: a
// non-empty container at depth L gains a line break and 2L spaces before its
// end; each of its members a line break and 2(L+1) spaces, an object's a
// space after the colon as well.
template <class Json>
std::vector<std::size_t> indent_cost(const Json& v) {
  std::vector<std::size_t> cost;
  std::vector<std::pair<const Json*, std::size_t>> stack{{&v, 0}};
  while (!stack.empty()) {
    auto [at, depth] = stack.back();
    stack.pop_back();
    if (!at->is_structured() || at->empty()) continue;
    if (cost.size() <= depth) cost.resize(depth + 1, 0);
    cost[depth] += 2 * depth + 1 + at->size() * (2 * depth + 3 + (at->is_object() ? 1 : 0));
    for (const auto& child : *at) stack.emplace_back(&child, depth + 1);
  }
  return cost;
}

template <class Json>
std::string indented(const Json& v) {
  std::string compact;
  append_value(compact, v);
  const auto cost = indent_cost(v);
  std::size_t levels = 0, size = compact.size();
  while (levels < cost.size() && size + cost[levels] <= kMaxIndentGrowth * compact.size()) size += cost[levels++];
  if (levels == 0) return compact;
  std::string out;
  out.reserve(size);
  append_indented(out, v, 0, levels);
  return out;
}

}  // namespace

std::string indented_json(const nlohmann::json& v) { return indented(v); }
std::string indented_json(const nlohmann::ordered_json& v) { return indented(v); }

}  // namespace orvane::modules::text
