// The one place that sees the YAML library: its event parser builds `Node`
// trees; writing is our own, so the quoting rules are ours too.
#include "modules/frontmatter/node.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <map>
#include <streambuf>

namespace orvane::modules::frontmatter {

namespace {

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s == w) return true;
  return false;
}

bool all_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    if (d >= base) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  }
  if (!all_digits(s, base)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The core schema's float form: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool float_form(std::string_view s) {
  std::size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

std::optional<double> parse_double(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (is_one_of(body, {".inf", ".Inf", ".INF"})) return neg ? -INFINITY : INFINITY;
  if (is_one_of(s, {".nan", ".NaN", ".NAN"})) return NAN;
  if (!float_form(s)) return std::nullopt;
  std::string digits(body);
  if (!digits.empty() && digits[0] == '.') digits.insert(digits.begin(), '0');
  double v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (p != digits.data() + digits.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::nullopt;
  if (ec == std::errc::result_out_of_range) v = std::strtod(digits.c_str(), nullptr);
  return neg ? -v : v;
}

// True when a bare scalar of this text would not read back as a text here or
// in a YAML 1.1 reader.
bool resolves_to_non_text(std::string_view s) {
  if (is_one_of(s, {"~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF"}))
    return true;
  std::string_view u = s;
  if (!u.empty() && (u[0] == '+' || u[0] == '-')) u.remove_prefix(1);
  return parse_unsigned(u).has_value() || parse_double(s).has_value();
}

// Bytes of the code points U+0080–U+009F, U+2028, U+2029 and U+FEFF, which a
// reader may drop or treat as line breaks.
std::size_t awkward_code_point(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i + 1 < s.size() && b(i) == 0xC2 && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return 2;
  if (i + 2 < s.size() && b(i) == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) return 3;
  if (i + 2 < s.size() && b(i) == 0xEF && b(i + 1) == 0xBB && b(i + 2) == 0xBF) return 3;
  return 0;
}

bool bare_syntax_ok(std::string_view s) {
  if (s.empty()) return false;
  if (std::strchr("-?:,[]{}#&*!|>'\"%@`", s[0])) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f || awkward_code_point(s, i)) return false;
  }
  return true;
}

std::string double_quoted(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (std::size_t len = awkward_code_point(s, i)) {
      unsigned cp = len == 2 ? static_cast<unsigned char>(s[i + 1])
                             : ((static_cast<unsigned char>(s[i]) & 0x0F) << 12) |
                                   ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                                   (static_cast<unsigned char>(s[i + 2]) & 0x3F);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
      i += len - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Mark to_mark(const YAML::Mark& m) { return {m.line + 1, m.column + 1}; }

struct BuildError {
  std::string message;
};

class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view s) {
    char* p = const_cast<char*>(s.data());
    setg(p, p, p + s.size());
  }
};

}  // namespace

class NodeBuilder : public YAML::EventHandler {
 public:
  explicit NodeBuilder(std::string_view src) : src_(src) {}

  std::optional<Node> root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Node n;
    n.mark_ = to_mark(mark);
    n.empty_null_ = !explicit_null_at(mark.pos);
    add(std::move(n), anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end())
      throw BuildError{"unknown anchor" + std::string(" at line ") + std::to_string(mark.line + 1) + " column " +
                       std::to_string(mark.column + 1)};
    Node n = it->second;
    add(std::move(n), YAML::NullAnchor);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Node n;
    n.kind_ = Node::Kind::Scalar;
    n.quoted_ = tag != "?";
    n.scalar_ = value;
    n.mark_ = to_mark(mark);
    add(std::move(n), anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Node::Kind::Sequence, mark, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(Node::Kind::Mapping, mark, anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    Node node;
    YAML::anchor_t anchor = YAML::NullAnchor;
    bool have_key = false;
    std::string key;
  };

  bool explicit_null_at(std::size_t pos) const {
    if (pos >= src_.size()) return false;
    std::string_view rest = src_.substr(pos);
    for (std::string_view w : {"~", "null", "Null", "NULL"})
      if (rest.starts_with(w)) {
        if (rest.size() == w.size()) return true;
        char c = rest[w.size()];
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}' || c == '#';
      }
    return false;
  }

  void open(Node::Kind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
    Frame f;
    f.node.kind_ = kind;
    f.node.mark_ = to_mark(mark);
    f.anchor = anchor;
    stack_.push_back(std::move(f));
  }
  void close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    add(std::move(f.node), f.anchor);
  }
  void add(Node n, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) anchors_[anchor] = n;
    if (stack_.empty()) {
      root = std::move(n);
      return;
    }
    Frame& top = stack_.back();
    if (top.node.kind_ == Node::Kind::Sequence) {
      top.node.items_.push_back(std::move(n));
    } else if (!top.have_key) {
      if (!n.is_scalar())
        throw BuildError{"mapping keys must be texts at line " + std::to_string(n.mark_.line) + " column " +
                         std::to_string(n.mark_.column)};
      top.key = std::move(n.scalar_);
      top.have_key = true;
    } else {
      top.node.entries_.emplace_back(std::move(top.key), std::move(n));
      top.have_key = false;
    }
  }

  std::string_view src_;
  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, Node> anchors_;
};

Node Node::text(std::string s) {
  Node n;
  n.kind_ = Kind::Scalar;
  n.quoted_ = true;
  n.scalar_ = std::move(s);
  return n;
}

Node Node::plain(std::string s) {
  Node n;
  n.kind_ = Kind::Scalar;
  n.scalar_ = std::move(s);
  return n;
}

Node Node::real(double v) {
  if (std::isnan(v)) return plain(".nan");
  if (std::isinf(v)) return plain(v > 0 ? ".inf" : "-.inf");
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, p);
  if (s.find_first_of(".") == std::string::npos) {
    auto e = s.find('e');
    s.insert(e == std::string::npos ? s.size() : e, ".0");
  }
  return plain(std::move(s));
}

Node Node::sequence(std::vector<Node> items) {
  Node n;
  n.kind_ = Kind::Sequence;
  n.items_ = std::move(items);
  return n;
}

Node Node::mapping(std::vector<Entry> entries) {
  Node n;
  n.kind_ = Kind::Mapping;
  n.entries_ = std::move(entries);
  return n;
}

std::optional<bool> Node::as_bool() const {
  if (kind_ != Kind::Scalar || quoted_) return std::nullopt;
  if (is_one_of(scalar_, {"true", "True", "TRUE"})) return true;
  if (is_one_of(scalar_, {"false", "False", "FALSE"})) return false;
  return std::nullopt;
}

std::optional<std::uint64_t> Node::as_u64() const {
  if (kind_ != Kind::Scalar || quoted_) return std::nullopt;
  std::string_view s = scalar_;
  if (s.starts_with('+')) s.remove_prefix(1);
  return parse_unsigned(s);
}

std::optional<std::int64_t> Node::as_i64() const {
  if (kind_ != Kind::Scalar || quoted_) return std::nullopt;
  std::string_view s = scalar_;
  bool neg = s.starts_with('-');
  if (neg || s.starts_with('+')) s.remove_prefix(1);
  auto u = parse_unsigned(s);
  if (!u) return std::nullopt;
  if (neg) {
    if (*u > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *u);
  }
  if (*u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*u);
}

std::optional<double> Node::as_double() const {
  if (kind_ != Kind::Scalar || quoted_) return std::nullopt;
  return parse_double(scalar_);
}

const Node* Node::find(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

Node* Node::find(std::string_view key) {
  for (auto& [k, v] : entries_)
    if (k == key) return &v;
  return nullptr;
}

void Node::set(std::string_view key, Node value) {
  if (kind_ != Kind::Mapping) *this = mapping();
  if (Node* v = find(key)) *v = std::move(value);
  else entries_.emplace_back(std::string(key), std::move(value));
}

bool Node::remove_moving_last(std::string_view key) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == key) {
      if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
  return false;
}

bool Node::operator==(const Node& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Scalar: {
      bool text_a = quoted_ || !resolves_to_non_text(scalar_);
      bool text_b = o.quoted_ || !resolves_to_non_text(o.scalar_);
      return text_a == text_b && scalar_ == o.scalar_;
    }
    case Kind::Sequence: return items_ == o.items_;
    case Kind::Mapping: return entries_ == o.entries_;
  }
  return false;
}

std::expected<Node, std::string> parse_yaml(std::string_view text) {
  ViewBuf buf(text);
  std::istream in(&buf);
  try {
    YAML::Parser parser(in);
    NodeBuilder first(text);
    if (!parser.HandleNextDocument(first) || !first.root) return std::unexpected("the YAML text holds no document");
    NodeBuilder second(text);
    if (parser.HandleNextDocument(second))
      return std::unexpected("the YAML text holds more than one document");
    return std::move(*first.root);
  } catch (const YAML::Exception& e) {
    return std::unexpected(e.msg + " at line " + std::to_string(e.mark.line + 1) + " column " +
                           std::to_string(e.mark.column + 1));
  } catch (const BuildError& e) {
    return std::unexpected(e.message);
  }
}

std::string yaml_scalar(std::string_view text) {
  if (bare_syntax_ok(text) && !resolves_to_non_text(text)) return std::string(text);
  return double_quoted(text);
}

namespace {

std::string scalar_text(const Node& n) {
  if (n.is_null()) return "null";
  if (n.quoted()) return yaml_scalar(n.scalar());
  // A typed plain value such as -5 or -.inf stays bare to keep its type.
  const std::string& s = n.scalar();
  return (bare_syntax_ok(s) || resolves_to_non_text(s)) ? s : double_quoted(s);
}

bool inline_value(const Node& n) {
  return n.is_null() || n.is_scalar() || (n.is_sequence() && n.items().empty()) ||
         (n.is_mapping() && n.entries().empty());
}

std::string inline_text(const Node& n) {
  if (n.is_sequence()) return "[]";
  if (n.is_mapping()) return "{}";
  return scalar_text(n);
}

void emit_block(std::string& out, const Node& n, int indent, bool first_inline) {
  bool first = true;
  auto pad = [&] {
    if (!(first && first_inline)) out.append(static_cast<std::size_t>(indent), ' ');
    first = false;
  };
  if (n.is_mapping()) {
    for (const auto& [k, v] : n.entries()) {
      pad();
      out += yaml_scalar(k);
      out += ':';
      if (inline_value(v)) {
        out += ' ';
        out += inline_text(v);
        out += '\n';
      } else {
        out += '\n';
        emit_block(out, v, v.is_mapping() ? indent + 2 : indent, false);
      }
    }
  } else {
    for (const auto& item : n.items()) {
      pad();
      out += "- ";
      if (inline_value(item)) {
        out += inline_text(item);
        out += '\n';
      } else {
        emit_block(out, item, indent + 2, true);
      }
    }
  }
}

}  // namespace

std::string emit_yaml(const Node& node) {
  if (inline_value(node)) return inline_text(node) + "\n";
  std::string out;
  emit_block(out, node, 0, false);
  return out;
}

nlohmann::ordered_json to_json(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return nullptr;
    case Node::Kind::Scalar: {
      if (n.quoted()) return n.scalar();
      if (auto b = n.as_bool()) return *b;
      std::string_view s = n.scalar();
      if (s.starts_with('-')) {
        if (auto i = n.as_i64()) return *i;
      } else if (auto u = n.as_u64()) {
        return *u;
      }
      if (auto d = n.as_double()) return *d;
      return n.scalar();
    }
    case Node::Kind::Sequence: {
      auto a = nlohmann::ordered_json::array();
      for (const auto& item : n.items()) a.push_back(to_json(item));
      return a;
    }
    case Node::Kind::Mapping: {
      auto o = nlohmann::ordered_json::object();
      for (const auto& [k, v] : n.entries()) o[k] = to_json(v);
      return o;
    }
  }
  return nullptr;
}

Node from_json(const nlohmann::ordered_json& j) {
  Node n;
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::null: break;
    case nlohmann::ordered_json::value_t::boolean: n = Node::boolean(j.get<bool>()); break;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned: n = Node::plain(j.dump()); break;
    case nlohmann::ordered_json::value_t::number_float: n = Node::real(j.get<double>()); break;
    case nlohmann::ordered_json::value_t::string: n = Node::text(j.get<std::string>()); break;
    case nlohmann::ordered_json::value_t::array:
      n = Node::sequence();
      for (const auto& item : j) n.items_.push_back(from_json(item));
      break;
    case nlohmann::ordered_json::value_t::object:
      n = Node::mapping();
      for (const auto& [k, v] : j.items()) n.entries_.emplace_back(k, from_json(v));
      break;
    default: break;
  }
  n.from_json_ = true;
  return n;
}

}  // namespace orvane::modules::frontmatter
