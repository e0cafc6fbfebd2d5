/*
 * Turns the JSON text of a call into its arguments and words the reasons for type errors. While
 * nlohmann parses, a callback notes the first key repeated inside each top-level argument.
 * parse_arguments stores these notes in the arguments object under a reserved key, and
 * repeated_key reads them back when an argument is extracted.
 */
#include "bridge/args.hpp"

#include <set>

#include "bounded_json.hpp"

namespace orvane::bridge {

namespace {

// Where the keys given twice are noted, a member of the arguments object no
// command declares (no key of ours starts with a NUL).
const std::string kRepeated = std::string("\0repeated", 9);

// Follows the parse: the keys seen in each open object, and which top-level
// argument the parser is inside.
class RepeatedKeys {
 public:
  json found = json::object();

  // Returning true keeps every parsed value, so the callback only observes. For
  // {"rec":{"id":1,"id":2}} the second id fails to insert and found becomes {"rec":"id"}.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    switch (event) {
      case E::object_start: open_.push_back({true, {}}); break;
      case E::array_start: open_.push_back({false, {}}); break;
      case E::object_end:
      case E::array_end: open_.pop_back(); break;
      case E::key: {
        const auto& k = parsed.get_ref<const std::string&>();
        // Only the outermost container is open here, so the key names an argument; a repeat at
        // this level is not noted.
        if (open_.size() == 1) argument_ = k;
        else if (!open_.back().keys.insert(k).second && !found.contains(argument_)) found[argument_] = k;
        break;
      }
      case E::value: break;
    }
    return true;
  }

 private:
  struct Open {
    bool object;
    std::set<std::string> keys;
  };
  std::vector<Open> open_;
  std::string argument_;
};

}  // namespace

std::expected<json, std::string> parse_arguments(std::string_view text) {
  RepeatedKeys repeated;
  // Passed by reference, since the parser takes its callback by value and the notes must land in
  // this object.
  auto parsed = bounded_json::parse(text, std::ref(repeated));
  if (!parsed) {
    std::string what = std::move(parsed.error());
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto p = what.find("] "); what.starts_with("[json.") && p != std::string::npos) what.erase(0, p + 2);
    return std::unexpected(what);
  }
  json args = std::move(*parsed);
  if (args.is_object()) {
    // The text may itself hold the reserved key, so that is removed before the real notes go in.
    args.erase(kRepeated);
    if (!repeated.found.empty()) args[kRepeated] = std::move(repeated.found);
  }
  return args;
}

// Arguments without notes, or that are no object, give none.
std::optional<std::string> repeated_key(const json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto noted = args.find(kRepeated);
  if (noted == args.end() || !noted->is_object()) return std::nullopt;
  auto hit = noted->find(key);
  if (hit == noted->end() || !hit->is_string()) return std::nullopt;
  return hit->get<std::string>();
}

std::string json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "floating point";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string type_mismatch(const json& v, std::string_view expected) {
  return "invalid type: " + json_kind(v) + ", expected " + std::string(expected);
}

}  // namespace orvane::bridge
