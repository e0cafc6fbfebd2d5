// The one place that sees the YAML library (libfyaml): its event parser
// builds `Node` trees; writing is our own, so the quoting rules are ours too.
#include "modules/frontmatter/node.hpp"

#include <libfyaml.h>

#include "modules/text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <map>
#include <streambuf>

namespace orvane::modules::frontmatter {

namespace {

// Exact, case-sensitive match: "null" and "NULL" can both be listed, yet "nULL" stays an ordinary
// text.
bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (s == w) return true;
  return false;
}

// A character that is no hex digit maps to 99, above the bases used here, so one comparison
// refuses both wrong characters and digits too large for the base, such as 8 in octal. Empty input
// is refused.
bool all_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    if (d >= base) return false;
  }
  return true;
}

// Takes no sign; callers strip it first. "0x1F" gives 31, and "010" is decimal 10 because only 0x,
// 0o and 0b change the base.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  int base = 10;
  // The size test demands at least one digit after the prefix. "0x" alone stays in base 10 and
  // then fails on its "x".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  }
  if (!all_digits(s, base)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // A value above 2^64-1 is refused here rather than wrapped, which lets `to_json` go on and read
  // the same digits as a double.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The core schema's float form: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool float_form(std::string_view s) {
  // Each part is consumed in turn while its digits are counted, so "1." and ".5" pass but "." and
  // "1e" do not. Reaching the end of the text is part of the test, so "1.2.3" stops at the second
  // point and fails.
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

// Reads the magnitude without its sign and negates at the end, since `from_chars` accepts no
// leading "+".
std::optional<double> parse_double(std::string_view s) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (is_one_of(body, {".inf", ".Inf", ".INF"})) return neg ? -INFINITY : INFINITY;
  // Compared with the whole text, not `body`, so a signed "+.nan" is not a number.
  if (is_one_of(s, {".nan", ".NaN", ".NAN"})) return NAN;
  // Must come before `from_chars`, which would also take words such as "inf" and "nan" that are
  // plain texts in YAML.
  if (!float_form(s)) return std::nullopt;
  std::string digits(body);
  // ".5" becomes "0.5" before conversion.
  if (!digits.empty() && digits[0] == '.') digits.insert(digits.begin(), '0');
  double v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (p != digits.data() + digits.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::nullopt;
  // `from_chars` leaves `v` untouched when the value is out of range, so `strtod` supplies the
  // limit: "1e999" becomes infinity, and a tiny value becomes zero or nearly so.
  if (ec == std::errc::result_out_of_range) v = std::strtod(digits.c_str(), nullptr);
  return neg ? -v : v;
}

// True when a bare scalar of this text would not read back as a text here or
// in a YAML 1.1 reader.
bool resolves_to_non_text(std::string_view s) {
  // `as_bool` knows just the true and false spellings; yes, no, on and off are listed for the sake
  // of other readers, so a text "no" gets quotes when written.
  if (is_one_of(s, {"~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF"}))
    return true;
  std::string_view u = s;
  // The sign is dropped for the integer test alone, because `parse_unsigned` takes none while
  // `parse_double` deals with its own.
  if (!u.empty() && (u[0] == '+' || u[0] == '-')) u.remove_prefix(1);
  return parse_unsigned(u).has_value() || parse_double(s).has_value();
}

// Bytes of the code points U+0080–U+009F, U+2028, U+2029 and U+FEFF, which a
// reader may drop or treat as line breaks.
std::size_t awkward_code_point(std::string_view s, std::size_t i) {
  // Gives the byte length of such a code point starting at `i`, or 0 when there is none, so
  // callers can use it both as a test and as a step width. The size checks keep a cut-off sequence
  // from being read past its end.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (i + 1 < s.size() && b(i) == 0xC2 && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return 2;
  if (i + 2 < s.size() && b(i) == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) return 3;
  if (i + 2 < s.size() && b(i) == 0xEF && b(i + 1) == 0xBB && b(i + 2) == 0xBF) return 3;
  return 0;
}

// Judges syntax alone, not type: "123" passes here although it would read back as a number, and
// "-5" fails because of its first character. Callers therefore combine it with
// `resolves_to_non_text`.
bool bare_syntax_ok(std::string_view s) {
  if (s.empty()) return false;
  // `strchr` also matches the terminating zero of its list, so a leading NUL is refused along with
  // the indicator characters.
  if (std::strchr("-?:,[]{}#&*!|>'\"%@`", s[0])) return false;
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  // "..." at the start of a line ends the document.
  if (s.starts_with("...")) return false;
  // A colon or hash matters only next to a space: "a: b" would become a mapping and "a #b" would
  // lose its end to a comment, while "a:b" and "a#b" stay bare.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Tabs and line breaks count as control characters here, so a text of several lines is always
    // written double-quoted.
    if (c < 0x20 || c == 0x7f || awkward_code_point(s, i)) return false;
  }
  return true;
}

// Keeps the result on one line by escaping line breaks, control characters and awkward code
// points; other UTF-8 bytes are copied as they are.
std::string double_quoted(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      // `continue` inside the switch moves on to the next character of the loop, past the general
      // escaping below.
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
      // The loop adds the last step itself, so only the remaining bytes of the code point are
      // skipped here.
      i += len - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// Being marked quoted is what makes `as_bool`, `as_u64`, `as_i64` and `as_double` return nothing,
// so a text "5" never turns into a number.
Node Node::text(std::string s) {
  Node n;
  n.kind_ = Kind::Scalar;
  n.quoted_ = true;
  n.scalar_ = std::move(s);
  return n;
}

// The kind stays Null; the word is merely kept in `scalar_` beside it, and `scalar_text` still
// writes "null".
Node Node::null_spelled(std::string word) {
  Node n;
  n.scalar_ = std::move(word);
  return n;
}

// The spelling is kept as given and gets its type only when an accessor reads it, so 0x10 is
// written back as 0x10.
Node Node::plain(std::string s) {
  Node n;
  n.kind_ = Kind::Scalar;
  n.scalar_ = std::move(s);
  return n;
}

// The added ".0" keeps a whole number a double: 5 becomes "5.0", which `as_u64` refuses, and 1e+20
// becomes "1.0e+20", with the point placed before the exponent.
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

// Only "+" is stripped, so a text with a minus fails, "-0" included.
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
    // The negative side reaches one further than the positive: a magnitude of 2^63 is allowed here
    // and refused without the minus.
    if (*u > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The negation is done in unsigned arithmetic, where 2^63 wraps to itself and then converts to
    // INT64_MIN; negating a signed value would overflow there.
    return static_cast<std::int64_t>(0 - *u);
  }
  if (*u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*u);
}

std::optional<double> Node::as_double() const {
  if (kind_ != Kind::Scalar || quoted_) return std::nullopt;
  return parse_double(scalar_);
}

// A linear search. The pointer leads into `entries_`, so adding or removing entries can leave it
// dangling. A node that is no mapping normally has no entries and gives null.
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

// When the key is repeated, only its first entry changes.
void Node::set(std::string_view key, Node value) {
  // A node of another kind is replaced whole, losing its old value along with its mark and its
  // `from_json` flag.
  if (kind_ != Kind::Mapping) *this = mapping();
  if (Node* v = find(key)) *v = std::move(value);
  else entries_.emplace_back(std::string(key), std::move(value));
}

// Avoids shifting the tail at the cost of order: removing b from a, b, c, d leaves a, d, c. Of a
// repeated key only the first entry goes.
bool Node::remove_moving_last(std::string_view key) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].first == key) {
      // The last entry has nothing to fill its place with, and the check keeps it from being moved
      // onto itself.
      if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
  return false;
}

// Compares values as written, ignoring marks, the `from_json` flag and the spelling of a null. The
// order of sequence items and of mapping entries counts.
bool Node::operator==(const Node& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Scalar: {
      // Quoting matters only where it changes the type: plain abc equals "abc", but plain 5
      // differs from "5". Numbers are compared by spelling, so 1 and 0x1 are unequal.
      bool text_a = quoted_ || !resolves_to_non_text(scalar_);
      bool text_b = o.quoted_ || !resolves_to_non_text(o.scalar_);
      return text_a == text_b && scalar_ == o.scalar_;
    }
    case Kind::Sequence: return items_ == o.items_;
    case Kind::Mapping: return entries_ == o.entries_;
  }
  return false;
}

// Turns the flat event stream into a tree. A collection's start pushes a frame, its end pops the
// frame and hands the finished node to `add`, and scalars and alias copies go to `add` directly.
// `parse_once` feeds the events in and stops at the first false.
class NodeBuilder {
 public:
  // Stays unset when the text holds no document.
  std::optional<Node> root;
  std::string error;
  // Lines (1-based, ascending) on which a tagged scalar is noted in `seen_on`.
  const std::vector<int>* watched = nullptr;
  // `parse_with_empty_entries` compares this with the watched lines to learn which of its inserted
  // tags were really read as tags.
  std::vector<int> seen_on;

  // False once building has failed; `error` then says why.
  bool on(fy_event* e) {
    const fy_mark* m = fy_event_start_mark(e);
    // The library counts lines and columns from 0, ours count from 1.
    Mark mark = m ? Mark{m->line + 1, m->column + 1} : Mark{};
    switch (e->type) {
      case FYET_DOCUMENT_START:
        if (++documents_ > 1) return fail("the YAML text holds more than one document");
        return true;
      case FYET_MAPPING_START: return open(Node::Kind::Mapping, mark, e->mapping_start.anchor);
      case FYET_SEQUENCE_START: return open(Node::Kind::Sequence, mark, e->sequence_start.anchor);
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END: {
        // The finished collection leaves the stack before `add`, which must find its parent on
        // top, or an empty stack for the root.
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(f.node), f.anchor, f.size);
      }
      case FYET_SCALAR: {
        // A tag on a watched line is one put there: the line holds nothing else.
        if (const fy_mark* tm = watched && e->scalar.tag ? fy_token_start_mark(e->scalar.tag) : nullptr) {
          const int line = tm->line + 1;
          // Events come in text order, so comparing with the last noted line is enough to avoid
          // duplicates and keeps the list ascending.
          if (std::binary_search(watched->begin(), watched->end(), line) && (seen_on.empty() || seen_on.back() != line))
            seen_on.push_back(line);
        }
        Node n = scalar(e->scalar, mark);
        // A scalar adds no nesting, so its height is 0; its weight is one node plus its bytes, 4
        // for "abc".
        Size size{1 + n.scalar_.size(), 0};
        return add(std::move(n), text_of(e->scalar.anchor), size);
      }
      case FYET_ALIAS: {
        // An anchor is recorded only once its node is complete, so a collection cannot contain
        // itself through an alias; without an earlier anchor of that name the alias is unknown.
        auto it = anchors_.find(text_of(e->alias.anchor));
        if (it == anchors_.end()) return fail("unknown anchor" + at(mark));
        const auto& [node, size] = it->second;
        expanded_ += size.weight;
        // Both limits are tested before the copy is made. They run over the whole text, so many
        // small aliases count together as much as one large one.
        if (++aliases_ > kMaxAliases || expanded_ > kMaxAliasExpansion)
          return fail("aliases expand beyond the reader's limit" + at(mark));
        // An alias standing 3 collections deep whose value is 2 deep reaches 5 levels, although no
        // start event announces the inner two.
        if (stack_.size() + size.height > kMaxNesting) return too_deep(mark);
        Node copy = node;
        // Passing the full size on makes the enclosing collection as heavy as its expanded
        // content, so aliases of aliases are charged for all they copy.
        return add(std::move(copy), {}, size);
      }
      default: return true;
    }
  }

 private:
  // What a value costs: nodes plus text bytes, and how deep its collections go.
  struct Size {
    std::size_t weight = 1;
    std::size_t height = 1;
  };
  // An open collection. In a mapping, keys and values arrive as alternating nodes; `key` holds the
  // one still waiting for its value while `have_key` is set.
  struct Frame {
    Node node;
    std::string anchor;
    bool have_key = false;
    std::string key;
    Size size;
  };

  // A missing token gives an empty string, which `add` takes to mean that there is no anchor.
  static std::string text_of(fy_token* t) {
    if (!t) return {};
    std::size_t len = 0;
    const char* s = fy_token_get_text(t, &len);
    return s ? std::string(s, len) : std::string();
  }
  static std::string at(Mark m) {
    return " at line " + std::to_string(m.line) + " column " + std::to_string(m.column);
  }

  static Node scalar(const fy_event_scalar_data& d, Mark mark) {
    Node n;
    n.mark_ = mark;
    if (!d.value) {  // "key:" with nothing after it
      n.empty_null_ = true;
      return n;
    }
    std::string text = text_of(d.value);
    bool plain = fy_token_scalar_style(d.value) == FYSS_PLAIN;
    // With !!str a plain scalar is treated like a quoted one, so `!!str 5` and `!!str null` are
    // texts.
    if (plain && d.tag) plain = text_of(d.tag).find("str") == std::string::npos;
    if (plain && (text.empty() || is_one_of(text, {"~", "null", "Null", "NULL"}))) {
      // The spelling stays available through `scalar()`, and an empty value can be told from a
      // written null.
      n.empty_null_ = text.empty();
      n.scalar_ = std::move(text);
      return n;
    }
    n.kind_ = Node::Kind::Scalar;
    n.quoted_ = !plain;
    n.scalar_ = std::move(text);
    return n;
  }

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  bool too_deep(Mark mark) {
    return fail(bounded_json::too_deep_message() + at(mark));
  }
  bool open(Node::Kind kind, Mark mark, fy_token* anchor) {
    // Checked before the push, so the stack never holds more than `kMaxNesting` frames.
    if (stack_.size() >= kMaxNesting) return too_deep(mark);
    Frame f;
    f.node.kind_ = kind;
    f.node.mark_ = mark;
    f.anchor = text_of(anchor);
    stack_.push_back(std::move(f));
    return true;
  }
  // Files a finished node under its parent, or as the root when nothing is open.
  bool add(Node n, const std::string& anchor, Size size) {
    // The copy must be taken before `n` is moved below. An anchor name used again replaces the
    // earlier one for the aliases that follow.
    if (!anchor.empty()) anchors_.insert_or_assign(anchor, std::pair{n, size});
    if (stack_.empty()) {
      root = std::move(n);
      return true;
    }
    Frame& top = stack_.back();
    top.size.weight += size.weight;
    // A parent is one level higher than its highest child: in [[1]] the scalar has 0, the inner
    // list 1 and the outer list 2.
    top.size.height = std::max(top.size.height, size.height + 1);
    if (top.node.kind_ == Node::Kind::Sequence) {
      top.node.items_.push_back(std::move(n));
    } else if (!top.have_key) {
      // A null is not a scalar here, so "~: 1" is refused as well as a collection used as key.
      // Only the text of a key is kept: 1 and "1" become the same key.
      if (!n.is_scalar()) return fail("mapping keys must be texts" + at(n.mark_));
      top.key = std::move(n.scalar_);
      top.have_key = true;
    } else {
      // No check for repeated keys: both entries are kept in document order.
      top.node.entries_.emplace_back(std::move(top.key), std::move(n));
      top.have_key = false;
    }
    return true;
  }

  int documents_ = 0;
  std::vector<Frame> stack_;
  std::map<std::string, std::pair<Node, Size>> anchors_;
  std::size_t aliases_ = 0;
  std::size_t expanded_ = 0;
};

namespace {

// "<input>:<line>:<column>: error: <text>" as "<text> at line L column C".
std::string reader_error(std::string_view diagnostic) {
  while (diagnostic.ends_with('\n')) diagnostic.remove_suffix(1);
  auto tag = diagnostic.find(": error: ");
  if (tag == std::string_view::npos) return diagnostic.empty() ? "invalid YAML" : std::string(diagnostic);
  std::string message(diagnostic.substr(tag + 9));
  std::string_view where = diagnostic.substr(0, tag);
  auto c = where.rfind(':');
  auto l = c == std::string_view::npos ? c : where.rfind(':', c - 1);
  if (l == std::string_view::npos) return message;
  return message + " at line " + std::string(where.substr(l + 1, c - l - 1)) + " column " +
         std::string(where.substr(c + 1));
}

}  // namespace

namespace {

// Look at `error` first: `root` may be set even when the read failed later in the text.
struct Parsed {
  std::optional<Node> root;  // none: the text holds no document
  std::string error;
  std::vector<int> seen_on;
};

// One complete read of the text with its own parser and builder. With `watched` null no tag lines
// are noted.
Parsed parse_once(std::string_view text, const std::vector<int>* watched) {
  Parsed out;
  // The reader's first message, "<input>:<line>:<column>: error: <text>".
  std::string diagnostic;
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;
  diag_cfg.colorize = false;
  diag_cfg.show_source = false;
  diag_cfg.show_position = true;
  diag_cfg.show_type = false;
  diag_cfg.show_module = false;
  diag_cfg.user = &diagnostic;
  diag_cfg.output_fn = [](fy_diag*, void* user, const char* buf, std::size_t len) {
    auto* first = static_cast<std::string*>(user);
    // Only the first message is kept; later ones would hide the original cause.
    if (first->empty()) first->assign(buf, len);
  };
  fy_diag* diag = fy_diag_create(&diag_cfg);
  if (!diag) {
    out.error = "the YAML reader could not start";
    return out;
  }
  fy_parse_cfg cfg{nullptr, static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2), nullptr, diag};
  fy_parser* parser = fy_parser_create(&cfg);
  if (!parser) {
    fy_diag_unref(diag);
    out.error = "the YAML reader could not start";
    return out;
  }
  NodeBuilder builder;
  builder.watched = watched;
  bool ok = fy_parser_set_string(parser, text.data(), text.size()) == 0;
  while (ok) {
    fy_event* e = fy_parser_parse(parser);
    // No event means either the end of the stream or a syntax error; the stream error check after
    // the loop tells them apart.
    if (!e) break;
    ok = builder.on(e);
    // Freeing the event right away is possible because the builder copies the texts it needs into
    // strings of its own.
    fy_parser_event_free(parser, e);
  }
  out.error = builder.error;
  // The builder's own error goes first, as it is what stopped the loop.
  if (out.error.empty() && fy_parser_get_stream_error(parser)) out.error = reader_error(diagnostic);
  fy_parser_destroy(parser);
  fy_diag_unref(diag);
  out.root = std::move(builder.root);
  out.seen_on = std::move(builder.seen_on);
  return out;
}

struct Line {
  std::string_view text;  // without its line break
  std::size_t offset;
};

// The views point into `text`, which must outlive them. A final line break starts no further line,
// and a removed "\r" does not disturb `offset`, which is where the line begins.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> out;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t nl = text.find('\n', from);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(from, end - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back({line, from});
    from = end + 1;
  }
  return out;
}

// Only spaces count, as YAML allows no tabs in indentation. A line of nothing but spaces is
// indented by its full length.
std::size_t indent_of(std::string_view line) { return std::min(line.find_first_not_of(' '), line.size()); }

// Blank, or only a comment.
bool no_content(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  return i == std::string_view::npos || line[i] == '#';
}

// A line that is only "-" (after the indentation), maybe with a comment.
bool bare_entry(std::string_view line) {
  std::string_view rest = line.substr(indent_of(line));
  if (!rest.starts_with('-')) return false;
  rest.remove_prefix(1);
  if (rest.empty()) return true;
  // "-x" is a scalar and "---" a document marker; a dash opens an entry only when followed by
  // white space or the line's end.
  if (rest[0] != ' ' && rest[0] != '\t') return false;
  return no_content(rest);
}

// Bare "-" lines whose next line with content is not indented deeper: their
// entry is empty. 1-based line numbers, ascending.
std::vector<int> empty_entry_lines(const std::vector<Line>& lines) {
  std::vector<int> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!bare_entry(lines[i].text)) continue;
    std::size_t next = i + 1;
    while (next < lines.size() && no_content(lines[next].text)) ++next;
    // A "-" with no content after it at all falls through and is listed too.
    if (next < lines.size() && indent_of(lines[next].text) > indent_of(lines[i].text)) continue;
    out.push_back(static_cast<int>(i + 1));
  }
  return out;
}

// The text with an explicit empty null after the "-" of the given lines.
std::string with_explicit_nulls(std::string_view text, const std::vector<Line>& lines, const std::vector<int>& at) {
  // Needs `at` in ascending order, because the text is copied piece by piece up to each dash. No
  // line break is added, so line numbers in marks and errors still fit the original.
  std::string out;
  out.reserve(text.size() + at.size() * 8);
  std::size_t copied = 0;
  for (int n : at) {
    const Line& l = lines[static_cast<std::size_t>(n - 1)];
    // One past the dash: in "key:\n-\n" the line starts at byte 5, so the tag goes in at byte 6,
    // ahead of any comment on that line.
    std::size_t dash = l.offset + indent_of(l.text) + 1;
    out.append(text.substr(copied, dash - copied));
    out += " !!null";
    copied = dash;
  }
  out.append(text.substr(copied));
  return out;
}

// Matched against the start of the library's own message, so the second read depends on that
// wording.
constexpr std::string_view kNoNodeContent = "did not find expected node content";

// The YAML library refuses an empty entry of a sequence that stands at its
// key's own indentation ("key:\n-\nnext: 1"), which is valid YAML. Such
// entries get an explicit empty null and the text is read again; a "-" line
// that turns out to be inside a scalar (no node starts on it) is left as
// written on a last read.
Parsed parse_with_empty_entries(std::string_view text) {
  // The untouched text is read first; the extra work is done only for this one error.
  Parsed first = parse_once(text, nullptr);
  if (first.error.empty() || !first.error.starts_with(kNoNodeContent)) return first;
  const auto lines = lines_of(text);
  auto candidates = empty_entry_lines(lines);
  for (int round = 0; round < 2 && !candidates.empty(); ++round) {
    Parsed again = parse_once(with_explicit_nulls(text, lines, candidates), &candidates);
    if (!again.error.empty()) break;
    // Accepted only when each inserted tag was read as a tag; otherwise " !!null" could have ended
    // up in the text of a scalar.
    if (again.seen_on == candidates) return again;
    candidates = std::move(again.seen_on);
  }
  // When no retry succeeds, the caller gets the error of the text as it was written.
  return first;
}

}  // namespace

std::expected<std::optional<Node>, std::string> parse_yaml_stream(std::string_view text) {
  if (!modules::text::valid_utf8(text)) return std::unexpected("the YAML text is not valid UTF-8");
  // YAML allows no NUL in a stream; refused here, it cannot end up in a text.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The line is one more than the number of line feeds before the NUL.
    auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
    return std::unexpected("NUL character in the YAML text at line " + std::to_string(line));
  }
  Parsed p = parse_with_empty_entries(text);
  if (!p.error.empty()) return std::unexpected(std::move(p.error));
  return std::move(p.root);
}

std::expected<Node, std::string> parse_yaml(std::string_view text) {
  auto stream = parse_yaml_stream(text);
  if (!stream) return std::unexpected(std::move(stream.error()));
  // The outer level holds a failed read, the inner one the lack of a document; here both become
  // errors.
  if (!*stream) return std::unexpected("the YAML text holds no document");
  return std::move(**stream);
}

std::string yaml_scalar(std::string_view text) {
  // Both tests are needed: "a: b" fails on syntax, while "123" and "yes" have fine syntax but
  // would not read back as texts.
  if (bare_syntax_ok(text) && !resolves_to_non_text(text)) return std::string(text);
  return double_quoted(text);
}

namespace {

std::string scalar_text(const Node& n) {
  if (n.is_null()) return "null";
  if (n.quoted()) return yaml_scalar(n.scalar());
  // A typed plain value such as -5 or -.inf stays bare to keep its type.
  const std::string& s = n.scalar();
  // -5 fails the syntax test because of its dash, so the type test lets it stay bare. A plain
  // scalar that passes neither, such as one containing ": ", is quoted.
  return (bare_syntax_ok(s) || resolves_to_non_text(s)) ? s : double_quoted(s);
}

// Empty collections belong here because block style has no lines to show them with; they are
// written as [] or {}.
bool inline_value(const Node& n) {
  return n.is_null() || n.is_scalar() || (n.is_sequence() && n.items().empty()) ||
         (n.is_mapping() && n.entries().empty());
}

std::string inline_text(const Node& n) {
  if (n.is_sequence()) return "[]";
  if (n.is_mapping()) return "{}";
  return scalar_text(n);
}

// Expects a collection with content, as its callers handle the rest inline. `first_inline` means
// the cursor already stands after "- ", so the first line gets no padding.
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
        // A sequence stands at its key's own indentation, its dashes marking it as the value,
        // while a nested mapping must go two deeper to be told from its parent's keys.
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
        // The child's first line shares the line of the dash and the rest align below it: {a: 1,
        // b: 2} becomes "- a: 1" and then "  b: 2".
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
      // Must precede the typed readings, so that a quoted "true" or "5" stays a string.
      if (n.quoted()) return n.scalar();
      if (auto b = n.as_bool()) return *b;
      std::string_view s = n.scalar();
      // Integers are tried before doubles to stay exact. Values without a minus go through the
      // unsigned reading, which covers up to 2^64-1; larger ones, and negatives below INT64_MIN,
      // fall through to a double.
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
      // A repeated key overwrites the value but keeps the position of its first appearance.
      for (const auto& [k, v] : n.entries()) o[k] = to_json(v);
      return o;
    }
  }
  return nullptr;
}

// Recursion is bounded by the depth check, which runs as each level opens.
struct JsonToNode {
  // `n` arrives as a default null node, so the null case has nothing to do. On false it may be
  // partly filled, and `from_json` then drops it.
  static bool convert(const nlohmann::ordered_json& j, Node& n, std::size_t depth) {
    switch (j.type()) {
      case nlohmann::ordered_json::value_t::null: break;
      case nlohmann::ordered_json::value_t::boolean: n = Node::boolean(j.get<bool>()); break;
      case nlohmann::ordered_json::value_t::number_integer:
      case nlohmann::ordered_json::value_t::number_unsigned: n = Node::plain(j.dump()); break;
      case nlohmann::ordered_json::value_t::number_float: n = Node::real(j.get<double>()); break;
      case nlohmann::ordered_json::value_t::string: n = Node::text(j.get<std::string>()); break;
      case nlohmann::ordered_json::value_t::array:
        if (depth >= kMaxNesting) return false;
        n = Node::sequence();
        n.items_.reserve(j.size());
        for (const auto& item : j)
          if (!convert(item, n.items_.emplace_back(), depth + 1)) return false;
        break;
      case nlohmann::ordered_json::value_t::object:
        if (depth >= kMaxNesting) return false;
        n = Node::mapping();
        n.entries_.reserve(j.size());
        for (const auto& [k, v] : j.items())
          if (!convert(v, n.entries_.emplace_back(k, Node()).second, depth + 1)) return false;
        break;
      default: break;
    }
    // Set last, because the factories above assign the whole node and would clear the flag.
    n.from_json_ = true;
    return true;
  }
};

std::expected<Node, std::string> from_json(const nlohmann::ordered_json& j) {
  Node n;
  if (!JsonToNode::convert(j, n, 0)) return std::unexpected(bounded_json::too_deep_message());
  return n;
}

}  // namespace orvane::modules::frontmatter

namespace orvane::modules::frontmatter {

// Builds nodes from the JSON reader's events, a repeated key kept as a second
// entry (nlohmann's own objects would keep only one of them).
class JsonNodeBuilder {
 public:
  using json = nlohmann::ordered_json;

  // Set when the outermost value is complete, so it is missing if the text broke off earlier.
  std::optional<Node> root;
  std::string error;

  bool null() { return add(Node()); }
  bool boolean(bool v) { return add(Node::boolean(v)); }
  bool number_integer(json::number_integer_t v) { return add(Node::signed_int(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(Node::unsigned_int(v)); }
  // The original spelling is dropped in favour of the one from `Node::real`: 1E2 becomes "100.0"
  // and 1.50 becomes "1.5".
  bool number_float(json::number_float_t v, const json::string_t&) { return add(Node::real(v)); }
  bool string(json::string_t& v) { return add(Node::text(std::move(v))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON text"); }
  bool start_object(std::size_t) { return open(Node::mapping()); }
  bool start_array(std::size_t) { return open(Node::sequence()); }
  bool key(json::string_t& k) {
    // Kept until the value arrives. A value that is itself a collection pushes its own slot, so
    // this key waits underneath untouched.
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

 private:
  bool fail(std::string message) {
    // The first error is kept, being the closest to the cause.
    if (error.empty()) error = std::move(message);
    return false;
  }
  bool open(Node n) {
    if (stack_.size() >= kMaxNesting) return fail(bounded_json::too_deep_message());
    n.from_json_ = true;
    stack_.push_back(std::move(n));
    // Arrays get a slot too, though they have no keys, so that `keys_` and `stack_` always have
    // the same length.
    keys_.emplace_back();
    return true;
  }
  bool close() {
    Node n = std::move(stack_.back());
    stack_.pop_back();
    // Both stacks shrink before `add`, which then finds the parent and the key this collection was
    // announced with.
    keys_.pop_back();
    return add(std::move(n));
  }
  bool add(Node n) {
    n.from_json_ = true;
    if (stack_.empty()) {
      root = std::move(n);
      return true;
    }
    Node& top = stack_.back();
    if (top.is_sequence()) top.items_.push_back(std::move(n));
    else top.entries_.emplace_back(std::move(keys_.back()), std::move(n));
    return true;
  }

  std::vector<Node> stack_;
  std::vector<std::string> keys_;
};

std::expected<Node, std::string> parse_json(std::string_view text) {
  JsonNodeBuilder builder;
  std::string deep;
  bool ok = bounded_json::sax_parse(text, &builder, &deep);
  // A message in `deep` takes precedence over whatever the builder recorded.
  if (!deep.empty()) return std::unexpected(std::move(deep));
  if (!ok || !builder.root) return std::unexpected(builder.error.empty() ? "invalid JSON" : builder.error);
  return std::move(*builder.root);
}

}  // namespace orvane::modules::frontmatter
