/*
 * Words the decoding errors and prepares 32-bit floats for JSON on behalf of the codec templates.
 * A mismatch goes through invalid_type, which joins the kind of node met, the type wanted and the
 * position into one message.
 */
#include "modules/frontmatter/codec.hpp"

#include <cstdio>

namespace orvane::modules::frontmatter {

namespace detail {

std::string at(Mark m) {
  if (m.line == 0) return {};
  return " at line " + std::to_string(m.line) + " column " + std::to_string(m.column);
}

std::string found(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return "unit value";
    case Node::Kind::Sequence: return "sequence";
    case Node::Kind::Mapping: return "map";
    case Node::Kind::Scalar: break;
  }
  // A quoted scalar is named a string even when it spells a number; integers are tried before
  // floats, so a text both accept is an integer.
  if (!n.quoted()) {
    if (auto b = n.as_bool()) return std::string("boolean `") + (*b ? "true" : "false") + "`";
    if (n.as_i64() || n.as_u64()) return "integer `" + n.scalar() + "`";
    if (n.as_double()) return "floating point `" + n.scalar() + "`";
  }
  // The replace handler keeps dump from throwing on invalid UTF-8.
  return "string " + nlohmann::json(n.scalar()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string invalid_type(const Node& n, std::string_view expected) {
  return "invalid type: " + found(n) + ", expected " + std::string(expected) + at(n.mark());
}

std::string json_f32_text(float f) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, f);
  // to_chars writes no terminator, so p marks the end.
  return std::string(buf, p);
}

nlohmann::ordered_json json_f32(float f) {
  if (!std::isfinite(f)) return nullptr;
  // The double nearest to the float's own shortest text: 7.3f is sent as 7.3.
  return std::strtod(json_f32_text(f).c_str(), nullptr);
}

}  // namespace detail

void throw_json_error(const std::string& message) {
  throw nlohmann::json::other_error::create(501, message, static_cast<const nlohmann::json*>(nullptr));
}

}  // namespace orvane::modules::frontmatter
