#pragma once
// A record's JSON written straight as text: byte for byte the compact text
// of `encode_json`, for long lists that would otherwise be built as one
// document first and written out after.
//
//   std::string out;
//   frontmatter::append_json_text(out, summaries);  // a vector of records

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "modules/frontmatter/codec.hpp"
#include "modules/text/json_text.hpp"

namespace orvane::modules::frontmatter {

template <class T>
void append_json_text(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, Node>) {
    text::append_json(out, to_json(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    text::append_json_string(out, v);
  } else if constexpr (std::is_arithmetic_v<T> || NamedEnum<T>) {
    text::append_json(out, encode_json(v));
  } else if constexpr (detail::is_optional<T>::value) {
    if (v) append_json_text(out, *v);
    else out += "null";
  } else if constexpr (detail::is_vector<T>::value) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out.push_back(',');
      append_json_text(out, v[i]);
    }
    out.push_back(']');
  } else if constexpr (Record<T>) {
    out.push_back('{');
    bool first = true;
    auto key = [&](std::string_view k) {
      if (!first) out.push_back(',');
      first = false;
      text::append_json_string(out, k);
      out.push_back(':');
    };
    detail::each_written(v, [&](std::string_view k, const auto& x) {
      key(k);
      append_json_text(out, x);
    });
    if constexpr (requires { RecordTraits<T>::extra; })
      for (const auto& [k, x] : v.*RecordTraits<T>::extra) {
        key(k);
        text::append_json(out, to_json(x));
      }
    out.push_back('}');
  } else {
    static_assert(sizeof(T) == 0, "no JSON text writer for this type");
  }
}

}  // namespace orvane::modules::frontmatter
