#pragma once
// The one way JSON text from outside (replies of the services, files of the
// vault, the page's arguments) becomes a value: nesting is bounded before the
// parser builds anything, so no recursive step on the value (conversion,
// copy, dump, comparison) can run out of stack.
//
//   auto v = bounded_json::parse(text);            // nlohmann::json
//   auto o = bounded_json::parse<nlohmann::ordered_json>(text, callback);
//   if (!v) return fail(OrvaneError::parse(v.error()));

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::bounded_json {

// Arrays and objects nest at most this deep in a text from outside; the YAML
// reader keeps the same bound.
inline constexpr std::size_t kMaxNesting = 128;

// "collections nest deeper than 128 levels".
std::string too_deep_message();

// The refusal of text whose arrays and objects nest deeper than kMaxNesting,
// found by a scan that builds nothing; none for any other text (a text that
// is no JSON is left to the parser).
std::optional<std::string> nesting_error(std::string_view text);

// Whether a value's arrays and objects nest at most `limit` deep, measured
// without recursion.
template <class Json>
bool nests_within(const Json& value, std::size_t limit = kMaxNesting) {
  std::vector<std::pair<const Json*, std::size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth > limit) return false;
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return true;
}

// The text as a value; the error is the nesting refusal or the parser's own
// message. `callback` is nlohmann's parser callback.
template <class Json = nlohmann::json>
std::expected<Json, std::string> parse(std::string_view text, typename Json::parser_callback_t callback = nullptr) {
  if (auto deep = nesting_error(text)) return std::unexpected(std::move(*deep));
  try {
    return Json::parse(text, std::move(callback));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// nlohmann's SAX parse of the text behind the same refusal; false when the
// text nests too deep (`too_deep` then holds the message) or `sax` stopped.
template <class Sax>
bool sax_parse(std::string_view text, Sax* sax, std::string* too_deep = nullptr) {
  if (auto deep = nesting_error(text)) {
    if (too_deep) *too_deep = std::move(*deep);
    return false;
  }
  return nlohmann::ordered_json::sax_parse(text, sax);
}

}  // namespace orvane::bounded_json
