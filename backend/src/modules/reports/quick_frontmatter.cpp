/*
 * Parses simple YAML front matter by cutting string views out of the text, and gives up with
 * nullopt at the first doubtful line. The report reader handles margin keys itself and gathers a
 * nested value's lines into a Block, while the mapping reader puts the whole text into one. Over a
 * Block, the mapping, sequence and entry functions call one another and share its position, which
 * only moves forward. Both readers then require done(), since a line left over is one that nothing
 * understood. The views point into the caller's text, which must stay alive during the parse.
 */
#include "modules/reports/quick_frontmatter.hpp"

#include <array>
#include <vector>

#include "modules/frontmatter/codec.hpp"

namespace orvane::modules::reports {

namespace {

struct Scalar {
  std::string_view text;
  // Keeps "null" in quotes a string and lets an empty quoted string differ from a missing value.
  bool quoted = false;
  bool null() const {
    return !quoted && (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
  }
};

// A key with any other character, such as the dash in "first-day", is left to the full reader.
bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// No control characters, C1 controls, byte-order marks or Unicode line
// separators: those are the full reader's to judge.
bool printable(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    // This also refuses tabs and carriage returns, so text with CRLF line ends goes to the full
    // reader.
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are stored as C2 80 to C2 9F; from C2 A0 on the characters are ordinary
    // ones.
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0) return false;
    if (c == 0xEF && line.substr(i, 3) == "\xEF\xBB\xBF") return false;
    if (c == 0xE2 && line.substr(i, 2) == "\xE2\x80" && i + 2 < line.size() &&
        (static_cast<unsigned char>(line[i + 2]) == 0xA8 || static_cast<unsigned char>(line[i + 2]) == 0xA9))
      return false;  // line and paragraph separators
  }
  return true;
}

// The value after "key: ", or none when it is not a simple scalar.
std::optional<Scalar> scalar_of(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  // An empty unquoted scalar means "nothing on this line". The callers check whether a nested
  // block follows.
  if (v.empty()) return Scalar{};
  // A space and "#" start a comment in YAML, while "a#b" is plain text. The test also turns away
  // quoted values that contain " #", which costs only a pass through the full reader.
  if (v.find(" #") != std::string_view::npos || v.find('\t') != std::string_view::npos) return std::nullopt;
  char q = v.front();
  if (q == '"' || q == '\'') {
    // The length test catches a lone quote, which would otherwise count as both the opening and
    // the closing one.
    if (v.size() < 2 || v.back() != q) return std::nullopt;
    std::string_view inner = v.substr(1, v.size() - 2);
    // Escapes are not decoded here, so a doubled quote as in 'it''s', or a backslash in double
    // quotes, is declined.
    if (inner.find(q) != std::string_view::npos || (q == '"' && inner.find('\\') != std::string_view::npos))
      return std::nullopt;
    return Scalar{inner, true};
  }
  // Characters that can open something other than a plain scalar. Some harmless values are
  // declined with them, such as "-5".
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(q) != std::string_view::npos) return std::nullopt;
  // A colon followed by a space or the end would make this a mapping. "10:30" passes.
  if (v.back() == ':' || v.find(": ") != std::string_view::npos) return std::nullopt;
  return Scalar{v, false};
}

using frontmatter::Node;

// Nested blocks in the layout the store's writer uses: mappings indented by
// two, sequences of mappings at their key's own indent ("- key: value").
struct Block {
  std::vector<std::string_view> lines;
  // Index of the next unread line.
  std::size_t at = 0;
  // An empty value with no block under it reads as null. Only for readers
  // that do not tell an empty value from "~" (the JSON form does not).
  bool empty_is_null = false;
  bool done() const { return at == lines.size(); }
};

std::size_t indent_of(std::string_view l) {
  std::size_t n = 0;
  while (n < l.size() && l[n] == ' ') ++n;
  return n;
}

std::optional<Node> scalar_node(const Scalar& s) {
  if (s.quoted) return Node::text(std::string(s.text));
  // An empty plain value gives none, as it has no spelling to keep; entry_value deals with that
  // case before calling here.
  if (s.null()) return s.text.empty() ? std::nullopt : std::optional<Node>(Node::null_spelled(std::string(s.text)));
  return Node::plain(std::string(s.text));
}

// "key: value" or "key:" at the start of `l`.
bool split_entry(std::string_view l, std::string_view& key, std::string_view& rest) {
  std::size_t k = 0;
  while (k < l.size() && key_char(l[k])) ++k;
  // A leading digit is refused, so an entry such as "10: x" goes to the full reader.
  if (k == 0 || (l[0] >= '0' && l[0] <= '9') || k >= l.size() || l[k] != ':') return false;
  // Without a space after the colon, "a:b" is one plain scalar in YAML and not an entry.
  if (k + 1 < l.size() && l[k + 1] != ' ') return false;
  key = l.substr(0, k);
  // The space after the colon stays in rest, which is why entry_value compares with " []" and "
  // {}".
  rest = l.substr(k + 1);
  return true;
}

// Declared ahead because values, mappings and sequences nest in one another.
std::optional<Node> child_of(Block& b, std::size_t parent);
std::optional<Node> mapping_at(Block& b, std::size_t ind, std::optional<std::string_view> first);

// The key's own line must already be consumed, so that b.at stands on the line after it.
std::optional<Node> entry_value(Block& b, std::size_t ind, std::string_view rest) {
  // The writer's form of an empty list or mapping.
  if (rest == " []") return Node::sequence();
  if (rest == " {}") return Node::mapping();
  auto s = scalar_of(rest);
  if (!s) return std::nullopt;
  if (s->text.empty() && !s->quoted) {
    // A dash at the key's own indent still belongs to the key: "limitations:" may be followed by
    // "- description: x" in the same column.
    bool deeper = !b.done() && (indent_of(b.lines[b.at]) > ind ||
                                (indent_of(b.lines[b.at]) == ind && b.lines[b.at].substr(ind).starts_with("- ")));
    if (!deeper && b.empty_is_null) return Node::null();
    return child_of(b, ind);
  }
  return scalar_node(*s);
}

// A mapping whose lines stand at `ind`; `first` is an entry already cut from
// a sequence item's dash line.
std::optional<Node> mapping_at(Block& b, std::size_t ind, std::optional<std::string_view> first) {
  std::vector<Node::Entry> entries;
  auto one = [&](std::string_view l) {
    std::string_view key, rest;
    if (!split_entry(l, key, rest)) return false;
    auto v = entry_value(b, ind, rest);
    if (!v) return false;
    entries.emplace_back(std::string(key), std::move(*v));
    return true;
  };
  if (first && !one(*first)) return std::nullopt;
  while (!b.done()) {
    std::string_view l = b.lines[b.at];
    std::size_t n = indent_of(l);
    // A shallower line, or a dash at this indent, belongs to an enclosing block. It is left unread
    // for the caller.
    if (n < ind || (n == ind && l.substr(n).starts_with("-"))) break;
    // A deeper line at this point was not taken as any entry's value, so the layout is not the
    // simple one.
    if (n > ind) return std::nullopt;
    // Advance first: entry_value looks at the following line to find a nested block.
    ++b.at;
    if (!one(l.substr(n))) return std::nullopt;
  }
  return Node::mapping(std::move(entries));
}

std::optional<Node> sequence_at(Block& b, std::size_t ind) {
  std::vector<Node> items;
  while (!b.done()) {
    std::string_view l = b.lines[b.at];
    if (indent_of(l) != ind || !l.substr(ind).starts_with("- ")) break;
    ++b.at;
    std::string_view item = l.substr(ind + 2);
    std::string_view key, rest;
    if (split_entry(item, key, rest)) {
      // The text after "- " starts two columns in, and the item's other keys must line up with it.
      // With ind 2, "- day: Monday" hands over "day: Monday" as the first entry, and "hours: 4" is
      // expected at column 4.
      auto m = mapping_at(b, ind + 2, item);
      if (!m) return std::nullopt;
      items.push_back(std::move(*m));
    } else {
      auto s = scalar_of(item);
      if (!s || s->text.empty()) return std::nullopt;
      auto v = scalar_node(*s);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
  }
  return Node::sequence(std::move(items));
}

// The value of "key:" with nothing after it: the block on the next lines.
std::optional<Node> child_of(Block& b, std::size_t parent) {
  if (b.done()) return std::nullopt;
  std::string_view l = b.lines[b.at];
  std::size_t n = indent_of(l);
  // A sequence may start at the key's indent or two deeper, a mapping only two deeper. Any other
  // indent gives none.
  if (l.substr(n).starts_with("- ") && (n == parent || n == parent + 2)) return sequence_at(b, n);
  if (n == parent + 2) return mapping_at(b, n, std::nullopt);
  return std::nullopt;
}

template <class T>
bool decode_into(std::optional<T>& out, const Node& n) {
  auto v = frontmatter::decode<T>(n);
  // On failure out is left as it was.
  if (!v) return false;
  out = std::move(*v);
  return true;
}

bool set_text(std::optional<std::string>& out, const Scalar& s) {
  // Plain values keep their spelling as text: "title: 2024" gives "2024", not a number.
  if (s.null()) out.reset();
  else out = std::string(s.text);
  return true;
}

}  // namespace

std::optional<Node> quick_yaml_mapping(std::string_view yaml) {
  Block b;
  b.empty_is_null = true;
  while (!yaml.empty()) {
    auto end = yaml.find('\n');
    std::string_view l = yaml.substr(0, end);
    yaml = end == std::string_view::npos ? std::string_view() : yaml.substr(end + 1);
    if (!printable(l) || l.find('\t') != std::string_view::npos) return std::nullopt;
    if (l.empty() || l.front() == '#') continue;
    b.lines.push_back(l);
  }
  if (b.lines.empty()) return std::nullopt;
  auto m = mapping_at(b, 0, std::nullopt);
  // Lines can remain when the mapping stops early, for instance at a dash on the margin.
  if (!m || !b.done()) return std::nullopt;
  return m;
}

std::optional<ReportFrontmatter> quick_report_frontmatter(std::string_view yaml) {
  ReportFrontmatter r;
  // A fixed array is enough to spot repeated keys; the forty-first key sends the text to the full
  // reader.
  std::array<std::string_view, 40> seen{};
  std::size_t count = 0;
  while (!yaml.empty()) {
    auto nl = yaml.find('\n');
    std::string_view line = yaml.substr(0, nl);
    yaml = nl == std::string_view::npos ? std::string_view() : yaml.substr(nl + 1);
    if (!printable(line)) return std::nullopt;
    if (line.empty() || line.front() == '#') continue;
    std::size_t k = 0;
    while (k < line.size() && key_char(line[k])) ++k;
    if (k == 0 || (line[0] >= '0' && line[0] <= '9') || k >= line.size() || line[k] != ':') return std::nullopt;
    if (k + 1 < line.size() && line[k + 1] != ' ') return std::nullopt;
    std::string_view key = line.substr(0, k);
    for (std::size_t i = 0; i < count; ++i)
      if (seen[i] == key) return std::nullopt;  // duplicates: the full reader decides
    if (count == seen.size()) return std::nullopt;
    seen[count++] = key;
    auto s = scalar_of(line.substr(k + 1));
    if (!s) return std::nullopt;
    // yaml has already moved past this line, so its front is the first character of the next one.
    if (s->text.empty() && !s->quoted && !yaml.empty() && (yaml.front() == ' ' || yaml.front() == '-')) {
      // A nested block: its lines run up to the next key at the margin.
      Block b;
      // A dash at the margin counts as part of the block, because sequences may stand at their
      // key's own indent.
      while (!yaml.empty() && (yaml.front() == ' ' || yaml.front() == '-')) {
        auto end = yaml.find('\n');
        std::string_view l = yaml.substr(0, end);
        if (!printable(l) || l.find('\t') != std::string_view::npos) return std::nullopt;
        b.lines.push_back(l);
        yaml = end == std::string_view::npos ? std::string_view() : yaml.substr(end + 1);
      }
      auto node = child_of(b, 0);
      if (!node || !b.done()) return std::nullopt;
      bool ok = true;
      if (key == "hours_limitation") ok = decode_into(r.hours_limitation, *node);
      else if (key == "work_resumption") ok = decode_into(r.work_resumption, *node);
      else if (key == "limitations") ok = decode_into(r.limitations, *node);
      else if (key != "type" && key != "author_specialty" && key != "author_name" && key != "attachment" &&
               key != "status" && key != "error" && key != "title" && key != "appointment_datetime" &&
               key != "created_at" && key != "work_capacity_parsed_at")
        continue;  // a key of no interest
      else
        ok = false;
      // Reached by a block that does not decode and by one under a key that takes a single value;
      // the full reader then decides.
      if (!ok) return std::nullopt;
      continue;
    }

    if (key == "type") set_text(r.type, *s);
    else if (key == "author_specialty") set_text(r.author_specialty, *s);
    else if (key == "author_name") set_text(r.author_name, *s);
    else if (key == "attachment") set_text(r.attachment, *s);
    else if (key == "error") set_text(r.error, *s);
    else if (key == "title") set_text(r.title, *s);
    else if (key == "appointment_datetime") set_text(r.appointment_datetime, *s);
    else if (key == "work_capacity_parsed_at") set_text(r.work_capacity_parsed_at, *s);
    else if (key == "status") {
      // Null leaves the status absent. An unknown word is not treated as null but handed to the
      // full reader.
      if (s->null()) continue;
      if (s->text == "generating") r.status = ReportStatus::Generating;
      else if (s->text == "failed") r.status = ReportStatus::Failed;
      else if (s->text == "ready_for_review") r.status = ReportStatus::ReadyForReview;
      else return std::nullopt;
    } else if (key == "created_at") {
      if (s->null()) continue;
      std::string_view t = s->text;
      // Nineteen digits give at most 9999999999999999999, which is below the 64-bit limit of
      // 18446744073709551615, so the sum below cannot overflow.
      if (s->quoted || t.empty() || t.size() > 19) return std::nullopt;
      std::uint64_t v = 0;
      for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      r.created_at = v;
    } else if (key == "hours_limitation" || key == "work_resumption" || key == "limitations") {
      // These keys need a block, so on one line only null is accepted. "[]" never gets here, as
      // scalar_of refuses the bracket.
      if (!s->null()) return std::nullopt;
    }
  }
  if (count == 0) return std::nullopt;
  return r;
}

}  // namespace orvane::modules::reports
