#pragma once
// Reading and writing records through `Node`, from one table of fields per
// record. The same readers serve YAML front matter and JSON values (converted
// with `from_json`), so a record is declared once:
//
//   template <> struct RecordTraits<OtherLimitation> {
//     static constexpr std::string_view name = "OtherLimitation";
//     static constexpr auto fields = std::make_tuple(
//         field("description", &OtherLimitation::description),
//         field("reason", &OtherLimitation::reason));
//   };
//
// Field rules by member type: `std::optional<T>` is absent when missing or
// null and written only when present; `std::vector<T>` is empty when missing
// (or an empty YAML value) and written only when not empty; anything else is
// required and always written. `FieldMode::Default` keeps the member's default
// when the key is missing and always writes it; `FieldMode::Nullable` writes an
// absent optional as null instead of leaving it out. Optional traits members:
// `positional` (false: no JSON array form) and `extra` (a std::map<std::string,
// Node> member that keeps the keys the record does not define).

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "modules/frontmatter/node.hpp"

namespace orvane::modules::frontmatter {

template <class T>
using Decoded = std::expected<T, std::string>;

enum class FieldMode : std::uint8_t { Auto, Default, Nullable };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  FieldMode mode = FieldMode::Auto;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, FieldMode mode = FieldMode::Auto) {
  return {key, member, mode};
}

template <class R>
struct RecordTraits;  // specialised per record

template <class E>
struct EnumTraits;  // specialised per enum: static constexpr std::array<std::pair<E, std::string_view>, N> names

template <class R>
concept Record = requires { RecordTraits<R>::fields; };

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumTraits<E>::names; };

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

std::string at(Mark m);  // " at line L column C", or nothing for a built node
std::string found(const Node& n);  // serde-like name of what a node is
std::string invalid_type(const Node& n, std::string_view expected);
std::string json_f32_text(float f);  // shortest text reading back as the same float
nlohmann::ordered_json json_f32(float f);

template <class T>
std::string expected_name() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (is_vector<T>::value) return "a sequence";
  else if constexpr (is_optional<T>::value) return expected_name<typename T::value_type>();
  else if constexpr (Record<T>) return "struct " + std::string(RecordTraits<T>::name);
  else return "a value";
}

template <class R>
constexpr bool positional() {
  if constexpr (requires { RecordTraits<R>::positional; }) return RecordTraits<R>::positional;
  else return true;
}

}  // namespace detail

template <class T>
Decoded<void> decode(const Node& n, T& out);
template <class T>
Node encode(const T& v);
template <class T>
nlohmann::ordered_json encode_json(const T& v);

namespace detail {

template <class R, class M>
Decoded<void> decode_missing(const Field<R, M>& f, R& out, Mark m) {
  if constexpr (is_optional<M>::value) {
    out.*f.member = std::nullopt;
    return {};
  } else if constexpr (is_vector<M>::value) {
    if (f.mode != FieldMode::Default) (out.*f.member).clear();
    return {};
  } else {
    if (f.mode == FieldMode::Default) return {};
    return std::unexpected("missing field `" + std::string(f.key) + "`" + at(m));
  }
}

template <class R>
Decoded<R> decode_mapping(const Node& n) {
  R out{};
  Decoded<void> status;
  auto one = [&](const auto& f) {
    if (!status) return;
    const Node* hit = nullptr;
    for (const auto& [k, v] : n.entries()) {
      if (k != f.key) continue;
      if (hit) {
        status = std::unexpected("duplicate field `" + std::string(f.key) + "`" + at(v.mark()));
        return;
      }
      hit = &v;
    }
    status = hit ? decode(*hit, out.*f.member) : decode_missing(f, out, n.mark());
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, RecordTraits<R>::fields);
  ORVANE_TRY(status);
  if constexpr (requires { RecordTraits<R>::extra; }) {
    auto& extra = out.*RecordTraits<R>::extra;
    for (const auto& [k, v] : n.entries()) {
      bool known = std::apply([&](const auto&... f) { return ((f.key == k) || ...); }, RecordTraits<R>::fields);
      if (!known) extra.insert_or_assign(k, v);
    }
  }
  return out;
}

template <class R>
Decoded<R> decode_positional(const Node& n) {
  constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(RecordTraits<R>::fields)>>;
  const auto& items = n.items();
  auto length = [&](std::string_view expected) {
    return std::unexpected("invalid length " + std::to_string(items.size()) + ", expected " + std::string(expected));
  };
  if (items.size() > count) return length("fewer elements in array");
  R out{};
  Decoded<void> status;
  std::size_t i = 0;
  auto one = [&](const auto& f) {
    if (status) {
      if (i < items.size()) status = decode(items[i], out.*f.member);
      else if (auto s = decode_missing(f, out, n.mark()); !s)
        status = length("struct " + std::string(RecordTraits<R>::name) + " with " + std::to_string(count) +
                        " elements");
    }
    ++i;
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, RecordTraits<R>::fields);
  ORVANE_TRY(status);
  return out;
}

}  // namespace detail

// Reads a node into a value of type T by the rules above.
template <class T>
Decoded<void> decode(const Node& n, T& out) {
  using detail::invalid_type;
  if constexpr (std::is_same_v<T, Node>) {
    out = n;
    return {};
  } else if constexpr (detail::is_optional<T>::value) {
    if (n.is_null()) {
      out = std::nullopt;
      return {};
    }
    typename T::value_type v{};
    auto s = decode(n, v);
    if (s) out = std::move(v);
    return s;
  } else if constexpr (detail::is_vector<T>::value) {
    out.clear();
    if (n.is_empty_null() && !n.from_json()) return {};
    if (!n.is_sequence()) return std::unexpected(invalid_type(n, "a sequence"));
    out.reserve(n.items().size());
    for (const auto& item : n.items()) {
      typename T::value_type v{};
      ORVANE_TRY(decode(item, v));
      out.push_back(std::move(v));
    }
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    // In YAML a text takes whatever scalar stands there, "~" and "null" too.
    if (n.is_null() && !n.from_json()) {
      out = n.scalar();
      return {};
    }
    if (!n.is_scalar() || (n.from_json() && !n.quoted())) return std::unexpected(invalid_type(n, "a string"));
    out = n.scalar();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    auto b = n.is_scalar() ? n.as_bool() : std::nullopt;
    if (!b) return std::unexpected(invalid_type(n, "a boolean"));
    out = *b;
    return {};
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    auto u = n.is_scalar() ? n.as_u64() : std::nullopt;
    if (!u || *u > std::numeric_limits<T>::max()) return std::unexpected(invalid_type(n, detail::expected_name<T>()));
    out = static_cast<T>(*u);
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    auto v = n.is_scalar() ? n.as_i64() : std::nullopt;
    if (!v || *v > std::numeric_limits<T>::max() || *v < std::numeric_limits<T>::min())
      return std::unexpected(invalid_type(n, detail::expected_name<T>()));
    out = static_cast<T>(*v);
    return {};
  } else if constexpr (std::is_floating_point_v<T>) {
    auto d = n.is_scalar() ? n.as_double() : std::nullopt;
    if (!d) return std::unexpected(invalid_type(n, detail::expected_name<T>()));
    if (std::isfinite(*d) && std::fabs(*d) > static_cast<double>(std::numeric_limits<T>::max()))
      out = std::copysign(std::numeric_limits<T>::infinity(), static_cast<T>(*d > 0 ? 1 : -1));
    else
      out = static_cast<T>(*d);
    return {};
  } else if constexpr (NamedEnum<T>) {
    // In YAML a variant is always read as text: a plain null is the word it was written as.
    const bool yaml_null = n.is_null() && !n.from_json();
    if ((n.is_scalar() && !(n.from_json() && !n.quoted())) || yaml_null)
      for (const auto& [value, name] : EnumTraits<T>::names)
        if (n.scalar() == name) {
          out = value;
          return {};
        }
    if (!n.is_scalar() && !yaml_null) return std::unexpected(invalid_type(n, "a variant name"));
    std::string msg = "unknown variant `" + n.scalar() + "`, expected one of ";
    bool first = true;
    for (const auto& [value, name] : EnumTraits<T>::names) {
      msg += (first ? "`" : ", `") + std::string(name) + "`";
      first = false;
    }
    return std::unexpected(msg + detail::at(n.mark()));
  } else if constexpr (Record<T>) {
    // An empty YAML value (a bare "-" in a list) reads as an empty mapping.
    if (n.is_empty_null() && !n.from_json()) return decode(Node::mapping(), out);
    Decoded<T> r = n.is_mapping() ? detail::decode_mapping<T>(n)
                   : (n.is_sequence() && n.from_json() && detail::positional<T>())
                       ? detail::decode_positional<T>(n)
                       : std::unexpected(invalid_type(n, detail::expected_name<T>()));
    out = ORVANE_TRY(std::move(r));
    return {};
  } else {
    static_assert(sizeof(T) == 0, "no reader for this type");
  }
}

template <class T>
Decoded<T> decode(const Node& n) {
  T out{};
  ORVANE_TRY(decode(n, out));
  return out;
}

template <class T>
Decoded<T> decode_json(const nlohmann::ordered_json& j) {
  return decode<T>(ORVANE_TRY(from_json(j)));
}

namespace detail {
template <class R, class Sink>
void each_written(const R& r, Sink&& sink) {
  auto one = [&](const auto& f) {
    const auto& v = r.*f.member;
    using M = std::decay_t<decltype(v)>;
    if constexpr (is_optional<M>::value) {
      if (f.mode == FieldMode::Nullable) sink(f.key, v);
      else if (v) sink(f.key, *v);
    } else if constexpr (is_vector<M>::value) {
      if (!v.empty() || f.mode == FieldMode::Default) sink(f.key, v);
    } else {
      sink(f.key, v);
    }
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, RecordTraits<R>::fields);
}
}  // namespace detail

// The YAML value of a record or field value, keys in the record's order.
template <class T>
Node encode(const T& v) {
  if constexpr (std::is_same_v<T, Node>) return v;
  else if constexpr (std::is_same_v<T, std::string>) return Node::text(v);
  else if constexpr (std::is_same_v<T, bool>) return Node::boolean(v);
  else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) return Node::unsigned_int(v);
  else if constexpr (std::is_integral_v<T>) return Node::signed_int(v);
  else if constexpr (std::is_floating_point_v<T>) return Node::real(static_cast<double>(v));
  else if constexpr (detail::is_optional<T>::value) return v ? encode(*v) : Node::null();
  else if constexpr (detail::is_vector<T>::value) {
    std::vector<Node> items;
    items.reserve(v.size());
    for (const auto& item : v) items.push_back(encode(item));
    return Node::sequence(std::move(items));
  } else if constexpr (NamedEnum<T>) {
    for (const auto& [value, name] : EnumTraits<T>::names)
      if (value == v) return Node::text(std::string(name));
    return Node::null();
  } else if constexpr (Record<T>) {
    std::vector<Node::Entry> entries;
    detail::each_written(v, [&](std::string_view k, const auto& x) { entries.emplace_back(std::string(k), encode(x)); });
    if constexpr (requires { RecordTraits<T>::extra; })
      for (const auto& [k, x] : v.*RecordTraits<T>::extra) entries.emplace_back(k, x);
    return Node::mapping(std::move(entries));
  } else {
    static_assert(sizeof(T) == 0, "no writer for this type");
  }
}

// The JSON value: same keys, order and omissions; 32-bit floats in their own
// shortest form (7.3f is 7.3), infinite or NaN ones as null.
template <class T>
nlohmann::ordered_json encode_json(const T& v) {
  if constexpr (std::is_same_v<T, Node>) return to_json(v);
  else if constexpr (std::is_same_v<T, float>) return detail::json_f32(v);
  else if constexpr (std::is_floating_point_v<T>) return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr;
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T>)
    return nlohmann::ordered_json(v);
  else if constexpr (detail::is_optional<T>::value) return v ? encode_json(*v) : nlohmann::ordered_json(nullptr);
  else if constexpr (detail::is_vector<T>::value) {
    auto a = nlohmann::ordered_json::array();
    for (const auto& item : v) a.push_back(encode_json(item));
    return a;
  } else if constexpr (NamedEnum<T>) {
    for (const auto& [value, name] : EnumTraits<T>::names)
      if (value == v) return std::string(name);
    return nullptr;
  } else if constexpr (Record<T>) {
    auto o = nlohmann::ordered_json::object();
    detail::each_written(v, [&](std::string_view k, const auto& x) { o[std::string(k)] = encode_json(x); });
    if constexpr (requires { RecordTraits<T>::extra; })
      for (const auto& [k, x] : v.*RecordTraits<T>::extra) o[k] = to_json(x);
    return o;
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type");
  }
}

// For nlohmann's from_json hooks: the reader's text as a JSON exception.
[[noreturn]] void throw_json_error(const std::string& message);

}  // namespace orvane::modules::frontmatter
