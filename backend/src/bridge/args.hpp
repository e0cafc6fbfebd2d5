#pragma once
// Reading command arguments out of the JSON arguments object.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace orvane::bridge {

using json = nlohmann::json;

// The arguments object of one call from its JSON text (the loopback body, the
// command line of `invoke`), nested at most as deep as every JSON reader
// takes. nlohmann keeps the last of a key given twice; inside an argument's
// value (a record, a list of them) that is refused instead: the key is noted
// for the argument, whose reading refuses the call with the record readers'
// "duplicate field `<key>`". At the top the last value counts, as the
// arguments are a map of JSON values. The error is the reason, for the
// transport's own refusal.
std::expected<json, std::string> parse_arguments(std::string_view text);
// The key given twice somewhere inside the argument `key` of `args`, if any.
std::optional<std::string> repeated_key(const json& args, std::string_view key);

// What a JSON value is, in the words of the type-mismatch reason.
std::string json_kind(const json& v);
std::string type_mismatch(const json& v, std::string_view expected);

template <class T>
struct ArgReader {
  // Records: any type nlohmann can read.
  static std::expected<T, std::string> read(const json& v) {
    try {
      return v.get<T>();
    } catch (const json::exception& e) {
      std::string what = e.what();
      // Drop the library's "[json.exception.type_error.302] " tag.
      if (auto p = what.find("] "); what.starts_with("[json.") && p != std::string::npos)
        what = what.substr(p + 2);
      return std::unexpected(what);
    }
  }
};

template <>
struct ArgReader<json> {
  static std::expected<json, std::string> read(const json& v) { return v; }
};

template <>
struct ArgReader<std::string> {
  static std::expected<std::string, std::string> read(const json& v) {
    if (!v.is_string()) return std::unexpected(type_mismatch(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct ArgReader<bool> {
  static std::expected<bool, std::string> read(const json& v) {
    if (!v.is_boolean()) return std::unexpected(type_mismatch(v, "a boolean"));
    return v.get<bool>();
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ArgReader<T> {
  static std::expected<T, std::string> read(const json& v) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          (i < 0 || static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return static_cast<T>(i);
    } else {
      return std::unexpected(type_mismatch(v, std::is_signed_v<T> ? "an integer" : "an unsigned integer"));
    }
    return std::unexpected("invalid value: " + v.dump() + ", out of range for the integer type");
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct ArgReader<T> {
  static std::expected<T, std::string> read(const json& v) {
    if (!v.is_number()) return std::unexpected(type_mismatch(v, "a number"));
    return v.get<T>();
  }
};

template <class T>
struct ArgReader<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> read(const json& v) {
    if (!v.is_array()) return std::unexpected(type_mismatch(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      out.push_back(ORVANE_TRY(ArgReader<T>::read(item)));
    }
    return out;
  }
};

}  // namespace orvane::bridge
